// RecordFile: one record file of the record manager, with its position block,
// record buffer, key buffer and key layout. Every record-manager call it makes
// runs in the retry loop of the shared ErrorPolicy; the status of the last call
// stays in lastStatus() for the caller.
//
// Typical use (result file that may be missing):
//   RecordFile f(dir + "PLANETS.TMP", engine, policy);   // engine: the base's
//   f.open();
//   if (f.lastStatus() != kOk) {
//     f.addKeySegment(1, 4, 0x17); ...           // keys as they are to be created
//     f.create(0, 44, 1024);
//     f.open();
//   }
//   f.makeKey(object, event, body);  // key 0 (the current key after construction); byte spans
//   f.getEqual();                                // record in f.recordBuffer(), f.dataLength() bytes
//   ... write the record into f.recordBuffer() ... f.update() / f.insert()
//   f.close(); f.done();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/error_policy.h"
#include "files/record_keys.h"

namespace planets {

// One segment of a key, as created and as stat returns it.
// What a call of a record file came back with, in the words of the layers
// above this one. Every call answers the record manager's status number
// (messages show it as it is, files/status_texts.h); these are the answers
// a caller tells apart. Anything else is a failure, which the error policy
// has already reported.
// (The numbers are the engine's statuses; record_file.cpp checks that they
// stay so.)
inline constexpr std::int16_t kOk = 0;             // the call did what it was asked
inline constexpr std::int16_t kNoSuchKey = 4;      // getEqual: no record has that key
inline constexpr std::int16_t kNoMoreRecords = 9;  // past the last record in key order
inline constexpr std::int16_t kNoSuchFile = 12;    // open: the file does not exist
// The file system cannot hold the file's write-ahead log: nothing is written.
inline constexpr std::int16_t kNotAllowed = 41;

class RecordManager;

struct KeySegment {
  std::uint16_t position = 0;  // first byte in the record, counted from 1
  std::uint16_t length = 0;    // bytes
  std::uint16_t flags = 0;     // kKey* flags; kKeySegmented: another segment of the key follows
  std::uint8_t extendedType = 0;
  std::uint8_t nullValue = 0;
};

// Where a file gets its buffers: nullptr when the memory cannot be had
// (never throws), which open turns into status 5000. Buffers are released
// with ::operator delete, so an allocator must allocate with ::operator new.
using BufferAllocator = void* (*)(std::size_t bytes);

// The default allocator: nothrow ::operator new.
void* allocateNothrow(std::size_t bytes);

class RecordFile {
 public:
  static constexpr std::size_t kStatAreaSize = 665;          // statistics read by open
  static constexpr std::size_t kRecordCountAreaSize = 1024;  // statistics read by recordCount
  static constexpr std::uint16_t kVariableBufferSize = 16384;

  // The name is kept whole (a path of any length the file system
  // takes; a cut name would open some other file). Every call goes to
  // `manager`, the engine of the file's base (files/base_engine.h); it and
  // the policy must outlive the file.
  // Without a buffer (nullptr) the file allocates its own at open, of the
  // record length; a given buffer stays the caller's and must hold bufferSize
  // bytes for as long as the file uses it.
  RecordFile(std::string_view name, RecordManager& manager, ErrorPolicy& policy,
             std::uint8_t* buffer = nullptr, std::uint16_t bufferSize = 0);
  // Releases the owned buffers (as done()). Does not close the file.
  virtual ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // ---- The record operations.

  // Releases the buffers the object owns. Does not close the file.
  void done();

  // The allocator of the buffers the next open allocates (nullptr: the
  // default, allocateNothrow). Tests make an allocation fail with it.
  void setBufferAllocator(BufferAllocator allocator);

  // Deletes the record at the current position (the one the last read or
  // insert established). Status 8 when there is none.
  std::int16_t deleteRecord();

  // Adds the record in recordBuffer() (recordLength() bytes). Status 5 when a
  // key without duplicates already holds one of its values. The new record
  // becomes the current position on currentKey().
  std::int16_t insert();

