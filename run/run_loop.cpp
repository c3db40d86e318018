#include "run/run_loop.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/screen.h"
#include "records/bytes.h"
#include "run/file_keys.h"
#include "run/object_step.h"
#include "run/progress.h"
#include "run/stop_signals.h"

namespace planets {

namespace {

// The object number in the first four bytes of the current objects record;
// a record shorter than that counts its missing bytes as zero.
std::int32_t currentObjectNumber(RecordFile& objects) {
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  const std::size_t n = std::min<std::size_t>({4, objects.dataLength(), objects.bufferSize()});
  if (objects.recordBuffer() != nullptr) std::memcpy(bytes, objects.recordBuffer(), n);
  return objectNumberOf(bytes);
}

}  // namespace

bool escapeOrStopSignal(Screen& screen) {
  // The keyboard is polled every time, so that waiting keys do not pile up.
  const bool esc = screen.escapePressed();
  return esc || stopRequested();
}

bool resultFilesUsable(RecordFile& positions, RecordFile& aspects) {
  return positions.recordLength() == PositionRecord::kSize &&
         positions.bufferSize() >= PositionRecord::kSize &&
         aspects.recordLength() == AspectRecord::kSize && aspects.bufferSize() >= AspectRecord::kSize;
}

WalkResult runObjects(const RunOptions& options, std::int16_t houseSystem, RunFiles files, Screen& screen,
                      StopPoll stop, const ObjectStep& step) {
  StepState state(options, houseSystem, {files.events, files.towns, files.positions, files.aspects},
                  screen);
  RecordFile& objects = files.objects;

  WalkResult result;
  std::int16_t status;
  std::int32_t total = 0;
  std::int32_t handled = 0;
  int lastShown = -1;
  if (options.singleObject) {
    screen.writeAt(columnThatFits(kOkColumn, 4, screen.columns()), kProgressRow, kOkText);
    objects.setKey(0);
    const KeyValue object = KeyValue::i32(options.objectNumber);
    objects.makeKey(object);
    status = objects.getEqual();
  } else {
    total = objects.recordCount();
    screen.writeAt(1, kProgressRow, std::string(kProgressClearWidth, ' '));
    screen.writeAt(kProgressTextColumn, kProgressRow, kProgressText);
    status = objects.getFirst();
  }
  state.objectNumber = currentObjectNumber(objects);

  while (status == kOk) {
    if (readEvent(files.events, state.objectNumber, options.eventNumber1, state.event1) == kOk &&
        (!options.secondPair ||
         readEvent(files.events, state.objectNumber, options.eventNumber2, state.event2) == kOk)) {
      state.towns.forget();
      step(state);
    }
    if (options.singleObject) {
      handled = 1;
      break;
    }

    ++handled;
    const int percent = progressPercent(handled, total);
    // The same text again would change nothing on the screen; only the
    // cursor goes where writing it would have left it, so that the next
    // " Exit " lands after the percentage, not further along the row.
    const std::string text = percentText(percent);
    const int column = columnThatFits(kPercentColumn, static_cast<int>(text.size()), screen.columns());
    if (percent != lastShown) {
      screen.writeAt(column, kProgressRow, text);
      screen.progress(percent);
      lastShown = percent;
    } else {
      screen.moveTo(column + static_cast<int>(text.size()), kProgressRow);
    }
    status = objects.getNext();
    state.objectNumber = currentObjectNumber(objects);
    if (stop(screen)) {
      if (status == kOk) {
        // Objects were left: say what stopped the walk.
        result.signal = stopSignal();
        result.end = result.signal != 0 ? WalkEnd::signal : WalkEnd::escape;
      }
      status = -1;
    }
  }

  if (!options.singleObject) {
    screen.writeAt(kProgressTextColumn, kProgressRow, std::string(kProgressEraseWidth, ' '));
  }
  // A failure that stopped the policy ends the walk at the next call, which
  // comes back with the failing status.
  if (objects.errorPolicy().stopped()) result.end = WalkEnd::failure;
  result.walked = handled;
  result.total = options.singleObject ? 1 : total;
  result.counts = state.counts;
  return result;
}

}  // namespace planets
