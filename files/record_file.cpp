#include "files/record_file.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "records/bytes.h"

namespace planets {

namespace {

void* allocateNothrow(std::size_t bytes) { return ::operator new(bytes, std::nothrow); }

BufferAllocator& allocatorSlot() {
  static BufferAllocator allocator = &allocateNothrow;
  return allocator;
}

std::uint8_t* allocateBuffer(std::size_t bytes) {
  return static_cast<std::uint8_t*>(allocatorSlot()(bytes));
}

void releaseBuffer(std::uint8_t*& buffer) {
  ::operator delete(buffer);
  buffer = nullptr;
}

bool isStringSegment(const KeySegment& s) {
  if (s.stringMode != 1 && s.stringMode != 2) return false;
  const int type = (s.flags & kKeyExtendedType) ? s.extendedType : ((s.flags & kKeyBinary) ? -1 : kTypeString);
  return type == kTypeString || type == 10 || type == 11;
}

// Rewrites a string field trimmed of leading and trailing codes up to 32 and
// padded with blanks in front (mode 1) or behind (mode 2) to its text width.
// Type 10: length byte, then characters; type 11: characters ended by a zero
// byte; type 0: characters up to the first code below 32.
void justifyField(std::uint8_t* field, std::size_t length, int type, int mode) {
  if (length == 0) return;
  std::uint8_t text[kMaxKeyLength + 1];
  std::size_t width = length;
  std::size_t n = 0;
  const std::uint8_t* chars = field;
  if (type == 10) {
    width = length - 1;
    chars = field + 1;
    n = std::min<std::size_t>(field[0], width);
  } else if (type == 11) {
    width = length - 1;
    while (n < width && field[n] != 0) ++n;
  } else {
    while (n < width && field[n] >= 32) ++n;
  }
  if (width > kMaxKeyLength) return;  // never the case for a key segment
  std::size_t first = 0;
  while (first < n && chars[first] <= 32) ++first;
  while (n > first && chars[n - 1] <= 32) --n;
  const std::size_t used = n - first;
  std::memmove(text, chars + first, used);
  std::uint8_t* dst = type == 10 ? field + 1 : field;
  const std::size_t pad = width - used;
  if (mode == 1) {
    std::memset(dst, ' ', pad);
    std::memcpy(dst + pad, text, used);
  } else {
    std::memcpy(dst, text, used);
    std::memset(dst + used, ' ', pad);
  }
  if (type == 10) field[0] = static_cast<std::uint8_t>(width);
  if (type == 11) field[length - 1] = 0;
}

void justifySegment(const KeySegment& s, std::uint8_t* field) {
  const int type = (s.flags & kKeyExtendedType) ? s.extendedType : kTypeString;
  justifyField(field, s.length, type, s.stringMode);
}

}  // namespace

BufferAllocator setBufferAllocator(BufferAllocator allocator) {
  BufferAllocator previous = allocatorSlot();
  allocatorSlot() = allocator != nullptr ? allocator : &allocateNothrow;
  return previous;
}

RecordFile::RecordFile(std::string_view name, ErrorPolicy& policy, std::uint8_t* buffer,
                       std::uint16_t bufferSize)
    : name_(name),
      recordBuffer_(buffer),
      bufferSize_(buffer == nullptr ? 0 : bufferSize),
      ownsRecordBuffer_(buffer == nullptr),
      errorPolicy_(&policy) {}

RecordFile::~RecordFile() { releaseBuffers(); }

void RecordFile::releaseBuffers() {
  if (ownsRecordBuffer_ && recordBuffer_ != nullptr) {
    releaseBuffer(recordBuffer_);
    bufferSize_ = 0;
  }
  if (ownsKeyBuffer_ && keyBuffer_ != nullptr) releaseBuffer(keyBuffer_);
}

void RecordFile::done() { releaseBuffers(); }

const KeySegment& RecordFile::segment(int n) const {
  assert(n >= 1 && n <= kMaxKeySegments);
  return segments_[static_cast<std::size_t>(n - 1)];
}

std::uint8_t RecordFile::firstSegmentOfKey(int k) const {
  assert(k >= 0 && k < kMaxKeys);
  return firstSegmentOfKey_[static_cast<std::size_t>(k)];
}

void RecordFile::setCollatingFileName(std::string_view fileName) {
  collatingFileName_ = fileName;
}

std::int16_t RecordFile::call(std::uint16_t operation, std::uint16_t lockBias, void* data,
                              std::uint16_t& length, void* key, std::uint16_t keyLength,
                              std::int16_t keyNumber) {
  std::int16_t st = kStatusOk;
  do {
    st = recordManagerCall(static_cast<std::uint16_t>(operation + lockBias), positionBlock_.data(), data, length,
                           key, keyLength, keyNumber);
    lastStatus_ = st;
  } while (errorPolicy_->handleError(name_, operation, st));
  return st;
}

void RecordFile::setKey(std::uint16_t k) {
  if (k < keyCount_) currentKey_ = k;
}

void RecordFile::addKeySegment(std::uint16_t position, std::uint16_t length, std::uint16_t flags,
                               std::uint8_t extendedType, std::uint8_t nullValue, std::uint8_t stringMode) {
  keysFromFile_ = false;
  if (segmentCount_ >= kMaxKeySegments) return;
  keyLengthSoFar_ = static_cast<std::uint8_t>(std::min(255, keyLengthSoFar_ + length));
  ++segmentCount_;
  if (keyCount_ < kMaxKeys && firstSegmentOfKey_[keyCount_] == 0) firstSegmentOfKey_[keyCount_] = segmentCount_;
  segments_[segmentCount_ - 1u] = {position, length, flags, extendedType, nullValue, stringMode};
  if ((flags & kKeySegmented) == 0) {
    ++keyCount_;
    maxKeyLength_ = std::max(maxKeyLength_, keyLengthSoFar_);
    keyLengthSoFar_ = 0;
  }
}

std::int16_t RecordFile::create(std::uint16_t fileFlags, std::uint16_t recordLength, std::uint16_t pageSize,
                                std::uint16_t preallocation, std::int16_t createMode) {
  constexpr std::size_t kCollatingSize = 265;
  std::array<std::uint8_t, kSpecHeaderSize + kSpecSegmentSize * kMaxKeySegments + kCollatingSize> fileSpec{};
  storeU16(fileSpec.data() + kSpecRecordLength, recordLength);
  storeU16(fileSpec.data() + kSpecPageSize, pageSize);
  storeU16(fileSpec.data() + kSpecKeyCount, keyCount_);
  storeU16(fileSpec.data() + kSpecFileFlags, fileFlags);
  storeU16(fileSpec.data() + kSpecSegmentCount, segmentCount_);
  storeU16(fileSpec.data() + kSpecPreallocation, preallocation);
  for (std::size_t i = 0; i < segmentCount_; ++i) {
    std::uint8_t* e = fileSpec.data() + kSpecHeaderSize + kSpecSegmentSize * i;
    storeU16(e + kSegPosition, segments_[i].position);
    storeU16(e + kSegLength, segments_[i].length);
    storeU16(e + kSegFlags, segments_[i].flags);
    e[kSegExtendedType] = segments_[i].extendedType;
    e[kSegNullValue] = segments_[i].nullValue;
  }
  std::size_t length = kSpecHeaderSize + kSpecSegmentSize * segmentCount_;
  if (!collatingFileName_.empty()) {
    if (std::FILE* in = std::fopen(collatingFileName_.c_str(), "rb")) {
      std::fread(fileSpec.data() + length, 1, kCollatingSize, in);
      std::fclose(in);
      length += kCollatingSize;
      collatingFileName_.clear();
    }
  }
  std::string nameKey = name_;
  nameKey.push_back('\0');
  auto dataLength = static_cast<std::uint16_t>(length);
  return call(kOpCreate, 0, fileSpec.data(), dataLength, nameKey.data(), static_cast<std::uint16_t>(nameKey.size()),
              createMode);
}

std::int16_t RecordFile::open(std::string_view ownerName, std::int16_t openMode) {
  if (isOpen_) return lastStatus_;

  std::string nameKey = name_;
  nameKey.push_back('\0');
  std::array<char, 9> owner{};
  std::uint16_t ownerLength = 0;
  {
    std::size_t first = 0;
    std::size_t last = ownerName.size();
    while (first < last && static_cast<unsigned char>(ownerName[first]) <= 32) ++first;
    while (last > first && static_cast<unsigned char>(ownerName[last - 1]) <= 32) --last;
    const std::size_t n = std::min<std::size_t>(last - first, 8);
    if (n > 0) {
      std::memcpy(owner.data(), ownerName.data() + first, n);
      ownerLength = static_cast<std::uint16_t>(n + 1);
    }
  }
  call(kOpOpen, 0, ownerLength > 0 ? owner.data() : nullptr, ownerLength, nameKey.data(),
       static_cast<std::uint16_t>(nameKey.size()), openMode);
  isOpen_ = lastStatus_ == kStatusOk;
  if (!isOpen_) return lastStatus_;

  std::array<std::uint8_t, kStatAreaSize> stat{};
  std::array<std::uint8_t, 64> scratchKey{};
  std::uint16_t statLength = kStatAreaSize;
  call(kOpStat, 0, stat.data(), statLength, scratchKey.data(), scratchKey.size(), 0);
  if (lastStatus_ != kStatusOk) return lastStatus_;  // the file stays open

  statLength = std::min<std::uint16_t>(statLength, kStatAreaSize);
  keyCount_ = static_cast<std::uint8_t>(std::min<std::uint16_t>(loadU16(stat.data() + kSpecKeyCount), kMaxKeys));
  variableLength_ = (loadU16(stat.data() + kSpecFileFlags) & kFileVariableLength) != 0;
  recordLength_ = loadU16(stat.data() + kSpecRecordLength);

  if (keysFromFile_) {
    // Learn the key layout afresh (a reopened object must not append to the
    // layout of its previous open).
    segmentCount_ = 0;
    maxKeyLength_ = 0;
    keyLengthSoFar_ = 0;
    segments_.fill({});
    firstSegmentOfKey_.fill(0);
    std::size_t at = kSpecHeaderSize;
    for (std::size_t key = 0; key < keyCount_; ++key) {
      firstSegmentOfKey_[key] = static_cast<std::uint8_t>(segmentCount_ + 1);
      int keyLength = 0;
      for (;;) {
        if (segmentCount_ >= kMaxKeySegments || at + kSpecSegmentSize > statLength) break;
        const std::uint8_t* e = stat.data() + at;
        at += kSpecSegmentSize;
        KeySegment& s = segments_[segmentCount_++];
        s = {loadU16(e + kSegPosition), loadU16(e + kSegLength), loadU16(e + kSegFlags), e[kSegExtendedType],
             e[kSegNullValue], 0};
        keyLength = std::min(255, keyLength + s.length);
        if ((s.flags & kKeySegmented) == 0) break;
      }
      maxKeyLength_ = std::max(maxKeyLength_, static_cast<std::uint8_t>(keyLength));
    }
    keyLengthSoFar_ = 0;
  }

  if (ownsRecordBuffer_) {
    if (recordBuffer_ != nullptr) releaseBuffer(recordBuffer_);
    bufferSize_ = variableLength_ ? kVariableBufferSize : recordLength_;
    recordBuffer_ = bufferSize_ > 0 ? allocateBuffer(bufferSize_) : nullptr;
    if (recordBuffer_ != nullptr) std::memset(recordBuffer_, fillByte_, bufferSize_);
    dataLength_ = 0;
  }
  if (ownsKeyBuffer_) {
    if (keyBuffer_ != nullptr) releaseBuffer(keyBuffer_);
    keyBuffer_ = maxKeyLength_ > 0 ? allocateBuffer(maxKeyLength_) : nullptr;
    if (keyBuffer_ != nullptr) std::memset(keyBuffer_, fillByte_, maxKeyLength_);
    keyLengthSoFar_ = 0;
  }
  if ((bufferSize_ > 0 && recordBuffer_ == nullptr) || (maxKeyLength_ > 0 && keyBuffer_ == nullptr)) {
    lastStatus_ = kStatusNoMemory;
    errorPolicy_->handleError(name_, kOpOpen, kStatusNoMemory);
  }
  return lastStatus_;
}

std::int16_t RecordFile::close() {
  if (!isOpen_) return lastStatus_;
  std::uint16_t length = 0;
  call(kOpClose, 0, nullptr, length, nullptr, 0, 0);
  isOpen_ = lastStatus_ != kStatusOk;
  return lastStatus_;
}

void RecordFile::makeKey(const void* value1, const void* value2, const void* value3, const void* value4,
                         const void* value5, const void* value6) {
  if (keyBuffer_ == nullptr || currentKey_ >= kMaxKeys) return;
  std::memset(keyBuffer_, fillByte_, maxKeyLength_);
  const void* values[6] = {value1, value2, value3, value4, value5, value6};
  std::size_t segmentNumber = firstSegmentOfKey_[currentKey_];
  if (segmentNumber == 0) return;
  std::size_t at = 0;
  for (const void* value : values) {
    if (segmentNumber > segmentCount_) break;
    const KeySegment& s = segments_[segmentNumber - 1];
    if (at + s.length > maxKeyLength_) break;
    if (value != nullptr) {
      std::memcpy(keyBuffer_ + at, value, s.length);
      if (isStringSegment(s)) justifySegment(s, keyBuffer_ + at);
    }
    at += s.length;
    ++segmentNumber;
    if ((s.flags & kKeySegmented) == 0) break;
  }
}

std::int16_t RecordFile::perform(std::uint16_t operation, std::uint16_t lockBias) {
  dataLength_ = bufferSize_;
  return call(operation, lockBias, recordBuffer_, dataLength_, keyBuffer_, maxKeyLength_,
              static_cast<std::int16_t>(currentKey_));
}

void RecordFile::justifyKeyFields(std::uint8_t* record, std::size_t length) const {
  for (std::size_t i = 0; i < segmentCount_; ++i) {
    const KeySegment& s = segments_[i];
    if (!isStringSegment(s) || s.position == 0 || s.position - 1u + s.length > length) continue;
    justifySegment(s, record + (s.position - 1));
  }
}

std::int16_t RecordFile::insert() {
  // A caller's buffer smaller than the record length is never read past its end.
  auto length = std::min(recordLength_, bufferSize_);
  if (recordBuffer_ != nullptr) justifyKeyFields(recordBuffer_, length);
  return call(kOpInsert, 0, recordBuffer_, length, keyBuffer_, maxKeyLength_,
              static_cast<std::int16_t>(currentKey_));
}

std::int16_t RecordFile::update() {
  auto length = std::min(recordLength_, bufferSize_);
  if (recordBuffer_ != nullptr) justifyKeyFields(recordBuffer_, length);
  return call(kOpUpdate, 0, recordBuffer_, length, keyBuffer_, maxKeyLength_,
              static_cast<std::int16_t>(currentKey_));
}

std::int16_t RecordFile::deleteRecord() {
  std::array<std::uint8_t, 2> scratchData{};
  std::array<std::uint8_t, 2> scratchKey{};
  auto length = std::min<std::uint16_t>(dataLength_, scratchData.size());
  return call(kOpDelete, 0, scratchData.data(), length, scratchKey.data(), scratchKey.size(), 0);
}

std::int32_t RecordFile::recordCount() {
  std::array<std::uint8_t, kRecordCountAreaSize> area{};
  std::array<std::uint8_t, 64> scratchKey{};
  std::uint16_t length = kRecordCountAreaSize;
  call(kOpStat, 0, area.data(), length, scratchKey.data(), scratchKey.size(), 0);
  if (lastStatus_ != kStatusOk) return -1;
  const std::uint32_t count = loadU32(area.data() + kSpecRecordCount);
  return count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(count);
}

}  // namespace planets
