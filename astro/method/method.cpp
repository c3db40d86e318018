#include "astro/method/method.h"

#include <erfa.h>
#include <erfam.h>

#include <cmath>

#include "astro/angles/angles.h"
#include "astro/bodies/planet_record.h"
#include "astro/motion/daily_motion.h"
#include "astro/modern/modern_bodies.h"
#include "astro/modern/modern_stars.h"
#include "astro/stars/fixed_stars.h"
#include "astro/time/day_number.h"
#include "astro/time/delta_t.h"
#include "records/packed.h"

namespace planets {

namespace {

bool noTime(const PlaceTimeSnapshot& s) {
  const auto& b = s.eventTime().bytes;
  return b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
}

// Julian Day split for ERFA: the Modified Julian Day epoch and the rest,
// which keeps the fraction of the day to the full precision of a double.
constexpr double kMjdEpoch = 2400000.5;

double julianDayOf(double day, int month, int year) { return dayNumber(month, day, year) + kJulianDayOfEpoch; }

}  // namespace

double bodyHoursUt(const PlaceTimeSnapshot& snapshot, Method method) {
  if (method == Method::modern && noTime(snapshot)) {
    // Local mean noon: 12 h at the place is 12 h - longitude / 15 h at
    // Greenwich. |longitude| <= 180 keeps it inside the date.
    return 12.0 - packedAngleToDegrees(snapshot.longitude()) / 15.0;
  }
  return packedTimeToHours(snapshot.eventTime());
}

BodyPosition bodyPositionBy(Method method, double day, int month, int year, BodyIndex body) {
  if (method == Method::modern && modern::computes(body)) {
    const BodyPosition p = modern::bodyPosition(terrestrialTimeOf(julianDayOf(day, month, year)), body);
    // All zeros is the theories' answer outside the span they cover: no
    // position, rather than one at 0 degrees.
    if (p.geoLongitude == 0.0 && p.geoLatitude == 0.0 && p.geoDistance == 0.0 && p.helioLongitude == 0.0 &&
        p.helioLatitude == 0.0 && p.helioDistance == 0.0) {
      return {NAN, NAN, NAN, NAN, NAN, NAN};
    }
    return p;
  }
  // The classical method, and in the modern one the bodies its theories do
  // not cover (modern::computes): the two moving points, whose formulas are
  // the same in both methods.
  return bodyPosition(day, month, year, body);
}

bool fillPlanetRecordBy(Method method, PositionRecord& record) {
  if (method == Method::classical) return fillPlanetRecord(record);
  const std::optional<BodyIndex> body = modernBodyIndexOfNumber(bodyNumber(record.bodyCode()));
  if (!body) return false;
  const PlaceTimeSnapshot snapshot = record.snapshot();
  const PackedDate date = snapshot.eventDate();
  const double day = date.day() + bodyHoursUt(snapshot, method) / 24.0;
  const BodyPosition p = bodyPositionBy(method, day, date.month(), date.year(), *body);
  if (!std::isfinite(p.geoLongitude) || !std::isfinite(p.geoLatitude) || !std::isfinite(p.helioLongitude) ||
      !std::isfinite(p.helioLatitude)) {
    return false;
  }
  record.setGeoLongitude(longitudeToPackedAngle(p.geoLongitude));
  record.setGeoLatitude(degreesToPackedAngle(p.geoLatitude));
  record.setHelioLongitude(longitudeToPackedAngle(p.helioLongitude));
  record.setHelioLatitude(degreesToPackedAngle(p.helioLatitude));
  return true;
}

bool fillStarRecordBy(Method method, PositionRecord& record) {
  if (method == Method::classical) return fillStarRecord(record);
  const PlaceTimeSnapshot snapshot = record.snapshot();
  const PackedDate date = snapshot.eventDate();
  const double day = date.day() + bodyHoursUt(snapshot, method) / 24.0;
  const std::optional<double> lambda = modern::starLongitude(
      terrestrialTimeOf(julianDayOf(day, date.month(), date.year())), bodyNumber(record.bodyCode()));
  if (!lambda) return false;
  const PackedAngle longitude = longitudeToPackedAngle(*lambda);
  record.setGeoLongitude(longitude);
  record.setHelioLongitude(longitude);
  record.setGeoLatitude(PackedAngle{});
  record.setHelioLatitude(PackedAngle{});
  return true;
}

std::optional<double> longitudeSpeedBy(Method method, const PositionRecord& record) {
  if (method == Method::classical) return classicalLongitudeSpeed(record);
  if (bodyKind(record.bodyCode()) != kKindBodies) return std::nullopt;
  const std::optional<BodyIndex> body = modernBodyIndexOfNumber(bodyNumber(record.bodyCode()));
  if (!body) return std::nullopt;
  const PlaceTimeSnapshot snapshot = record.snapshot();
  const PackedDate date = snapshot.eventDate();
  const double day = date.day() + bodyHoursUt(snapshot, method) / 24.0;
  return modernLongitudeSpeed(terrestrialTimeOf(julianDayOf(day, date.month(), date.year())), *body);
}

bool slowToCompute(Method method, const PositionRecord& record) {
  if (method != Method::modern) return false;
  const int kind = bodyKind(record.bodyCode());
  if (kind != kKindBodies && kind != kKindStars) return false;
  const int year = record.snapshot().eventDate().year();
  return year <= 1000 || year >= 3000;
}

ApparentSky apparentSky(double julianDayUt) {
  const double tt = terrestrialTimeOf(julianDayUt) - kMjdEpoch;
  double dpsi = 0.0, deps = 0.0, epsa = 0.0;
  double rb[3][3], rp[3][3], rbp[3][3], rn[3][3], rbpn[3][3];
  // One evaluation of the IAU 2006/2000A precession-nutation gives the
  // mean obliquity, the nutation in obliquity and the matrix the equation
  // of the origins needs.
  eraPn06a(kMjdEpoch, tt, &dpsi, &deps, &epsa, rb, rp, rbp, rn, rbpn);
  double x = 0.0, y = 0.0;
  eraBpn2xy(rbpn, &x, &y);
  const double s = eraS06(kMjdEpoch, tt, x, y);
  const double gast = eraAnp(eraEra00(kMjdEpoch, julianDayUt - kMjdEpoch) - eraEors(rbpn, s));
  return {gast, epsa + deps};
}

void modernHouseCusps(double day, int month, int year, double placeLongitude, double placeLatitude,
                      int system, CuspTable& cusps) {
  const double jd = julianDayOf(day, month, year);
  if (!cusps.skyKnown || cusps.skyJulianDay != jd) {
    const ApparentSky sky = apparentSky(jd);
    cusps.skyKnown = true;
    cusps.skyJulianDay = jd;
    cusps.skySiderealTime = sky.siderealTime;
    cusps.skyObliquity = sky.trueObliquity;
  }
  double ramc = eraAnp(cusps.skySiderealTime + placeLongitude * ERFA_DD2R);
  // eraAnp can return 2 pi itself for a sum a hair below it.
  if (ramc >= ERFA_D2PI) ramc = 0.0;
  houseCuspsAt(ramc, placeLatitude, obliquityOf(cusps.skyObliquity), CuspConvention::modern, system, cusps);
}

bool fillHouseRecordBy(Method method, PositionRecord& record, int houseSystem, CuspTable& cusps) {
  if (method == Method::classical) return fillHouseRecord(record, houseSystem, cusps);
  int k = bodyNumber(record.bodyCode());
  if (k == 13) k = 0;  // body number 13 names the Vertex, slot 0
  if (k > 13 || !housesComputable(record)) return false;
  const PlaceTimeSnapshot s = record.snapshot();
  const PackedDate date = s.eventDate();
  const double day = date.day() + packedTimeToHours(s.eventTime()) / 24.0;
  modernHouseCusps(day, date.month(), date.year(), packedAngleToDegrees(s.longitude()),
                   packedAngleToDegrees(s.latitude()), houseSystem, cusps);
  if (!cusps.computable[k]) return false;
  const PackedAngle cusp = longitudeToPackedAngle(cusps.slot[k]);
  record.setGeoLongitude(cusp);
  record.setHelioLongitude(cusp);
  record.setGeoLatitude(PackedAngle{});
  record.setHelioLatitude(PackedAngle{});
  return true;
}

}  // namespace planets
