// Replacing a file whole, so that a reader sees the old bytes or the new
// ones and never half of them: the new bytes go to a side file, which is
// then renamed over the file.
//
// The side file is made in the file's own folder (a rename does not cross
// file systems), under a name that did not exist (created exclusively, so
// that a link or a file planted under a guessable name is neither followed
// nor reused), and it is on the disk before the rename.
#pragma once

#include <string>
#include <string_view>

namespace planets::tools {

// Replaces (or makes) `path` with `bytes`; a new file gets the mode the
// umask leaves of 0666, as one made by open would. A failure (CommandError)
// names `path` and why, and leaves no side file behind.
void replaceFile(const std::string& path, std::string_view bytes);

}  // namespace planets::tools
