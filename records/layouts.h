// Record layouts shared with the host application: the input records the
// program reads and the two result records it writes. Each type owns its
// bytes; fields are read and written little-endian at fixed offsets.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/bytes.h"
#include "records/packed.h"

namespace planets {

// BodyCode: high byte the kind (1 Sun/Moon/planets/lunar points, 2 house
// cusps, 5 fixed stars), low byte the number within the kind.
using BodyCode = std::uint16_t;
constexpr int bodyKind(BodyCode code) { return code >> 8; }
inline constexpr int kKindBodies = 1;  // Sun, Moon, planets, lunar points
inline constexpr int kKindHouses = 2;  // house cusps and the Vertex
inline constexpr int kKindStars = 5;   // fixed stars
constexpr int bodyNumber(BodyCode code) { return code & 0xFF; }
constexpr BodyCode makeBodyCode(int kind, int number) {
  return static_cast<BodyCode>(((kind & 0xFF) << 8) | (number & 0xFF));
}

namespace detail {
template <std::size_t N>
struct ByteRecord {
  static constexpr std::size_t kSize = N;
  std::array<std::uint8_t, N> bytes{};

  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  // Copies a record as the engine returned it: a longer one is cut to the
  // buffer, a shorter one leaves the rest zero.
  void assign(const std::uint8_t* src, std::size_t length) {
    bytes.fill(0);
    std::memcpy(bytes.data(), src, std::min(length, N));
  }
  void clear() { bytes.fill(0); }

 protected:
  template <class P>
  P packedAt(std::size_t off) const {
    P p;
    std::memcpy(p.bytes.data(), bytes.data() + off, 4);
    return p;
  }
  template <class P>
  void setPackedAt(std::size_t off, const P& p) {
    std::memcpy(bytes.data() + off, p.bytes.data(), 4);
  }
};
}  // namespace detail

// Date, time and place a stored result was computed from. Longitude comes
// before latitude here, unlike in the event and town records.
struct PlaceTimeSnapshot : detail::ByteRecord<16> {
  PackedDate eventDate() const { return packedAt<PackedDate>(0); }
  PackedTime eventTime() const { return packedAt<PackedTime>(4); }
  PackedAngle longitude() const { return packedAt<PackedAngle>(8); }
  PackedAngle latitude() const { return packedAt<PackedAngle>(12); }
  void setEventDate(PackedDate v) { setPackedAt(0, v); }
  void setEventTime(PackedTime v) { setPackedAt(4, v); }
  void setLongitude(PackedAngle v) { setPackedAt(8, v); }
  void setLatitude(PackedAngle v) { setPackedAt(12, v); }
};

// EVENTS.BTV record, 96 bytes. Only these fields are read by position.
struct EventRecord : detail::ByteRecord<96> {
  std::int32_t eventId() const { return loadI32(data() + 0); }
  PackedDate eventDate() const { return packedAt<PackedDate>(8); }
  PackedTime eventTime() const { return packedAt<PackedTime>(12); }
  std::uint16_t townNumber() const { return loadU16(data() + 18); }
  PackedAngle latitude() const { return packedAt<PackedAngle>(36); }
  PackedAngle longitude() const { return packedAt<PackedAngle>(40); }
  void setEventId(std::int32_t v) { storeI32(data() + 0, v); }
  void setEventDate(PackedDate v) { setPackedAt(8, v); }
  void setEventTime(PackedTime v) { setPackedAt(12, v); }
  void setTownNumber(std::uint16_t v) { storeU16(data() + 18, v); }
  void setLatitude(PackedAngle v) { setPackedAt(36, v); }
  void setLongitude(PackedAngle v) { setPackedAt(40, v); }
};

// TOWNS.DSC record, 57 bytes; key 0 is the town number.
struct TownRecord : detail::ByteRecord<57> {
  PackedAngle latitude() const { return packedAt<PackedAngle>(48); }
  PackedAngle longitude() const { return packedAt<PackedAngle>(52); }
  void setLatitude(PackedAngle v) { setPackedAt(48, v); }
  void setLongitude(PackedAngle v) { setPackedAt(52, v); }
};

// OBJECTS.BTV: the program reads only the object number in the first 4 bytes.
inline std::int32_t objectNumberOf(const std::uint8_t* record) { return loadI32(record); }

// PLANETS.TMP record, 44 bytes.
struct PositionRecord : detail::ByteRecord<44> {
  std::int32_t objectNumber() const { return loadI32(data() + 0); }
  std::int32_t eventId() const { return loadI32(data() + 4); }
  std::uint16_t eventNumber() const { return loadU16(data() + 8); }
  BodyCode bodyCode() const { return loadU16(data() + 10); }
  PlaceTimeSnapshot snapshot() const {
    PlaceTimeSnapshot s;
    std::memcpy(s.data(), data() + 12, 16);
    return s;
  }
  PackedAngle geoLongitude() const { return packedAt<PackedAngle>(28); }
  PackedAngle geoLatitude() const { return packedAt<PackedAngle>(32); }
  PackedAngle helioLongitude() const { return packedAt<PackedAngle>(36); }
  PackedAngle helioLatitude() const { return packedAt<PackedAngle>(40); }

