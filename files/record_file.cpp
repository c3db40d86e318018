/*
 * Reads and writes one keyed file through the record manager, keeping its position block, key
 * layout and the buffers for a record and a key. Operations go through call, which asks the shared
 * error policy whether to try again; changeCounter alone goes round it. open learns the layout and
 * allocates the buffers, so it comes before makeKey and the reads, while create sends a layout
 * gathered by addKeySegment. A keyed read is setKey, makeKey, then a get, which passes the record
 * buffer to the engine.
 */
#include "files/record_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "engine/record_manager.h"
#include "records/bytes.h"

namespace planets {

namespace {

// Takes the pointer by reference to leave it null, so a second release does nothing. An allocator
// set through setBufferAllocator must return memory that ::operator delete can free.
void releaseBuffer(std::uint8_t*& buffer) {
  ::operator delete(buffer);
  buffer = nullptr;
}

}  // namespace

// Gives null instead of throwing; open turns that into kStatusNoMemory.
void* allocateNothrow(std::size_t bytes) { return ::operator new(bytes, std::nothrow); }

// A buffer passed in stays the caller's and is neither freed nor replaced. Without one the size is
// 0 until open allocates. The manager and the policy are held by pointer and must outlive this
// object.
RecordFile::RecordFile(std::string_view name, RecordManager& manager, ErrorPolicy& policy,
                       std::uint8_t* buffer, std::uint16_t bufferSize)
    : name_(name),
      recordBuffer_(buffer),
      bufferSize_(buffer == nullptr ? 0 : bufferSize),
      ownsRecordBuffer_(buffer == nullptr),
      manager_(&manager),
      errorPolicy_(&policy) {}

RecordFile::~RecordFile() { releaseBuffers(); }

// The key buffer belongs to this object even when the record buffer is the caller's. Setting the
// size to 0 keeps a later call from offering a length with a null buffer.
void RecordFile::releaseBuffers() {
  if (ownsRecordBuffer_ && recordBuffer_ != nullptr) {
    releaseBuffer(recordBuffer_);
    bufferSize_ = 0;
  }
  if (keyBuffer_ != nullptr) releaseBuffer(keyBuffer_);
}

void RecordFile::done() { releaseBuffers(); }

void RecordFile::setBufferAllocator(BufferAllocator allocator) {
  allocator_ = allocator != nullptr ? allocator : &allocateNothrow;
}

std::uint8_t* RecordFile::allocateBuffer(std::size_t bytes) const {
  return static_cast<std::uint8_t*>(allocator_(bytes));
}

const KeySegment& RecordFile::segment(int n) const {
  assert(n >= 1 && n <= kMaxKeySegments);
  return segments_[static_cast<std::size_t>(n - 1)];
}

// The result counts from 1, as segment expects; 0 means the key has no segments yet.
std::uint8_t RecordFile::firstSegmentOfKey(int k) const {
  assert(k >= 0 && k < kMaxKeys);
  return firstSegmentOfKey_[static_cast<std::size_t>(k)];
}

// The length is passed by reference, so the engine can report back through it. lastStatus_ is set
// on each path, since open and others read it instead of the return value.
std::int16_t RecordFile::call(std::uint16_t operation, std::uint16_t lockBias, void* data,
                              std::uint16_t& length, void* key, std::uint16_t keyLength,
                              std::int16_t keyNumber) {
  // After a failure that stopped the policy no file of the run changes or
  // moves any more; only the closes of the shutdown still reach the engine.
  if (errorPolicy_->stopped() && operation != kOpClose) {
    lastStatus_ = errorPolicy_->stopStatus();
    return lastStatus_;
  }
  std::int16_t st = kStatusOk;
  do {
    // The lock bias goes into the engine's code only; the policy below is given the plain
    // operation.
    const auto code = static_cast<std::uint16_t>(operation + lockBias);
    st = manager_->call(code, positionBlock_.data(), data, length, key, keyLength, keyNumber);
    lastStatus_ = st;
  } while (errorPolicy_->handleError(name_, operation, st));
  return st;
}

// A number out of range leaves the current key as it was; before any key is known that is so for
// each number.
void RecordFile::setKey(std::uint16_t k) {
  if (k < keyCount_) currentKey_ = k;
}

// Segments of one key are added in order, the last without kKeySegmented. Lengths 4 (segmented)
// and 2 make key 0, with first segment 1 and length 6; the next call then starts key 1 at segment
// 3.
void RecordFile::addKeySegment(std::uint16_t position, std::uint16_t length, std::uint16_t flags,
                               std::uint8_t extendedType, std::uint8_t nullValue) {
  // From now on open keeps these segments instead of reading them from the file.
  keysFromFile_ = false;
  if (segmentCount_ >= kMaxKeySegments) return;
  // Capped because the sum is kept in one byte: 200 + 100 gives 255.
  keyLengthSoFar_ = static_cast<std::uint8_t>(std::min(255, keyLengthSoFar_ + length));
  ++segmentCount_;
  if (keyCount_ < kMaxKeys && firstSegmentOfKey_[keyCount_] == 0) firstSegmentOfKey_[keyCount_] = segmentCount_;
  segments_[segmentCount_ - 1u] = {position, length, flags, extendedType, nullValue};
  if ((flags & kKeySegmented) == 0) {
    ++keyCount_;
    maxKeyLength_ = std::max(maxKeyLength_, keyLengthSoFar_);
    keyLengthSoFar_ = 0;
  }
}

// The keys must have been added before. This does not open the file, and the create mode travels
// in the key number argument.
std::int16_t RecordFile::create(std::uint16_t fileFlags, std::uint16_t recordLength, std::uint16_t pageSize,
                                std::uint16_t preallocation, std::int16_t createMode) {
  std::array<std::uint8_t, kLayoutBlockHeaderSize + kLayoutBlockSegmentSize * kMaxKeySegments> fileSpec{};
  storeU16(fileSpec.data() + kLayoutBlockRecordLength, recordLength);
  storeU16(fileSpec.data() + kLayoutBlockPageSize, pageSize);
  storeU16(fileSpec.data() + kLayoutBlockKeyCount, keyCount_);
  storeU16(fileSpec.data() + kLayoutBlockFileFlags, fileFlags);
  storeU16(fileSpec.data() + kLayoutBlockSegmentCount, segmentCount_);
  storeU16(fileSpec.data() + kLayoutBlockPreallocation, preallocation);
  for (std::size_t i = 0; i < segmentCount_; ++i) {
    std::uint8_t* e = fileSpec.data() + kLayoutBlockHeaderSize + kLayoutBlockSegmentSize * i;
    storeU16(e + kSegPosition, segments_[i].position);
    storeU16(e + kSegLength, segments_[i].length);
    storeU16(e + kSegFlags, segments_[i].flags);
    e[kSegExtendedType] = segments_[i].extendedType;
    e[kSegNullValue] = segments_[i].nullValue;
  }
  // Covers the header and the entries in use, not the whole array.
  const std::size_t length = kLayoutBlockHeaderSize + kLayoutBlockSegmentSize * segmentCount_;
  std::string nameKey = name_;
  nameKey.push_back('\0');
  auto dataLength = static_cast<std::uint16_t>(length);
  return call(kOpCreate, 0, fileSpec.data(), dataLength, nameKey.data(), static_cast<std::uint16_t>(nameKey.size()),
              createMode);
}

// On an open file this changes nothing and returns the last status. Otherwise it opens, asks for
// the statistics, and sizes the buffers by them.
std::int16_t RecordFile::open() {
  if (isOpen_) return lastStatus_;

  std::string nameKey = name_;
  nameKey.push_back('\0');
  std::uint16_t noData = 0;
  call(kOpOpen, 0, nullptr, noData, nameKey.data(), static_cast<std::uint16_t>(nameKey.size()), 0);
  isOpen_ = lastStatus_ == kStatusOk;
  if (!isOpen_) return lastStatus_;

  std::array<std::uint8_t, kStatAreaSize> stat{};
  std::array<std::uint8_t, 64> scratchKey{};
  std::uint16_t statLength = kStatAreaSize;
  call(kOpStat, 0, stat.data(), statLength, scratchKey.data(), scratchKey.size(), 0);
  if (lastStatus_ != kStatusOk) return lastStatus_;  // the file stays open

  // Limits the reported length to the area, since the segment loop below relies on it as its end.
  statLength = std::min<std::uint16_t>(statLength, kStatAreaSize);
  // Capped at the size of firstSegmentOfKey_, which the loop below indexes by key.
  keyCount_ = static_cast<std::uint8_t>(std::min<std::uint16_t>(loadU16(stat.data() + kLayoutBlockKeyCount), kMaxKeys));
  variableLength_ = (loadU16(stat.data() + kLayoutBlockFileFlags) & kFileVariableLength) != 0;
  recordLength_ = loadU16(stat.data() + kLayoutBlockRecordLength);

  if (keysFromFile_) {
    // Learn the key layout afresh (a reopened object must not append to the
    // layout of its previous open).
    segmentCount_ = 0;
    maxKeyLength_ = 0;
    keyLengthSoFar_ = 0;
    segments_.fill({});
    firstSegmentOfKey_.fill(0);
    std::size_t at = kLayoutBlockHeaderSize;
    for (std::size_t key = 0; key < keyCount_; ++key) {
      // For two keys whose segments are flagged segmented, plain, plain, the first segments are 1
      // and 3. If the entries run out, this number lies past segmentCount_ and makeKey stops on
      // it.
      firstSegmentOfKey_[key] = static_cast<std::uint8_t>(segmentCount_ + 1);
      int keyLength = 0;
      for (;;) {
        if (segmentCount_ >= kMaxKeySegments || at + kLayoutBlockSegmentSize > statLength) break;
        const std::uint8_t* e = stat.data() + at;
        at += kLayoutBlockSegmentSize;
        KeySegment& s = segments_[segmentCount_++];
        s = {loadU16(e + kSegPosition), loadU16(e + kSegLength), loadU16(e + kSegFlags), e[kSegExtendedType],
             e[kSegNullValue]};
        keyLength = std::min(255, keyLength + s.length);
        if ((s.flags & kKeySegmented) == 0) break;
      }
      maxKeyLength_ = std::max(maxKeyLength_, static_cast<std::uint8_t>(keyLength));
    }
    keyLengthSoFar_ = 0;
  }

  // The old buffer goes first, as a reopened file may have another record length. A caller's
  // buffer keeps its size whatever the file says.
  if (ownsRecordBuffer_) {
    if (recordBuffer_ != nullptr) releaseBuffer(recordBuffer_);
    bufferSize_ = variableLength_ ? kVariableBufferSize : recordLength_;
    recordBuffer_ = bufferSize_ > 0 ? allocateBuffer(bufferSize_) : nullptr;
    if (recordBuffer_ != nullptr) std::memset(recordBuffer_, 0, bufferSize_);
    dataLength_ = 0;
  }
  if (keyBuffer_ != nullptr) releaseBuffer(keyBuffer_);
  // Sized for the longest key, so setKey can switch keys without a new allocation.
  keyBuffer_ = maxKeyLength_ > 0 ? allocateBuffer(maxKeyLength_) : nullptr;
  if (keyBuffer_ != nullptr) std::memset(keyBuffer_, 0, maxKeyLength_);
  keyLengthSoFar_ = 0;
  // A null buffer counts as a failure only where a size was wanted. The file is still open at the
  // engine, so isOpen_ stays true and a close is still due; the policy's answer is not used, as
  // there is no retry here.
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
  // kStatusWritesLost also counts as closed. After any other failure the file is still taken as
  // open, so close can be called again. The buffers stay until the next open, done or the
  // destructor.
  isOpen_ = lastStatus_ != kStatusOk && lastStatus_ != kStatusWritesLost;
  return lastStatus_;
}

// Lays the values one after another at the segment lengths of the current key. With segments of 4
// and 2, a first value of 3 bytes is followed by one zero and the second starts at offset 4; a
// value of 6 bytes is cut to 4.
void RecordFile::makeKey(KeyPart value1, KeyPart value2, KeyPart value3, KeyPart value4, KeyPart value5,
                         KeyPart value6) {
  if (keyBuffer_ == nullptr || currentKey_ >= kMaxKeys) return;
  // Clears what an earlier, longer value left, so that short values end in zeros.
  std::memset(keyBuffer_, 0, maxKeyLength_);
  const KeyPart values[6] = {value1, value2, value3, value4, value5, value6};
  std::size_t segmentNumber = firstSegmentOfKey_[currentKey_];
  if (segmentNumber == 0) return;
  std::size_t at = 0;
  for (const KeyPart value : values) {
    if (segmentNumber > segmentCount_) break;
    const KeySegment& s = segments_[segmentNumber - 1];
    // Reached when the key length was capped: segments of 200 and 100 have a buffer of 255, and
    // the second would end at 300.
    if (at + s.length > maxKeyLength_) break;
    const std::size_t n = std::min<std::size_t>(value.size(), s.length);
    if (n > 0) std::memcpy(keyBuffer_ + at, value.data(), n);
    at += s.length;
    ++segmentNumber;
    if ((s.flags & kKeySegmented) == 0) break;
  }
}

std::int16_t RecordFile::perform(std::uint16_t operation, std::uint16_t lockBias) {
  // Offers the full buffer again on each read, as the call may have changed dataLength_ the time
  // before.
  dataLength_ = bufferSize_;
  return call(operation, lockBias, recordBuffer_, dataLength_, keyBuffer_, maxKeyLength_,
              static_cast<std::int16_t>(currentKey_));
}

std::int16_t RecordFile::insert() {
  // A caller's buffer smaller than the record length is never read past its end.
  auto length = std::min(recordLength_, bufferSize_);
  return call(kOpInsert, 0, recordBuffer_, length, keyBuffer_, maxKeyLength_,
              static_cast<std::int16_t>(currentKey_));
}

std::int16_t RecordFile::update() {
  // A local copy, so the length left by the last read in dataLength_ is not overwritten.
  auto length = std::min(recordLength_, bufferSize_);
  return call(kOpUpdate, 0, recordBuffer_, length, keyBuffer_, maxKeyLength_,
              static_cast<std::int16_t>(currentKey_));
}

std::int16_t RecordFile::deleteRecord() {
  // Scratch areas go to the engine in place of the real buffers, so the record and key held here
  // keep their contents.
  std::array<std::uint8_t, 2> scratchData{};
  std::array<std::uint8_t, 2> scratchKey{};
  auto length = std::min<std::uint16_t>(dataLength_, scratchData.size());
  return call(kOpDelete, 0, scratchData.data(), length, scratchKey.data(), scratchKey.size(), 0);
}

std::int16_t RecordFile::beginTransaction() { return transactionCall(kOpBeginTransaction); }
std::int16_t RecordFile::endTransaction() { return transactionCall(kOpEndTransaction); }
std::int16_t RecordFile::abortTransaction() { return transactionCall(kOpAbortTransaction); }

// Goes through call like the rest, so once the policy has stopped, an end or abort returns the
// stop status without reaching the engine.
std::int16_t RecordFile::transactionCall(std::uint16_t operation) {
  std::uint16_t length = 0;
  return call(operation, 0, nullptr, length, nullptr, 0, 0);
}

// Leaves lastStatus_ and the policy alone; false for a closed file, and then counter is not
// touched.
bool RecordFile::changeCounter(std::uint64_t& counter) {
  return isOpen_ && manager_->changeCounter(positionBlock_.data(), counter);
}

// Returns -1 when the statistics fail. A count beyond the signed range is held at its top:
// 3000000000 gives 2147483647.
std::int32_t RecordFile::recordCount() {
  std::array<std::uint8_t, kRecordCountAreaSize> area{};
  std::array<std::uint8_t, 64> scratchKey{};
  std::uint16_t length = kRecordCountAreaSize;
  call(kOpStat, 0, area.data(), length, scratchKey.data(), scratchKey.size(), 0);
  if (lastStatus_ != kStatusOk) return -1;
  const std::uint32_t count = loadU32(area.data() + kLayoutBlockRecordCount);
  return count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(count);
}

// The gets return the engine's status unchanged, so callers can test it against these outcomes
// only while the values agree.
static_assert(kOk == kStatusOk && kNoSuchKey == kStatusKeyNotFound && kNoMoreRecords == kStatusEndOfFile &&
              kNoSuchFile == kStatusFileNotFound && kNotAllowed == kStatusOperationNotAllowed,
              "the outcomes are the engine's statuses");

// This and getGreaterOrEqual search by the key buffer, so setKey and makeKey come first; getNext
// goes on from the position the previous call left.
std::int16_t RecordFile::getEqual() { return perform(kOpGetEqual); }
std::int16_t RecordFile::getGreaterOrEqual() { return perform(kOpGetGreaterOrEqual); }
std::int16_t RecordFile::getFirst() { return perform(kOpGetFirst); }
std::int16_t RecordFile::getNext() { return perform(kOpGetNext); }

std::vector<std::uint8_t> RecordFile::statistics() {
  std::vector<std::uint8_t> block(kLayoutBlockHeaderSize + kLayoutBlockSegmentSize * kMaxKeySegments, 0);
  std::uint8_t scratchKey[64] = {};
  auto length = static_cast<std::uint16_t>(block.size());
  call(kOpStat, 0, block.data(), length, scratchKey, sizeof scratchKey, 0);
  if (lastStatus_ != kStatusOk) return {};
  // Cut to the length the engine reported, so that a reader such as decodeLayoutBlock does not
  // take unused room for entries. A failure gives an empty block.
  block.resize(length);
  return block;
}

}  // namespace planets
