// The record manager seam. Every record-file operation of the program is one
// RecordManager::call on the engine the file was given (the engine of its
// base, chosen by whoever opens the base). The layer above sees only operation
// codes, byte buffers and status words; it never sees how the engine stores
// the files. The engine below never sees a RecordFile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/record_format.h"

namespace planets {

// ---------------------------------------------------------------------------
// Operation codes. These numbers are shared with the host application and
// with every program that uses the same files: DO NOT CHANGE THEM.
inline constexpr std::uint16_t kOpOpen = 0;
inline constexpr std::uint16_t kOpClose = 1;
inline constexpr std::uint16_t kOpInsert = 2;
inline constexpr std::uint16_t kOpUpdate = 3;
inline constexpr std::uint16_t kOpDelete = 4;
inline constexpr std::uint16_t kOpGetEqual = 5;
inline constexpr std::uint16_t kOpGetNext = 6;
inline constexpr std::uint16_t kOpGetPrevious = 7;
inline constexpr std::uint16_t kOpGetGreater = 8;
inline constexpr std::uint16_t kOpGetGreaterOrEqual = 9;
inline constexpr std::uint16_t kOpGetLess = 10;
inline constexpr std::uint16_t kOpGetLessOrEqual = 11;
inline constexpr std::uint16_t kOpGetFirst = 12;
inline constexpr std::uint16_t kOpGetLast = 13;
inline constexpr std::uint16_t kOpCreate = 14;
inline constexpr std::uint16_t kOpStat = 15;
// Transactions span every file the engine has open (see RecordManager below).
inline constexpr std::uint16_t kOpBeginTransaction = 19;
inline constexpr std::uint16_t kOpEndTransaction = 20;
inline constexpr std::uint16_t kOpAbortTransaction = 21;

// ---------------------------------------------------------------------------
// Status words, in the record manager's numbering (texts: files/status_texts.h).
// Shared with other programs: DO NOT CHANGE THESE VALUES.
inline constexpr std::int16_t kStatusOk = 0;
inline constexpr std::int16_t kStatusInvalidOperation = 1;
inline constexpr std::int16_t kStatusIoError = 2;            // read/write failed, or the file is damaged
inline constexpr std::int16_t kStatusFileNotOpen = 3;        // position block does not hold an open file
inline constexpr std::int16_t kStatusKeyNotFound = 4;        // get-equal found no record with that key
inline constexpr std::int16_t kStatusDuplicateKey = 5;       // second equal value on a key without duplicates
inline constexpr std::int16_t kStatusInvalidKeyNumber = 6;
inline constexpr std::int16_t kStatusDifferentKeyNumber = 7; // get-next/previous on another key than the last read
inline constexpr std::int16_t kStatusInvalidPositioning = 8; // update/delete/get-next without a current record
inline constexpr std::int16_t kStatusEndOfFile = 9;          // no record beyond the current one in key order
inline constexpr std::int16_t kStatusKeyNotModifiable = 10;
inline constexpr std::int16_t kStatusInvalidFileName = 11;
inline constexpr std::int16_t kStatusFileNotFound = 12;      // open of a file that does not exist
// Close: the file is closed and every record written to it is stored, but
// its last step failed (the indexes left out while it was filled could not
// be built or committed, on a full disk say); the next writer builds them.
inline constexpr std::int16_t kStatusCloseError = 17;
inline constexpr std::int16_t kStatusDiskFull = 18;
inline constexpr std::int16_t kStatusNotLoaded = 20;         // no record manager is available
inline constexpr std::int16_t kStatusKeyBufferTooShort = 21;
inline constexpr std::int16_t kStatusDataBufferTooShort = 22; // record longer than the caller's data length
inline constexpr std::int16_t kStatusPageSizeError = 24;
inline constexpr std::int16_t kStatusCreateError = 25;
inline constexpr std::int16_t kStatusInvalidKeyCount = 26;
inline constexpr std::int16_t kStatusInvalidKeyPosition = 27;
inline constexpr std::int16_t kStatusInvalidRecordLength = 28;
inline constexpr std::int16_t kStatusInvalidKeyLength = 29;
inline constexpr std::int16_t kStatusNotRecordFile = 30;     // not a record file of ours
inline constexpr std::int16_t kStatusTransactionActive = 37; // begin inside a transaction
inline constexpr std::int16_t kStatusNoTransaction = 39;     // end or abort without a begin
inline constexpr std::int16_t kStatusOperationNotAllowed = 41; // the file cannot be written in WAL mode here
inline constexpr std::int16_t kStatusAccessDenied = 46;      // the file exists but may not be opened or written
inline constexpr std::int16_t kStatusFileExists = 59;        // create refused: the file exists
// The file's writes since its last commit could not be committed (disk full,
// I/O error, a lock never released) and were rolled back. Sticky: every
// later call on the file returns it until the file is closed; not a
// condition a retry can mend.
inline constexpr std::int16_t kStatusWritesLost = 74;
inline constexpr std::int16_t kStatusRecordInUse = 84;       // another program holds the write lock (write)
inline constexpr std::int16_t kStatusFileInUse = 85;         // another program holds the file (open, read)
inline constexpr std::int16_t kStatusNoMemory = 5000;        // record-file layer: buffer allocation failed


// ---------------------------------------------------------------------------
// One record manager. Implementations: the SQLite engine (engine/sqlite_engine.h),
// and wrappers around it in tests.
//
// call(): one operation.
//   operation      the operation code; a lock bias above 100 is accepted and ignored.
//   positionBlock  kPositionBlockSize bytes owned by the caller, zero before the
//                  first open; written only by the engine (it carries the engine's
//                  handle for the file; the current position lives with the handle).
//   data, dataLength  data buffer and its length in bytes; on return dataLength is
//                  the number of bytes the engine put there (reads, stat) and the
//                  engine never writes past the length given on entry.
//   key, keyLength key buffer and its real size in bytes. For open and create it
//                  holds the file name followed by a zero byte. For the key
//                  operations it holds the key value as the segments' bytes one
//                  after another; a successful read writes the found record's key
//                  value back when it fits.
//   keyNumber      key number; the open mode for open, the create mode for create.
// Returns the status word. Never throws.
//
// Transactions (begin 19, end 20, abort 21) belong to the record manager
// instance, not to one file: the position block, buffers and key number are
// ignored. Between begin and end every write to any file open in this
// instance (opened before or inside the transaction) belongs to the
// transaction, and the engine commits nothing on its own. End commits every
// file written inside it, one after another in the order the files were
// opened; abort rolls every one back. A process that dies inside a
// transaction leaves every file as it was at begin; one that dies during
// end's commits leaves the files opened first committed and the later ones
// as at begin. A file closed inside a transaction after being written is
// committed or rolled back with the rest at end or abort.
//   begin inside a transaction          -> 37, the transaction goes on
//   end or abort without a begin        -> 39
//   end whose commit fails              -> 74 (kStatusWritesLost) on end and
//     on every later call of the files not committed; the transaction is over
// A write inside the transaction whose file loses its writes (SQLite rolls
// the file back after disk full or an I/O error) rolls back every file of
// the transaction: the write and every later call on those files give 74,
// end gives 74, abort gives 0.
class RecordManager {
 public:
  virtual ~RecordManager() = default;
  virtual std::int16_t call(std::uint16_t operation, std::uint8_t* positionBlock, void* data,
                            std::uint16_t& dataLength, void* key, std::uint16_t keyLength,
                            std::int16_t keyNumber) = 0;

  // The change counter of an open file, for a caller that keeps records it
  // read from the file: while two answers are equal, a read of the file
  // would have given the same record as at the first, so what was kept is
  // still what a read gives. It moves when the engine would show another
  // program's commits to this engine's reads (SQLite: a new read snapshot
  // after another connection committed; the server: when the engine drops
  // what it buffered of the file), not for this engine's own writes, which
  // such a caller does not make. false when the engine cannot say (also for
  // a block that holds no open file): the caller keeps nothing then.
  virtual bool changeCounter(std::uint8_t* positionBlock, std::uint64_t& counter) {
    (void)positionBlock;
    (void)counter;
    return false;
  }
};

}  // namespace planets