  // Builds the key buffer for currentKey(): clears it, then puts value n in
  // the place of the key's segment n: the segment's length in bytes, or all
  // of a shorter value with the rest left zero (a little-endian number in a
  // narrower field keeps its value; a lookup with a value of the wrong size
  // finds nothing, and never reads past the value). An empty value leaves
  // its part clear; values beyond the key's segments are not read.
  void makeKey(KeyPart value1 = {}, KeyPart value2 = {}, KeyPart value3 = {}, KeyPart value4 = {},
               KeyPart value5 = {}, KeyPart value6 = {});

  // Opens the file (nothing when already open), reads its statistics and
  // allocates the buffers. Status 12 for a missing file (isOpen() stays
  // false, nothing allocated), 46 for one that may not be opened, 30 for a
  // file that is not a record file, 5000 when a buffer cannot be allocated.
  // The key layout comes from the file unless addKeySegment was called.
  std::int16_t open();

  // Rewrites the record at the current position with recordBuffer()
  // (recordLength() bytes). Status 8 without a current record, 5 on a
  // duplicate of a key without duplicates.
  std::int16_t update();

  // ---- Other operations.

  // Makes k the current key when k < keyCount(); otherwise nothing changes.
  void setKey(std::uint16_t k);

  // Appends a segment to the layout used by create. Ignored beyond 24
  // segments. A segment without kKeySegmented ends its key.
  void addKeySegment(std::uint16_t position, std::uint16_t length, std::uint16_t flags,
                     std::uint8_t extendedType = 0, std::uint8_t nullValue = 0);

  // Creates the file with the segments defined so far (operation 14). Status
  // 59 when the file exists and holds records (an existing file is never
  // destroyed); the file appears complete or not at all.
  std::int16_t create(std::uint16_t fileFlags, std::uint16_t recordLength, std::uint16_t pageSize,
                      std::uint16_t preallocation = 0, std::int16_t createMode = 0);

  // Closes the file when open (operation 1); commits what was written. A
  // close that fails leaves isOpen() true, except 74: the writes since the
  // last commit were lost, and the record manager has closed the file.
  std::int16_t close();

  // One read or positioning operation with currentKey() and the key buffer:
  // kOpGetEqual, kOpGetNext, kOpGetPrevious, kOpGetGreater,
  // kOpGetGreaterOrEqual, kOpGetFirst, kOpGetLast, ... The lock bias is added
  // to the code sent (the program passes 0). On return dataLength() holds the
  // length of the record read into recordBuffer().
  //   get-equal: first record (in insertion order) whose key equals the key
  //     buffer; status 4 when none. get-first/get-last: first/last in key
  //     order; 9 on an empty file. get-next/get-previous: the neighbour of the
  //     current position in key order; 9 past the end; 7 when the current
  //     position is on another key. Reads write the found key into the key buffer.
  //   A record longer than bufferSize() gives status 22 (only bufferSize()
  //   bytes are copied).
  std::int16_t perform(std::uint16_t operation, std::uint16_t lockBias = 0);

  // The reads the layers above make, by name (perform's rules):
  //   getEqual            the first record whose key equals the key buffer; kNoSuchKey when none
  //   getGreaterOrEqual   the first record whose key is at or after the key buffer
  //   getFirst            the first record in key order; kNoMoreRecords on an empty file
  //   getNext             the record after the current one; kNoMoreRecords past the last
  std::int16_t getEqual();
  std::int16_t getGreaterOrEqual();
  std::int16_t getFirst();
  std::int16_t getNext();

  // Transactions of the record manager (operations 19, 20, 21). They are not
  // this file's alone: a transaction spans every file the record manager has
  // open, whichever RecordFile begins or ends it. Between begin and end the
  // record manager commits nothing on its own; end commits every file
  // written inside it, in the order the files were opened; abort rolls every
  // one back; a process that dies inside one leaves every file as it was at
  // begin. Begin inside a transaction gives 37, end or abort without one 39;
  // an end that cannot commit gives 74 (the writes were not stored), like
  // every later call of the files it could not commit. Each call goes
  // through the error policy.
  std::int16_t beginTransaction();
  std::int16_t endTransaction();
  std::int16_t abortTransaction();

