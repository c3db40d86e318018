// The front end both engines share: what a record-manager call means before
// any engine stores or finds a record. It decodes a call, checks its
// arguments, keeps the table of handles behind the position blocks and each
// file's position, works out which keys an update changes, copies a found
// row to the caller, and turns an exception into a status word. The engines
// (SQLite, the PostgreSQL server) are back ends under it: dispatch() below
// calls their verbs, one per operation, with the arguments already checked
// where the check does not depend on how the engine stores the file.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/key_encoding.h"
#include "engine/record_manager.h"
#include "records/bytes.h"

namespace planets::engine {

// Open modes of operation 0 (the key number of the call): read-only opens
// the file without ever writing it; every other mode opens it for writing.
inline constexpr std::int16_t kOpenReadOnly = -2;

// One call's arguments, the operation without its lock bias (100..400 are
// accepted and ignored).
struct Call {
  std::uint16_t op;
  std::uint8_t* positionBlock;
  std::uint8_t* data;
  std::uint16_t& dataLength;
  std::uint8_t* key;
  std::uint16_t keyLength;
  std::int16_t keyNumber;
};

inline Call decodeCall(std::uint16_t operation, std::uint8_t* positionBlock, void* data, std::uint16_t& dataLength,
                       void* key, std::uint16_t keyLength, std::int16_t keyNumber) {
  return Call{static_cast<std::uint16_t>(operation % 100), positionBlock, static_cast<std::uint8_t*>(data), dataLength,
              static_cast<std::uint8_t*>(key), keyLength, keyNumber};
}

inline bool isWrite(std::uint16_t op) { return op == kOpInsert || op == kOpUpdate || op == kOpDelete; }

// Runs one call of an engine: an exception never reaches the caller of
// RecordManager::call, it becomes 5000 (no memory) or 2.
template <class Body>
std::int16_t guarded(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  } catch (...) {
    return kStatusIoError;
  }
}

// The current position of an open file: the stored key value and id of the
// record last read or written, on key `key`. After a delete onRecord is
// false: update and delete need a record again, get-next and get-previous
// go on from the deleted record's place.
struct Position {
  bool hasPosition = false;
  bool onRecord = false;
  std::size_t key = 0;
  std::int64_t id = 0;
  std::array<std::uint8_t, kMaxKeyLength> value{};
  std::size_t length = 0;

  void set(std::size_t k, std::int64_t recordId, const void* storedValue, std::size_t n) {
    hasPosition = true;
    onRecord = true;
    key = k;
    id = recordId;
    length = std::min(n, value.size());
    std::memcpy(value.data(), storedValue, length);
  }
};

// The handles of one engine's open files. A position block holds a magic of
// the engine, the handle's slot + 1 and the generation of the file in it:
// slots are reused, generations only grow, so a stale block (its file
// closed, the slot given to another) is told from a live one, and the
// generation is also the order in which the files were opened.
// File has a member `std::uint32_t generation`.
template <class File>
class HandleTable {
 public:
  explicit HandleTable(std::array<std::uint8_t, 4> magic) : magic_(magic) {}

  // The file the block refers to, or nullptr (a zero, foreign or stale block).
  File* lookup(const std::uint8_t* block) const {
    if (block == nullptr || std::memcmp(block, magic_.data(), magic_.size()) != 0) return nullptr;
    const std::uint32_t slot = loadU32(block + kSlot);
    const std::uint32_t gen = loadU32(block + kGeneration);
    if (slot == 0 || slot > files_.size()) return nullptr;
    File* f = files_[slot - 1].get();
    if (f == nullptr || f->generation != gen) return nullptr;
    return f;
  }

  // Gives the file a free slot and the next generation, and writes the
  // block that refers to it.
  void add(std::uint8_t* block, std::unique_ptr<File> f) {
    std::size_t slot = 0;
    while (slot < files_.size() && files_[slot]) ++slot;
    if (slot == files_.size()) files_.emplace_back();
    f->generation = ++generation_;
    std::memset(block, 0, kPositionBlockSize);
    std::memcpy(block, magic_.data(), magic_.size());
    storeU32(block + kSlot, static_cast<std::uint32_t>(slot + 1));
    storeU32(block + kGeneration, f->generation);
    files_[slot] = std::move(f);
  }

  // The slot of a live block (one lookup() found a file for).
  std::unique_ptr<File>& slotOf(const std::uint8_t* block) { return files_[loadU32(block + kSlot) - 1]; }

  // Every slot, empty ones included.
  std::vector<std::unique_ptr<File>>& slots() { return files_; }
  const std::vector<std::unique_ptr<File>>& slots() const { return files_; }

 private:
  static constexpr std::size_t kSlot = 4;
  static constexpr std::size_t kGeneration = 8;
  std::array<std::uint8_t, 4> magic_;
  std::vector<std::unique_ptr<File>> files_;
  std::uint32_t generation_ = 0;
};

