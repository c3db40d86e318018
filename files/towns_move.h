// The mark of a towns import that moves events with their towns.
//
// An event entered in local mean time (zone LMT) holds the UT of its town's
// longitude, so a towns import that moves a town east or west writes three
// files: TOWNS.DSC, EVENTS.BTV and LOCALTIM.BTV. On SQLite files they commit
// one after another, and a process that dies between those commits leaves
// towns at their new place with events still at the UT of the old one: a run
// would compute stale positions without a word. So, before the first of the
// commits, the import puts a mark in the base directory naming the towns
// whose events it moves, and removes it once the last commit has landed. A
// mark that outlives its import says that the events of those towns may
// still hold the old UT: planets-db completes the move (computing it again
// from the towns as stored is harmless when it had landed), and the program
// refuses to run until then.
//
// The mark is a small text file of its own (`planets-db.towns-move-XXXXXX`),
// so that no record file, the host's least of all, changes its layout. It is
// written whole under a hidden name and renamed into place, so a mark is
// either complete or absent, and it is locked (flock) by its import for as
// long as that runs: a mark whose lock is free was left by an import that
// ended. A server base needs none: its files commit as one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace planets {

inline constexpr const char* kTownsMovePrefix = "planets-db.towns-move-";

// One import's own mark, held from before its commits until they landed.
class TownsMoveMark {
 public:
  TownsMoveMark() = default;
  ~TownsMoveMark();  // lets the lock go; a mark not cleared stays
  TownsMoveMark(const TownsMoveMark&) = delete;
  TownsMoveMark& operator=(const TownsMoveMark&) = delete;

  // Puts the mark naming `towns` into `baseDirectory` (empty: the working
  // directory), on the disk before this returns. "" when it is there, else
  // why it is not.
  std::string write(const std::string& baseDirectory, const std::vector<std::uint16_t>& towns);
  // Every commit the mark covered landed: it goes.
  void clear();
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

// The marks in a base directory left by imports that ended, each locked by
// this object while it lives (so that two programs do not complete one
// mark at once).
class LeftTownsMoves {
 public:
  explicit LeftTownsMoves(const std::string& baseDirectory);
  ~LeftTownsMoves();
  LeftTownsMoves(const LeftTownsMoves&) = delete;
  LeftTownsMoves& operator=(const LeftTownsMoves&) = delete;

  struct Mark {
    std::string path;
    std::vector<std::uint16_t> towns;
    std::string problem;  // not "" when the file is not a whole mark: why
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };
  const std::vector<Mark>& marks() const { return marks_; }
  bool empty() const { return marks_.empty(); }
  // The move of every mark was completed: the marks go. "" when they went,
  // else the first failure.
  std::string removeAll();
  // Removes the side files of marks whose import was killed before it gave
  // the mark its name (nothing had been committed then).
  void removeLitter();

 private:
  void noteLitter(const std::string& path);

  std::string folder_;
  std::vector<Mark> marks_;
  std::vector<std::string> litter_;
};

// For the program and the commands that read events without writing them:
// the line that refuses to go on over a base whose towns import left its
// mark, naming the mark, what completes it and `outcome`; "" when none is
// left.
std::string leftTownsMoveRefusal(const std::string& baseDirectory,
                                 const std::string& outcome = "nothing was computed");

}  // namespace planets
