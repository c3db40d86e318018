// The theories evaluated in full from libnova's series.
//
// The library keeps state in static variables: each planet's function the
// instant it last evaluated and the coordinates it found there (a call at
// the same instant answers from them), and the lunar theory likewise. So
// one copy of the library serves one thread at a time. To let several
// threads evaluate at once, further private copies of the same library file
// are loaded on demand, each from an anonymous in-memory file: the dynamic
// loader then maps it as a library of its own, with statics of its own.
// Every copy runs the same machine code on the same inputs, so which copy
// serves a call never changes its result. Where no copy can be made (the
// library linked statically, no anonymous files, a loader that refuses), the
// process's own copy serves every thread in turn, as it always did.
#include <dlfcn.h>
#include <erfa.h>
#include <fcntl.h>
#include <libnova/earth.h>
#include <libnova/jupiter.h>
#include <libnova/lunar.h>
#include <libnova/mars.h>
#include <libnova/mercury.h>
#include <libnova/neptune.h>
#include <libnova/saturn.h>
#include <libnova/uranus.h>
#include <libnova/venus.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "astro/modern/series/series.h"

namespace planets::modern {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kKilometresPerAu = 149597870.7;

std::atomic<long> evaluations{0};

using HelioFunction = void (*)(double, struct ln_helio_posn*);
using LunarFunction = void (*)(double, struct ln_rect_posn*, double);

// The library's entry points in the order of Theory, Mercury to Neptune.
constexpr std::array<const char*, 8> kHelioNames = {
    "ln_get_mercury_helio_coords", "ln_get_venus_helio_coords",  "ln_get_earth_helio_coords",
    "ln_get_mars_helio_coords",    "ln_get_jupiter_helio_coords", "ln_get_saturn_helio_coords",
    "ln_get_uranus_helio_coords",  "ln_get_neptune_helio_coords",
};

// One copy of the library: its entry points and the lock that keeps it to
// one thread at a time.
struct LibraryCopy {
  std::mutex lock;
  std::array<HelioFunction, 8> helio{};
  LunarFunction lunar = nullptr;
};

// The file the process's own copy was loaded from, or empty when the library
// is not a shared object of its own.
std::string libraryPath() {
  struct Search {
    const void* address;
    std::string path;
  } search{reinterpret_cast<const void*>(&ln_get_lunar_geo_posn), {}};
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const auto at = reinterpret_cast<ElfW(Addr)>(s->address);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& h = info->dlpi_phdr[i];
          if (h.p_type != PT_LOAD) continue;
          const ElfW(Addr) begin = info->dlpi_addr + h.p_vaddr;
          if (at >= begin && at < begin + h.p_memsz) {
            // The main program has an empty name: the library is linked into
            // it, and there is no file to copy.
            if (info->dlpi_name != nullptr) s->path = info->dlpi_name;
            return 1;
          }
        }
        return 0;
      },
      &search);
  return search.path;
}

// A further copy of the library, or null. The anonymous file stays open for
// the life of the process: its /proc name is the copy's name to the loader,
// and a name reused by a later copy would give back this one.
std::unique_ptr<LibraryCopy> loadCopy(const std::string& path) {
  if (path.empty()) return nullptr;
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return nullptr;
  const int fd = ::memfd_create("planets-series", MFD_CLOEXEC);
  struct stat st {};
  bool copied = fd >= 0 && ::fstat(in, &st) == 0;
  // The kernel copies the bytes; a short count goes on from where it ended.
  for (off_t done = 0; copied && done < st.st_size;) {
    const ssize_t n = ::sendfile(fd, in, &done, static_cast<std::size_t>(st.st_size - done));
    if (n <= 0) copied = false;
  }
  ::close(in);
  if (!copied) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  char name[40];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    ::close(fd);
    return nullptr;
  }
  auto copy = std::make_unique<LibraryCopy>();
  for (std::size_t i = 0; i < kHelioNames.size(); ++i) {
    copy->helio[i] = reinterpret_cast<HelioFunction>(::dlsym(handle, kHelioNames[i]));
  }
  copy->lunar = reinterpret_cast<LunarFunction>(::dlsym(handle, "ln_get_lunar_geo_posn"));
  // A copy that is the process's own after all (the loader matched it to
  // the library already loaded) would share its statics: not a copy.
  const bool usable = copy->lunar != nullptr && copy->lunar != &ln_get_lunar_geo_posn &&
                      std::all_of(copy->helio.begin(), copy->helio.end(), [](HelioFunction f) { return f != nullptr; }) &&
                      copy->helio[3] != &ln_get_mars_helio_coords;
  if (!usable) {
    ::dlclose(handle);
    ::close(fd);
    return nullptr;
  }
  return copy;  // the handle and the file stay open until the process ends
}

// The copies of the library. The first is the process's own; the others
// are made when a thread finds every copy busy, up to one a core (at most
// kMostCopies), and live as long as the process.
class LibraryCopies {
 public:
  static constexpr int kMostCopies = 16;

  LibraryCopies() {
    auto own = std::make_unique<LibraryCopy>();
    own->helio = {ln_get_mercury_helio_coords, ln_get_venus_helio_coords,  ln_get_earth_helio_coords,
                  ln_get_mars_helio_coords,    ln_get_jupiter_helio_coords, ln_get_saturn_helio_coords,
                  ln_get_uranus_helio_coords,  ln_get_neptune_helio_coords};
    own->lunar = ln_get_lunar_geo_posn;
    copies_[0] = std::move(own);
    const unsigned cores = std::thread::hardware_concurrency();
    limit_ = std::clamp(static_cast<int>(cores), 1, kMostCopies);
  }