// The checks of an insert or update before anything is written: a record
// at least as long as the file's, no longer on a fixed-length file, a key
// number of the file for an insert (the key the position will be on), a
// current record for an update. 0 or the status of the first that fails.
std::int16_t checkWrite(const Layout& layout, bool insert, const std::uint8_t* record, std::uint16_t length,
                        std::int16_t keyNumber, const Position& position);

// The checks of a read on key keyNumber: a key of the file and a key buffer
// that holds its value. 0 or the status of the first that fails.
std::int16_t checkRead(const Layout& layout, std::int16_t keyNumber, const std::uint8_t* key, std::uint16_t keyLength);

// The stored value a read of operation op on key k starts from, into
// `bound`: the position's for get-next and get-previous (which need one on
// the same key: 8, 7), nothing for get-first and get-last, else the
// caller's key buffer encoded.
std::int16_t readBound(const Layout& layout, std::size_t k, std::uint16_t op, const Position& position,
                       const std::uint8_t* key, std::array<std::uint8_t, kMaxKeyLength>& bound,
                       std::size_t& boundLength);

// The keys whose value `record` changes against the stored `old` (bit k =
// key k); 10 when a key that may not change would.
std::int16_t changedKeys(const Layout& layout, const std::uint8_t* old, const std::uint8_t* record,
                         std::uint32_t& changed);

// A found record to the caller: as much as dataLength allows (none without a
// buffer); dataLength becomes what was copied. 22 when the record is longer.
std::int16_t copyRow(const std::uint8_t* record, std::size_t size, std::uint8_t* data, std::uint16_t& dataLength);

// The record manager of an engine: call() decodes the call and hands it to
// the engine's run(), and no exception gets out of it.
class FrontEnd : public RecordManager {
 public:
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  std::int16_t call(std::uint16_t operation, std::uint8_t* positionBlock, void* data, std::uint16_t& dataLength,
                    void* key, std::uint16_t keyLength, std::int16_t keyNumber) final;

  // Commits every open write of the engine now. 0, or the first failing
  // status; 37 inside a transaction (nothing is committed then).
  virtual std::int16_t commitAll() = 0;

 protected:
  FrontEnd() = default;
  // One decoded call: dispatch() below, with what the engine does around it
  // (commits that are due, a lock conflict's release).
  virtual std::int16_t run(Call& c) = 0;
};

// One line on stderr under the name of the program that met the failure
// (planets, planets-db), as its own messages are. Every engine's text about
// a failure the status word alone cannot say goes out here.
void reportFailure(const std::string& text);

// The operations on an open file, each to its verb of the back end.
template <class Engine, class File>
std::int16_t dispatchOperation(Engine& e, File& f, Call& c) {
  switch (c.op) {
    case kOpStat: return e.stat(f, c);
    case kOpInsert:
    case kOpUpdate: return e.write(f, c);
    case kOpDelete: return e.remove(f);
    case kOpGetEqual:
    case kOpGetNext:
    case kOpGetPrevious:
    case kOpGetGreater:
    case kOpGetGreaterOrEqual:
    case kOpGetLess:
    case kOpGetLessOrEqual:
    case kOpGetFirst:
    case kOpGetLast: return e.read(f, c);
    default: return kStatusInvalidOperation;
  }
}

// One decoded call on an engine. The engine's verbs:
//   beginTransaction(), endTransaction(), abortTransaction()   19, 20, 21
//   open(block, name, mode)    open the file `name` into the block (a live
//                              block's file is closed first)
//   create(name, c)            create the file `name` from the layout in c.data
//   lookup(block)              the open file the block refers to, or nullptr
//   close(block, f)            close f; the block is zero after it
//   refused(f, c)              the status that refuses c on f before it runs
//                              (writes lost, connection gone), or 0
//   operate(f, c)              every other operation (dispatchOperation)
template <class Engine>
std::int16_t dispatch(Engine& e, Call& c) {
  switch (c.op) {
    case kOpBeginTransaction: return e.beginTransaction();
    case kOpEndTransaction: return e.endTransaction();
    case kOpAbortTransaction: return e.abortTransaction();
    default: break;
  }
  if (c.positionBlock == nullptr) return kStatusFileNotOpen;
  if (c.op == kOpOpen || c.op == kOpCreate) {
    std::string name;
    if (!nameFromKey(c.key, c.keyLength, name)) return kStatusInvalidFileName;
    if (c.op == kOpOpen) return e.open(c.positionBlock, name, c.keyNumber);
    return e.create(name, c);
  }
  auto* f = e.lookup(c.positionBlock);
  if (f == nullptr) return kStatusFileNotOpen;
  if (c.op == kOpClose) return e.close(c.positionBlock, f);
  if (f->lostStatus != kStatusOk) return f->lostStatus;
  if (const std::int16_t st = e.refused(*f, c); st != kStatusOk) return st;
  return e.operate(*f, c);
}

}  // namespace planets::engine
