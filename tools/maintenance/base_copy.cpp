#include "tools/maintenance/base_copy.h"

#include <algorithm>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_set.h"
#include "files/layout_block.h"
#include "files/results_info.h"
#include "files/towns_move.h"
#include "records/bytes.h"
#include "tools/local_times.h"
#include "tools/object_names.h"

namespace planets::tools {

namespace {

// The statistics block without the counts (records, unique values), which
// a copy need not share with its source.
std::vector<std::uint8_t> layoutOf(std::vector<std::uint8_t> block) {
  if (block.size() >= kLayoutBlockHeaderSize) std::fill_n(block.begin() + kLayoutBlockRecordCount, 4, 0);
  for (std::size_t at = kLayoutBlockHeaderSize; at + kLayoutBlockSegmentSize <= block.size(); at += kLayoutBlockSegmentSize)
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(at + kSegUniqueValues), 4, 0);
  return block;
}

// Creates `file` with the layout of the statistics block.
void createLike(RecordFile& file, const FileLayout& layout) {
  for (const KeySegmentLayout& e : layout.segments)
    file.addKeySegment(e.position, e.length, e.flags, e.extendedType, e.nullValue);
  if (file.create(layout.fileFlags, layout.recordLength, layout.pageSize, layout.preallocation) != kOk)
    fail(file.name() + ": cannot be created, " + describeStatus(file.lastStatus()));
  openOrFail(file);
}

// Both files hold the same records in the order of key 0.
bool sameRecords(RecordFile& a, RecordFile& b) {
  a.setKey(0);
  b.setKey(0);
  std::int16_t sa = a.getFirst(), sb = b.getFirst();
  for (; sa == kOk && sb == kOk; sa = a.getNext(), sb = b.getNext()) {
    if (a.dataLength() != b.dataLength() ||
        std::memcmp(a.recordBuffer(), b.recordBuffer(), a.dataLength()) != 0)
      return false;
  }
  return sa == kNoMoreRecords && sb == kNoMoreRecords;
}

// Copies one file; the number of records.
std::int64_t copyFile(Base& from, Base& to, const char* name) {
  RecordFile source(from.pathOf(name), from.engine().manager(), from.policy());
  if (source.open() == kNoSuchFile) return -1;
  if (source.lastStatus() != kOk) fail(source.name() + ": cannot be opened, " + describeStatus(source.lastStatus()));
  const std::vector<std::uint8_t> block = source.statistics();
  const std::optional<FileLayout> layout = decodeLayoutBlock(block);
  if (!layout) fail(source.name() + ": statistics failed, " + describeStatus(source.lastStatus()));

  RecordFile target(to.pathOf(name), to.engine().manager(), to.policy());
  if (target.open() == kNoSuchFile) {
    createLike(target, *layout);
  } else if (target.lastStatus() != kOk) {
    fail(target.name() + ": cannot be opened, " + describeStatus(target.lastStatus()));
  }
  const std::vector<std::uint8_t> targetBlock = target.statistics();
  const std::optional<FileLayout> targetLayout = decodeLayoutBlock(targetBlock);
  if (!targetLayout) fail(target.name() + ": statistics failed, " + describeStatus(target.lastStatus()));
  if (layoutOf(targetBlock) != layoutOf(block)) fail(target.name() + ": has another record layout than " + source.name());
  if (source.keyCount() == 0) fail(source.name() + ": has no key to walk");
  if (targetLayout->recordCount != 0) {
    // init fills the bodies dictionary: a file that holds what the source
    // holds is already a copy.
    if (!sameRecords(source, target)) fail(target.name() + ": holds other records already; a copy goes into an empty base");
    const std::int64_t kept = targetLayout->recordCount;
    closeOrFail(target);
    closeOrFail(source);
    return kept;
  }

  if (target.beginTransaction() != kOk)
    fail(target.name() + ": cannot begin a transaction, " + describeStatus(target.lastStatus()));
  std::int64_t copied = 0;
  const std::int16_t status = walkRecords(source, 0, [&] {
    const std::uint16_t length = std::min(source.dataLength(), target.bufferSize());
    std::memcpy(target.recordBuffer(), source.recordBuffer(), length);
    target.setDataLength(length);
    if (target.insert() != kOk) {
      const std::int16_t failed = target.lastStatus();
      target.abortTransaction();
      fail(target.name() + ": insert failed, " + describeStatus(failed) + "; nothing of the file was copied");
    }
    ++copied;
  });
  if (status != kNoMoreRecords) {
    target.abortTransaction();
    fail(source.name() + ": reading failed, " + describeStatus(status) + "; nothing of the file was copied");
  }
  if (target.endTransaction() != kOk)
    fail(target.name() + ": the copy was not stored, " + describeStatus(target.lastStatus()));
  closeOrFail(target);
  closeOrFail(source);
  return copied;
}

}  // namespace

void copyBase(Base& from, Base& to, std::ostream& out) {
  // A copy would carry events that may still hold the UT of their town's
  // old longitude into a base that has no mark to tell of it.
  if (const std::string left = leftTownsMoveRefusal(from.baseDirectory(), "nothing was copied"); !left.empty()) {
    fail(left);
  }
  // PLANETS.INF goes with the result files: without it the copy's first run
  // could not know the cusps' house system and would delete them all.
  for (const char* name : {kObjectsFileName, kEventsFileName, kTownsFileName, kBodiesFileName, kPositionsFileName,
                           kAspectsFileName, kResultsInfoFileName, kLocalTimesFileName, kNamesFileName}) {
    const std::int64_t copied = copyFile(from, to, name);
    if (copied < 0) {
      out << "absent " << from.pathOf(name) << "\n";
    } else {
      out << "copied " << from.pathOf(name) << " -> " << to.pathOf(name) << " (" << copied << " records)\n";
    }
  }
}

}  // namespace planets::tools
