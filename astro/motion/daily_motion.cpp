// Daily motion by differences of the body's own longitudes.
#include "astro/motion/daily_motion.h"

#include <cmath>

#include "astro/bodies/pluto.h"
#include "astro/modern/modern_bodies.h"
#include "astro/time/day_number.h"
#include "records/packed.h"

namespace planets {
namespace {

// Day number of the slow point's change of rate: 84 Julian years after the
// epoch, 1984 January 1.5.
constexpr double kSlowPointSwitch = 84.0 * 365.25;

// Which piece of its computation a body is in at day number d; bodies
// without a switch are always in piece 0.
int pieceAt(BodyIndex body, double d) {
  switch (body) {
    case BodyIndex::Pluto: {
      const double jd = d + kJulianDayOfEpoch;
      if (jd < kPlutoSeriesFirstJulianDay) return 0;
      return jd <= kPlutoSeriesLastJulianDay ? 1 : 2;
    }
    case BodyIndex::SlowPoint:
      return d / 365.25 < 84.0 ? 0 : 1;
    default:
      return 0;
  }
}

// The longitude d2 - d1 days later, as a day of the month the dispatcher
// takes: the day moved by the offset, corrected once when the move crosses
// the change of calendar, so that the day number moves by the offset.
// Returns false if no such day of the month exists (it never happens for
// offsets below ten days).
bool shiftedDay(int month, double day, int year, double offset, double& shifted) {
  const double d = dayNumber(month, day, year);
  shifted = day + offset;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const double error = dayNumber(month, shifted, year) - (d + offset);
    if (std::fabs(error) < 1e-6) return true;
    shifted -= error;
  }
  return false;
}

// (a - b) reduced to (-180, 180].
double longitudeDifference(double a, double b) {
  double x = std::fmod(a - b, 360.0);
  if (x > 180.0) x -= 360.0;
  if (x <= -180.0) x += 360.0;
  return x;
}

}  // namespace

std::optional<double> classicalLongitudeSpeed(double day, int month, int year, BodyIndex body) {
  if (static_cast<int>(body) < 0 || static_cast<int>(body) >= kBodyIndexCount) return std::nullopt;
  const double h = kDailyMotionStep;
  const double d = dayNumber(month, day, year);
  const int piece = pieceAt(body, d);
  auto longitudeAt = [&](double offset, double& out) {
    double shifted = 0.0;
    if (!shiftedDay(month, day, year, offset, shifted)) return false;
    out = bodyPosition(shifted, month, year, body).geoLongitude;
    return std::isfinite(out);
  };
  double speed = 0.0;
  const bool before = pieceAt(body, d - h) == piece;
  const bool after = pieceAt(body, d + h) == piece;
  if (before && after) {
    double minus = 0.0;
    double plus = 0.0;
    if (!longitudeAt(-h, minus) || !longitudeAt(h, plus)) return std::nullopt;
    speed = longitudeDifference(plus, minus) / (2.0 * h);
  } else {
    // One-sided, second order: (3 L(0) - 4 L(s h) + L(2 s h)) / (2 s h)
    // written with differences so that 0/360 does not matter.
    const double s = after ? 1.0 : -1.0;
    double l0 = 0.0;
    double l1 = 0.0;
    double l2 = 0.0;
    if (!longitudeAt(0.0, l0) || !longitudeAt(s * h, l1) || !longitudeAt(2.0 * s * h, l2)) return std::nullopt;
    speed = (4.0 * longitudeDifference(l1, l0) - longitudeDifference(l2, l0)) / (2.0 * s * h);
  }
  if (!std::isfinite(speed)) return std::nullopt;
  return speed;
}

std::optional<double> modernLongitudeSpeed(double jdTT, BodyIndex body) {
  if (body == BodyIndex::SevenYearPoint) return 51.4309 / 365.25;
  if (body == BodyIndex::SlowPoint) return ((jdTT - kJulianDayOfEpoch) / 365.25 < 84.0 ? 0.46 : 0.49) / 365.25;
  if (!modern::computes(body) || !std::isfinite(jdTT)) return std::nullopt;
  const double h = kDailyMotionStep;
  const BodyPosition minus = modern::bodyPosition(jdTT - h, body);
  const BodyPosition plus = modern::bodyPosition(jdTT + h, body);
  // All zeros is the dispatcher's "outside the span it covers".
  auto none = [](const BodyPosition& p) {
    return p.geoLongitude == 0.0 && p.geoLatitude == 0.0 && p.geoDistance == 0.0 && p.helioLongitude == 0.0 &&
           p.helioLatitude == 0.0 && p.helioDistance == 0.0;
  };
  if (none(minus) || none(plus)) return std::nullopt;
  const double speed = longitudeDifference(plus.geoLongitude, minus.geoLongitude) / (2.0 * h);
  if (!std::isfinite(speed)) return std::nullopt;
  return speed;
}

std::optional<double> classicalLongitudeSpeed(const PositionRecord& record) {
  if (bodyKind(record.bodyCode()) != 1) return std::nullopt;
  const std::optional<BodyIndex> body = bodyIndexOfNumber(bodyNumber(record.bodyCode()));
  if (!body) return std::nullopt;
  const PlaceTimeSnapshot snapshot = record.snapshot();
  const PackedDate date = snapshot.eventDate();
  const double day = date.day() + packedTimeToHours(snapshot.eventTime()) / 24.0;
  return classicalLongitudeSpeed(day, date.month(), date.year(), *body);
}

}  // namespace planets
