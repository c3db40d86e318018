/*
 * Checks names and keeps them in a record file under the object's number. A null file_ stands for
 * a missing file, and find, put and close each handle it. Both find and put look the object up by
 * an exact match on key 0; in put that lookup also decides between insert, update and delete. Text
 * should pass nameProblem before it reaches put, which does not check it, while find checks what
 * it reads. A caller that wants to hear of a failing close calls close(), since the destructor
 * drops the status.
 */
#include "tools/object_names.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tools/import/input_layouts.h"

namespace planets::tools {

namespace {

constexpr std::size_t kLengthOffset = 4;
constexpr std::size_t kNameOffset = 6;

// Four digits up to U+FFFF and six above it, leading zeros kept: 0x7F starts at shift 12 and gives
// U+007F.
std::string hex(std::uint32_t cp) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) s.push_back(kDigits[(cp >> shift) & 0xF]);
  return "U+" + s;
}

}  // namespace

std::string nameProblem(std::string_view text) {
  std::size_t codePoints = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b = byte(i);
    std::size_t n = 1;
    std::uint32_t cp = b;
    // The lead byte sets the sequence length and gives its low bits to the code point. C0 and C1
    // could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      cp = b & 0x07u;
    } else if (b >= 0x80) {
      return "is not UTF-8 (byte " + std::to_string(i + 1) + ")";
    }
    // Keeps the loop below from reading past the end of the text.
    if (i + n > text.size()) return "is not UTF-8 (cut off at its end)";
    for (std::size_t k = 1; k < n; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return "is not UTF-8 (byte " + std::to_string(i + k + 1) + ")";
      // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
      cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Some sequences have the right shape but a forbidden value: E0 80 80 is an overlong zero, and
    // ED A0 80 is the surrogate U+D800. Two-byte forms need no such test, as C2 80 already gives
    // 0x80.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return "is not UTF-8 (byte " + std::to_string(i + 1) + ")";
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return "holds the control character " + hex(cp);
    ++codePoints;
    i += n;
  }
  // Counted in code points, not bytes, and judged last, so malformed text is reported as such
  // however long it is.
  if (codePoints > kNameMaxCodePoints) {
    return "has " + std::to_string(codePoints) + " characters, at most " + std::to_string(kNameMaxCodePoints) +
           " are kept";
  }
  return {};
}

ObjectNames::ObjectNames(Base& base, bool create) : path_(base.pathOf(kNamesFileName)) {
  auto file = std::make_unique<RecordFile>(path_, base.engine().manager(), base.policy());
  if (file->open() != kOk) {
    // Only a missing file may be created or treated as empty; another status fails even when
    // `create` is false.
    if (file->lastStatus() != kNoSuchFile) {
      fail(path_ + ": cannot be opened, " + describeStatus(file->lastStatus()));
    }
    if (!create) return;
    // The key has to be described before create. Positions count from 1, so these four bytes are
    // the object number at offset 0.
    file->addKeySegment(1, 4, kKeyExtendedType, kTypeInteger);
    if (file->create(0, kNameRecordLength, kInputPageSize) != kOk) {
      fail(path_ + ": cannot be created, " + describeStatus(file->lastStatus()));
    }
    openOrFail(*file);
  }
  // Guards the fixed offsets and the use of key 0 in find and put against a file of another
  // layout.
  if (file->recordLength() != kNameRecordLength || file->keyCount() < 1) {
    fail(path_ + ": records of " + std::to_string(file->recordLength()) +
         " bytes, not the object names planets-db writes (see docs/record-files.md)");
  }
  // Handed over last, so file_ is set only for a file that opened and has the expected layout.
  file_ = std::move(file);
}

ObjectNames::~ObjectNames() {
  if (file_ && file_->isOpen()) file_->close();
}

std::optional<std::string> ObjectNames::find(std::int32_t object) {
  if (!file_) return std::nullopt;
  std::uint8_t key[4];
  storeI32(key, object);
  file_->setKey(0);
  file_->makeKey(key);
  const std::int16_t status = file_->getEqual();
  if (status == kNoSuchKey) return std::nullopt;
  if (status != kOk) fail(path_ + ": lookup failed, " + describeStatus(status));
  // A record another program wrote is read within its own bounds; a name
  // that is not one planets-db would store is not shown.
  const std::uint8_t* r = file_->recordBuffer();
  if (file_->dataLength() < kNameOffset) return std::nullopt;
  const std::size_t length = loadU16(r + kLengthOffset);
  // The stored length is checked against the data really read: a length of 10 needs at least 16
  // bytes.
  if (length == 0 || length > kNameMaxBytes || kNameOffset + length > file_->dataLength()) return std::nullopt;
  std::string name(reinterpret_cast<const char*>(r + kNameOffset), length);
  if (!nameProblem(name).empty()) return std::nullopt;
  return name;
}

std::int16_t ObjectNames::put(std::int32_t object, std::string_view name, bool& changed) {
  changed = false;
  if (!file_) return name.empty() ? kOk : kNoSuchFile;
  std::uint8_t key[4];
  storeI32(key, object);
  file_->setKey(0);
  file_->makeKey(key);
  // Besides telling whether the object has a name, a match makes its record current for the delete
  // or update below and loads it for the comparison.
  const std::int16_t found = file_->getEqual();
  if (found != kOk && found != kNoSuchKey) return found;
  if (name.empty()) {
    if (found == kNoSuchKey) return kOk;
    changed = true;
    return file_->deleteRecord();
  }
  // Zero-filled so that the same name always gives the same 806 bytes, which the comparison below
  // relies on.
  std::vector<std::uint8_t> bytes(kNameRecordLength, 0);
  storeI32(bytes.data(), object);
  // A name that passed nameProblem is never cut here: 200 code points of at most 4 bytes make 800.
  const std::size_t length = std::min(name.size(), kNameMaxBytes);
  storeU16(bytes.data() + kLengthOffset, static_cast<std::uint16_t>(length));
  std::memcpy(bytes.data() + kNameOffset, name.data(), length);
  // An unchanged name costs no write, and `changed` stays false.
  if (found == kOk && file_->dataLength() == bytes.size() &&
      std::memcmp(file_->recordBuffer(), bytes.data(), bytes.size()) == 0) {
    return kOk;
  }
  changed = true;
  std::memcpy(file_->recordBuffer(), bytes.data(), bytes.size());
  file_->setDataLength(kNameRecordLength);
  return found == kOk ? file_->update() : file_->insert();
}

void ObjectNames::close() {
  if (file_) closeOrFail(*file_);
}

}  // namespace planets::tools
