// A directory of its own under /tmp for one test, removed with everything in
// it when the test ends.
#pragma once

#include <string>

namespace planets::test {

class TempDir {
 public:
  // The directory is /tmp/<prefix>-XXXXXX, made 0700 by mkdtemp.
  explicit TempDir(const std::string& prefix = "planets-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Full name of a file in the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace planets::test
