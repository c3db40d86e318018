// Test support: a SQLite VFS that hands everything to the default one and
// can be told to fail the writes and syncs of chosen files, as a full disk
// or a failing device would, or to open chosen files without the shared
// memory a WAL needs, as some network file systems do. Installed as the default VFS while it lives,
// so the engine under test uses it without knowing. One at a time.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace planets::testing {

class FailingVfs {
 public:
  FailingVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    if (real_ == nullptr || instance() != nullptr) throw std::runtime_error("no default VFS");
    vfs_ = *real_;
    vfs_.zName = "planets-failing";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &open;
    instance() = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FailingVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
    instance() = nullptr;
  }
  FailingVfs(const FailingVfs&) = delete;
  FailingVfs& operator=(const FailingVfs&) = delete;

  // From now on, writes, syncs and truncations of the files whose name
  // `which` accepts (the full name SQLite opens, journals included) fail
  // with `code` (SQLITE_FULL: disk full; SQLITE_IOERR_WRITE: I/O error).
  void failWrites(std::function<bool(std::string_view)> which, int code = SQLITE_FULL) {
    which_ = std::move(which);
    code_ = code;
  }
  // ...of the files whose name holds `fragment`.
  void failWrites(std::string fragment, int code = SQLITE_FULL) {
    failWrites([fragment](std::string_view name) { return name.find(fragment) != std::string_view::npos; }, code);
  }
  void heal() { which_ = nullptr; }
  // Called with the file's full name before every write that is not made
  // to fail (a test that stops a process in the middle of a transaction).
  void beforeWrite(std::function<void(std::string_view)> hook) { beforeWrite_ = std::move(hook); }
  // Files opened from now on whose name holds `fragment` have no shared
  // memory: SQLite keeps them in their rollback-journal mode.
  void withoutSharedMemory(std::string fragment) { noSharedMemory_ = std::move(fragment); }
  int failures() const { return failures_; }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    std::string* name;
  };

  static FailingVfs*& instance() {
    static FailingVfs* live = nullptr;
    return live;
  }
  static File* self(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
  static sqlite3_file* real(sqlite3_file* f) { return self(f)->real; }

  bool failing(const File* f) {
    if (!which_ || f->name == nullptr || !which_(*f->name)) return false;
    ++failures_;
    return true;
  }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* me = static_cast<FailingVfs*>(vfs->pAppData);
    File* f = self(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->name = name != nullptr ? new std::string(name) : nullptr;
    const int rc = me->real_->xOpen(me->real_, name, f->real, flags, outFlags);
    if (f->real->pMethods == nullptr) {
      delete f->name;
      f->name = nullptr;
      return rc;
    }
    const bool plain = !me->noSharedMemory_.empty() && f->name != nullptr &&
                       f->name->find(me->noSharedMemory_) != std::string::npos;
    // Version 1 methods have no shared-memory calls.
    sqlite3_io_methods& m = plain ? me->plainMethods_ : me->methods_;
    m = methods(plain ? 1 : f->real->pMethods->iVersion);
    f->base.pMethods = &m;
    return rc;
  }

  // Every method calls the real file's; writes, syncs and truncations first
  // ask whether they are to fail.
  static sqlite3_io_methods methods(int version) {
    sqlite3_io_methods m{};
    m.iVersion = version < 3 ? version : 3;
    m.xClose = [](sqlite3_file* file) {
      File* f = self(file);
      const int rc = f->real->pMethods->xClose(f->real);
      delete f->name;
      f->name = nullptr;
      return rc;
    };
    m.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return real(f)->pMethods->xRead(real(f), p, n, at); };
    m.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
      if (instance()->failing(self(f))) return instance()->code_;
      if (instance()->beforeWrite_ && self(f)->name != nullptr) instance()->beforeWrite_(*self(f)->name);
      return real(f)->pMethods->xWrite(real(f), p, n, at);
    };
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      if (instance()->failing(self(f))) return SQLITE_IOERR_TRUNCATE;
      return real(f)->pMethods->xTruncate(real(f), size);
    };
    m.xSync = [](sqlite3_file* f, int flags) {
      if (instance()->failing(self(f))) return SQLITE_IOERR_FSYNC;
      return real(f)->pMethods->xSync(real(f), flags);
    };
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); };
    m.xLock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); };
    m.xUnlock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); };
    m.xCheckReservedLock = [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); };
    m.xFileControl = [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); };
    m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
    m.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
    if (m.iVersion >= 2) {
      m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
      };
      m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); };
      m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
      m.xShmUnmap = [](sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); };
    }
    if (m.iVersion >= 3) {
      m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) { return real(f)->pMethods->xFetch(real(f), at, n, out); };
      m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) { return real(f)->pMethods->xUnfetch(real(f), at, p); };
    }
    return m;
  }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  sqlite3_io_methods plainMethods_{};
  std::string noSharedMemory_;
  std::function<bool(std::string_view)> which_;
  std::function<void(std::string_view)> beforeWrite_;
  int code_ = SQLITE_FULL;
  int failures_ = 0;
};

}  // namespace planets::testing