  // A copy locked for the caller: a free one if there is one, else a new
  // one if one can be made, else the caller's usual copy once it is free.
  LibraryCopy& acquire(std::unique_lock<std::mutex>& hold) {
    static std::atomic<unsigned> threadsSeen{0};
    thread_local const unsigned home = threadsSeen.fetch_add(1, std::memory_order_relaxed);
    const int n = count_.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
      LibraryCopy& c = *copies_[static_cast<std::size_t>((home + static_cast<unsigned>(i)) % static_cast<unsigned>(n))];
      std::unique_lock<std::mutex> l(c.lock, std::try_to_lock);
      if (l.owns_lock()) {
        hold = std::move(l);
        return c;
      }
    }
    if (LibraryCopy* c = grow(hold)) return *c;
    const int now = count_.load(std::memory_order_acquire);
    LibraryCopy& c = *copies_[static_cast<std::size_t>(home % static_cast<unsigned>(now))];
    hold = std::unique_lock<std::mutex>(c.lock);
    return c;
  }

  int count() const { return count_.load(std::memory_order_acquire); }

  bool add() {
    std::unique_lock<std::mutex> hold;
    return grow(hold, true) != nullptr;
  }

 private:
  // A new copy, locked, or null when no more are to be made or another
  // thread is making one (the caller then waits for a copy that exists
  // rather than for the one being made).
  LibraryCopy* grow(std::unique_lock<std::mutex>& hold, bool wait = false) {
    std::unique_lock<std::mutex> growing(grow_, std::defer_lock);
    if (wait) {
      growing.lock();
    } else if (!growing.try_lock()) {
      return nullptr;
    }
    const int n = count_.load(std::memory_order_relaxed);
    if (n >= limit_ || failed_) return nullptr;
    if (path_.empty() && !pathLooked_) {
      path_ = libraryPath();
      pathLooked_ = true;
    }
    std::unique_ptr<LibraryCopy> copy = loadCopy(path_);
    if (!copy) {
      failed_ = true;  // one try: the same refusal would come every time
      return nullptr;
    }
    hold = std::unique_lock<std::mutex>(copy->lock);
    copies_[static_cast<std::size_t>(n)] = std::move(copy);
    count_.store(n + 1, std::memory_order_release);
    return copies_[static_cast<std::size_t>(n)].get();
  }

  std::array<std::unique_ptr<LibraryCopy>, kMostCopies> copies_;
  std::atomic<int> count_{1};
  int limit_ = 1;
  std::mutex grow_;
  std::string path_;
  bool pathLooked_ = false;
  bool failed_ = false;
};

LibraryCopies& libraryCopies() {
  // Never destroyed: threads may still evaluate while the process exits.
  static LibraryCopies* copies = new LibraryCopies;
  return *copies;
}

// The instants this thread last evaluated each theory and the nutation at,
// and what the series gave there. The bodies of one event ask for the same
// instants again and again (every body's frame the Earth at the instant and
// a hundredth of a day either side, the Moon and both of its osculating
// points the Moon at the instant); the series give the same numbers for the
// same instant, so a question asked again is answered from here.
template <typename Value, std::size_t N>
struct Remembered {
  std::array<double, N> jd;
  std::array<Value, N> value{};
  std::size_t next = 0;

  Remembered() { jd.fill(NAN); }  // NaN equals no instant

  const Value* find(double at) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (jd[i] == at) return &value[i];
    }
    return nullptr;
  }
  void keep(double at, const Value& v) {
    jd[next] = at;
    value[next] = v;
    next = (next + 1) % N;
  }
};

struct ThreadSeries {
  std::array<Remembered<Vec3, 4>, kTheoryCount> theories;
  Remembered<Nutation, 2> nutation;
};

ThreadSeries& threadSeries() {
  thread_local ThreadSeries remembered;
  return remembered;
}

Vec3 evaluate(Theory body, double jdTT) {
  std::unique_lock<std::mutex> hold;
  LibraryCopy& library = libraryCopies().acquire(hold);
  if (body == Theory::Moon) {
    // Every term of the series (a precision argument of 0).
    struct ln_rect_posn moon {};
    library.lunar(jdTT, &moon, 0.0);
    hold.unlock();
    return {moon.X / kKilometresPerAu, moon.Y / kKilometresPerAu, moon.Z / kKilometresPerAu};
  }
  struct ln_helio_posn p {};
  library.helio[static_cast<std::size_t>(body)](jdTT, &p);
  hold.unlock();
  const double l = p.L * kRadiansPerDegree;
  const double b = p.B * kRadiansPerDegree;
  return {p.R * std::cos(b) * std::cos(l), p.R * std::cos(b) * std::sin(l), p.R * std::sin(b)};
}

}  // namespace

Vec3 seriesEcliptic(Theory body, double jdTT) {
  evaluations.fetch_add(1, std::memory_order_relaxed);
  Remembered<Vec3, 4>& remembered = threadSeries().theories[static_cast<std::size_t>(body)];
  if (const Vec3* known = remembered.find(jdTT)) return *known;
  const Vec3 v = evaluate(body, jdTT);
  remembered.keep(jdTT, v);
  return v;
}

Nutation seriesNutation(double jdTT) {
  evaluations.fetch_add(1, std::memory_order_relaxed);
  Remembered<Nutation, 2>& remembered = threadSeries().nutation;
  if (const Nutation* known = remembered.find(jdTT)) return *known;
  Nutation n{};
  eraNut06a(jdTT, 0.0, &n.longitude, &n.obliquity);
  remembered.keep(jdTT, n);
  return n;
}

long seriesEvaluations() { return evaluations.load(std::memory_order_relaxed); }

int seriesLibraryCopies() { return libraryCopies().count(); }

bool addSeriesLibraryCopy() { return libraryCopies().add(); }

}  // namespace planets::modern