  // Number of records, -1 when the statistics call fails.
  std::int32_t recordCount();

  // The record manager's change counter of the open file: while it gives
  // the same number, a read gives what it gave when the number was first
  // seen (RecordManager::changeCounter). false when the file is not open or
  // the engine cannot say. Not a call of the record manager's: no status,
  // no error policy.
  bool changeCounter(std::uint64_t& counter);

  // The file's statistics block as the record manager gives it (the layout:
  // files/record_keys.h): record length, page size, keys and their segments,
  // record count. Empty when the call fails (the status is in lastStatus()).
  std::vector<std::uint8_t> statistics();

  std::int16_t status() const { return lastStatus_; }

  // ---- Fields.
  const std::string& name() const { return name_; }
  std::uint8_t* recordBuffer() { return recordBuffer_; }
  const std::uint8_t* recordBuffer() const { return recordBuffer_; }
  std::uint16_t bufferSize() const { return bufferSize_; }
  bool ownsRecordBuffer() const { return ownsRecordBuffer_; }
  std::uint16_t dataLength() const { return dataLength_; }
  void setDataLength(std::uint16_t length) { dataLength_ = length; }
  std::uint16_t recordLength() const { return recordLength_; }
  std::uint8_t* keyBuffer() { return keyBuffer_; }
  const std::uint8_t* keyBuffer() const { return keyBuffer_; }
  std::uint8_t maxKeyLength() const { return maxKeyLength_; }
  std::uint8_t segmentCount() const { return segmentCount_; }
  std::uint16_t currentKey() const { return currentKey_; }
  std::uint8_t keyCount() const { return keyCount_; }
  std::int16_t lastStatus() const { return lastStatus_; }
  bool isOpen() const { return isOpen_; }
  ErrorPolicy& errorPolicy() const { return *errorPolicy_; }
  // Segment n, numbered 1 to 24 (REQUIRES 1 <= n <= 24).
  const KeySegment& segment(int n) const;
  // Number of the first segment of key k (0..23); 0 = not yet known.
  std::uint8_t firstSegmentOfKey(int k) const;
  const std::array<std::uint8_t, kPositionBlockSize>& positionBlock() const { return positionBlock_; }
  bool variableLength() const { return variableLength_; }
  bool keysFromFile() const { return keysFromFile_; }

 protected:
  // One record-manager call in the retry loop of the policy; stores the
  // status in lastStatus.
  std::int16_t call(std::uint16_t operation, std::uint16_t lockBias, void* data,
                    std::uint16_t& dataLength, void* key, std::uint16_t keyLength,
                    std::int16_t keyNumber);

 private:
  std::int16_t transactionCall(std::uint16_t operation);
  void releaseBuffers();
  std::uint8_t* allocateBuffer(std::size_t bytes) const;

  std::string name_;
  std::uint8_t* recordBuffer_ = nullptr;
  std::uint16_t bufferSize_ = 0;
  bool ownsRecordBuffer_ = true;
  std::uint16_t dataLength_ = 0;
  std::uint16_t recordLength_ = 0;
  std::uint8_t* keyBuffer_ = nullptr;
  std::uint8_t maxKeyLength_ = 0;
  std::uint8_t segmentCount_ = 0;
  std::uint16_t currentKey_ = 0;
  std::uint8_t keyCount_ = 0;
  std::int16_t lastStatus_ = 0;
  bool isOpen_ = false;
  RecordManager* manager_;
  ErrorPolicy* errorPolicy_;
  BufferAllocator allocator_ = &allocateNothrow;
  std::array<KeySegment, kMaxKeySegments> segments_{};
  std::array<std::uint8_t, kMaxKeys> firstSegmentOfKey_{};
  std::array<std::uint8_t, kPositionBlockSize> positionBlock_{};
  bool variableLength_ = false;
  bool keysFromFile_ = true;
  std::uint8_t keyLengthSoFar_ = 0;
};

}  // namespace planets