  void setObjectNumber(std::int32_t v) { storeI32(data() + 0, v); }
  void setEventId(std::int32_t v) { storeI32(data() + 4, v); }
  void setEventNumber(std::uint16_t v) { storeU16(data() + 8, v); }
  void setBodyCode(BodyCode v) { storeU16(data() + 10, v); }
  void setSnapshot(const PlaceTimeSnapshot& s) { std::memcpy(data() + 12, s.data(), 16); }
  void setGeoLongitude(PackedAngle v) { setPackedAt(28, v); }
  void setGeoLatitude(PackedAngle v) { setPackedAt(32, v); }
  void setHelioLongitude(PackedAngle v) { setPackedAt(36, v); }
  void setHelioLatitude(PackedAngle v) { setPackedAt(40, v); }
};

// ASPECTS.TMP record, 60 bytes.
struct AspectRecord : detail::ByteRecord<60> {
  std::int32_t objectNumber() const { return loadI32(data() + 0); }
  std::int32_t eventId1() const { return loadI32(data() + 4); }
  std::int32_t eventId2() const { return loadI32(data() + 8); }
  std::uint16_t eventNumber1() const { return loadU16(data() + 12); }
  std::uint16_t eventNumber2() const { return loadU16(data() + 14); }
  BodyCode bodyCode1() const { return loadU16(data() + 16); }
  BodyCode bodyCode2() const { return loadU16(data() + 18); }
  PlaceTimeSnapshot snapshot1() const { return snapshotAt(20); }
  PlaceTimeSnapshot snapshot2() const { return snapshotAt(36); }
  PackedAngle geoAspect() const { return packedAt<PackedAngle>(52); }
  PackedAngle helioAspect() const { return packedAt<PackedAngle>(56); }

  void setObjectNumber(std::int32_t v) { storeI32(data() + 0, v); }
  void setEventId1(std::int32_t v) { storeI32(data() + 4, v); }
  void setEventId2(std::int32_t v) { storeI32(data() + 8, v); }
  void setEventNumber1(std::uint16_t v) { storeU16(data() + 12, v); }
  void setEventNumber2(std::uint16_t v) { storeU16(data() + 14, v); }
  void setBodyCode1(BodyCode v) { storeU16(data() + 16, v); }
  void setBodyCode2(BodyCode v) { storeU16(data() + 18, v); }
  void setSnapshot1(const PlaceTimeSnapshot& s) { std::memcpy(data() + 20, s.data(), 16); }
  void setSnapshot2(const PlaceTimeSnapshot& s) { std::memcpy(data() + 36, s.data(), 16); }
  void setGeoAspect(PackedAngle v) { setPackedAt(52, v); }
  void setHelioAspect(PackedAngle v) { setPackedAt(56, v); }

 private:
  PlaceTimeSnapshot snapshotAt(std::size_t off) const {
    PlaceTimeSnapshot s;
    std::memcpy(s.data(), data() + off, 16);
    return s;
  }
};

}  // namespace planets
