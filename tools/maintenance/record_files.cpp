/*
 * Opens one record file by path and prints either its layout and keys or its raw records in hex,
 * leaving its contents as they are. Both commands go through openAnyFile, which makes the engine
 * fit the file before the file is bound to it, and both end with closeOrFail, so a failing close
 * fails the command. The error policy and the engine are locals declared before the file, so they
 * are destroyed after it. stat also climbs the directories from the file to its base to say how
 * that base computes.
 */
#include "tools/maintenance/record_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "files/config.h"
#include "files/cp866.h"
#include "files/file_set.h"
#include "files/layout_block.h"
#include "tools/body_names.h"
#include "tools/db_base.h"
#include "tools/import/input_layouts.h"
#include "tools/side_file.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

namespace fs = std::filesystem;

// A record file by its name, in the engine of the base it belongs to.
std::unique_ptr<RecordFile> openAnyFile(const std::string& path, ErrorPolicy& policy, BaseEngine& engine) {
  // The choice has to come first: the record file is built on the manager that the engine offers
  // afterwards.
  if (std::string why; !engine.chooseForFile(path, why)) fail(why);
  auto file = std::make_unique<RecordFile>(path, engine.manager(), policy);
  openOrFail(*file);
  return file;
}

// The base a file belongs to: the nearest directory at or above the file's
// own that holds ORNICA.CFG, with its separator; empty when there is none.
std::string baseOfFile(const std::string& path) {
  std::error_code ec;
  // Made absolute so that a bare file name starts from the working directory and not from an empty
  // path.
  fs::path dir = fs::absolute(fs::path(path), ec).parent_path();
  for (;;) {
    if (fs::exists(dir / kConfigFileName, ec)) return withSeparator(dir.string());
    // The root is its own parent, so without this test the climb would never end. For
    // /data/base/X.BTV the directories tried are /data/base, /data and /.
    if (!dir.has_relative_path()) return {};
    dir = dir.parent_path();
  }
}

// How the base of a file computes, for stat: "modern", "classical", or why
// it cannot be said.
std::string methodOfBase(const std::string& base) {
  Configuration config;
  const std::int16_t status = readConfiguration(base, config);
  // Tested before the general case because this status is nonzero too and would be reported as an
  // unreadable configuration.
  if (status == kConfigBadMethod) return "unknown (" + base + kRelativeDataMarkerName + " names neither method)";
  if (status != 0) return "unknown (" + base + kConfigFileName + " cannot be read)";
  return std::string(methodName(config.method));
}

}  // namespace

DbExitCode commandStat(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 1);
  ErrorPolicy policy;
  BaseEngine engine;
  auto file = openAnyFile(a.positional[0], policy, engine);
  const std::optional<FileLayout> layout = decodeLayoutBlock(file->statistics());
  if (!layout) fail(file->name() + ": statistics failed, " + describeStatus(file->lastStatus()));
  const std::uint16_t flags = layout->fileFlags;
  out << "file: " << file->name() << "\n"
      << "record length: " << layout->recordLength << "\n"
      << "page size: " << layout->pageSize << "\n"
      << "file flags: " << flags << ((flags & kFileVariableLength) != 0 ? " (variable-length records)" : "") << "\n"
      << "records: " << layout->recordCount << "\n"
      << "keys: " << layout->keyCount << "\n";
  // The segments come as one flat list. A segment with kKeySegmented set is continued by the next
  // one, and one without it ends its key. With the flag on only the first of three segments, key 0
  // has two segments and key 1 has one.
  int key = 0;
  bool startOfKey = true;
  for (const KeySegmentLayout& seg : layout->segments) {
    const std::uint16_t segFlags = seg.flags;
    if (startOfKey) out << "key " << key << ":";
    char buf[96];
    std::snprintf(buf, sizeof buf, " (position %u, length %u, flags %02Xh", unsigned{seg.position},
                  unsigned{seg.length}, segFlags);
    out << buf;
    if ((segFlags & kKeyExtendedType) != 0) out << ", type " << int{seg.extendedType};
    out << ")";
    startOfKey = (segFlags & kKeySegmented) == 0;
    if (startOfKey) {
      out << "\n";
      ++key;
    }
  }
  // Ends the line when the last segment listed still says that another follows.
  if (!startOfKey) out << "\n";
  closeOrFail(*file);
  if (const std::string base = baseOfFile(a.positional[0]); !base.empty()) {
    out << "base: " << base << ", " << methodOfBase(base) << " ephemeris\n";
  }
  return DbExitCode::ok;
}

DbExitCode commandDump(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 1);
  ErrorPolicy policy;
  BaseEngine engine;
  auto file = openAnyFile(a.positional[0], policy, engine);
  // The walk below follows key 0, so a file without keys gives it no order to read in.
  if (file->keyCount() == 0) fail(file->name() + ": has no key to walk");
  int index = 0;
  forEachRecord(*file, 0, [&] {
    out << "record " << ++index << " (" << file->dataLength() << " bytes)\n";
    const std::uint8_t* data = file->recordBuffer();
    // Sixteen bytes a row, up to the record's own length: a record of 20 bytes gives row 0000 in
    // full and row 0010 with four bytes.
    for (std::size_t row = 0; row < file->dataLength(); row += 16) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04zx ", row);
      out << buf;
      for (std::size_t k = row; k < row + 16 && k < file->dataLength(); ++k) {
        std::snprintf(buf, sizeof buf, " %02x", data[k]);
        out << buf;
      }
      out << "\n";
    }
  });
  closeOrFail(*file);
  return DbExitCode::ok;
}

}  // namespace planets::tools
