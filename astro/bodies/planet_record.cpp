// Record adapter of the ephemeris.
#include "astro/bodies/planet_record.h"

#include <cmath>

#include "astro/bodies/body_position.h"
#include "records/packed.h"

namespace planets {

bool fillPlanetRecord(PositionRecord& record) {
  const std::optional<BodyIndex> body = bodyIndexOfNumber(bodyNumber(record.bodyCode()));
  if (!body) return false;

  const PlaceTimeSnapshot snapshot = record.snapshot();
  const PackedDate date = snapshot.eventDate();
  // The time of day is Universal Time folded into the day of the month.
  const double day = date.day() + packedTimeToHours(snapshot.eventTime()) / 24.0;
  const BodyPosition p = bodyPosition(day, date.month(), date.year(), *body);

  // A date the host never writes (a day or month far out of range) still
  // yields finite values; should a computation ever fail, nothing is stored.
  if (!std::isfinite(p.geoLongitude) || !std::isfinite(p.geoLatitude) ||
      !std::isfinite(p.helioLongitude) || !std::isfinite(p.helioLatitude)) {
    return false;
  }
  record.setGeoLongitude(longitudeToPackedAngle(p.geoLongitude));
  record.setGeoLatitude(degreesToPackedAngle(p.geoLatitude));
  record.setHelioLongitude(longitudeToPackedAngle(p.helioLongitude));
  record.setHelioLatitude(degreesToPackedAngle(p.helioLatitude));
  return true;
}

}  // namespace planets
