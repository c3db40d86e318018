#include "astro/houses/houses.h"

#include <cmath>

#include "astro/angles/angles.h"
#include "astro/houses/house_math.h"
#include "astro/houses/house_systems.h"
#include "astro/time/day_number.h"
#include "records/packed.h"

namespace planets {

using namespace houses_detail;

namespace {

bool allZero(const std::array<std::uint8_t, 4>& bytes) {
  return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
}

// One-argument arctangent of num / den with the two half-turn corrections:
// the quadrant comes from the sign of the arctangent and of num, so a zero
// numerator gives 0 whatever the sign of den. Result in [0, 2 pi).
double quadrantArcTan(double num, double den) {
  double x = std::atan(num / den);
  if (x < 0.0) x += kPi;
  if (num < 0.0) x += kPi;
  return x;
}

// The modern method's cusps beyond the polar circles. The systems that carry
// the division of a great circle onto the ecliptic (0, 1, 3) gave cusp 1 on
// the setting side when `turned`: every cusp goes half a turn, the
// Midheaven with cusp 10, which keeps the houses in their order. The
// systems built on the Ascendant (5, 8) took the rising point already.
// Placidus and Koch divide semi-arcs, which points of the ecliptic that
// neither rise nor set do not have: beyond the polar circles only the
// cusps on the horizon and the meridian stand.
void risingConvention(int system, double phi, bool turned, const Obliquity& e, CuspTable& cusps) {
  const bool polar = std::fabs(phi) >= kHalfPi - e.radians;
  if (turned && (system == kRegiomontanus || system == kCampanus || system == kTopocentric)) {
    for (int i = 1; i <= 12; ++i) {
      if (cusps.computable[i]) cusps.slot[i] = reduceModulo(cusps.slot[i] + 180.0, 360.0);
    }
    cusps.mc = reduceModulo(cusps.mc + 180.0, 360.0);
  }
  if (polar && (system == kPlacidus || system == kKoch)) {
    for (int i = 1; i <= 12; ++i) storeSlot(cusps, i, NAN);
    storeSlot(cusps, 1, cusps.asc);
    storeSlot(cusps, 7, reduceModulo(cusps.asc + 180.0, 360.0));
    storeSlot(cusps, 10, cusps.mc);
    storeSlot(cusps, 4, reduceModulo(cusps.mc + 180.0, 360.0));
  }
}

}  // namespace

Obliquity classicalObliquity() { return fixedObliquity(); }

Obliquity obliquityOf(double radians) {
  return {radians, std::sin(radians), std::cos(radians), tangent(radians)};
}

bool housesComputable(const PositionRecord& record) {
  const PlaceTimeSnapshot s = record.snapshot();
  // A time of exactly midnight is indistinguishable from a missing time.
  if (allZero(s.eventTime().bytes)) return false;
  // Decoding also catches the sign-only zero and any other byte pattern that
  // comes out as 0 degrees: a zero latitude would reach tan 0 in the Vertex.
  return packedAngleToDegrees(s.longitude()) != 0.0 &&
         packedAngleToDegrees(s.latitude()) != 0.0;
}

bool fillHouseRecord(PositionRecord& record, int houseSystem, CuspTable& cusps) {
  int k = bodyNumber(record.bodyCode());
  if (k == 13) k = 0;  // body number 13 names the Vertex, slot 0
  if (k > 13 || !housesComputable(record)) return false;

  const PlaceTimeSnapshot s = record.snapshot();
  const PackedDate date = s.eventDate();
  const double day = date.day() + packedTimeToHours(s.eventTime()) / 24.0;
  houseCusps(day, date.month(), date.year(), packedAngleToDegrees(s.longitude()),
             packedAngleToDegrees(s.latitude()), houseSystem, cusps);
  if (!cusps.computable[k]) return false;

  const PackedAngle cusp = longitudeToPackedAngle(cusps.slot[k]);
  record.setGeoLongitude(cusp);
  record.setHelioLongitude(cusp);
  record.setGeoLatitude(PackedAngle{});
  record.setHelioLatitude(PackedAngle{});
  return true;
}

HouseFrame houseFrame(double day, int month, int year, double placeLongitude) {
  HouseFrame f;
  // Day number at 0h UT of the date.
  const double d0 = dayNumber(month, day, year) - fracPart(day);
  f.t = d0 / 36525.0;
  const double ut = reduceModulo(day, 1.0) * 24.0;
  f.gst0 = reduceModulo(0.00002581 * f.t * f.t + (2400.051262 * f.t + 6.6460656), 24.0);
  // GST0 is negative before 1900 and a western longitude can make the sum
  // negative: the reduction keeps the sign, so the period is added once.
  f.lst = reduceModulo(ut * 1.002737909 + (placeLongitude / 15.0 + f.gst0), 24.0);
  if (f.lst < 0.0) f.lst += 24.0;
  // A sum a hair below 0 rounds to exactly 24 after the addition; the
  // meridian's half-circle test needs RAMC below 2 pi.
  if (f.lst >= 24.0) f.lst = 0.0;
  f.ramc = f.lst * 15.0 * kRadiansPerDegree;
  return f;
}

void houseCusps(double day, int month, int year, double placeLongitude,
                double placeLatitude, int system, CuspTable& cusps) {
  const HouseFrame f = houseFrame(day, month, year, placeLongitude);
  houseCuspsAt(f.ramc, placeLatitude, fixedObliquity(), CuspConvention::classical, system, cusps);
}

void houseCuspsAt(double ramc, double placeLatitude, const Obliquity& e, CuspConvention convention, int system,
                  CuspTable& cusps) {
  cusps.mc = midheavenLongitude(ramc, e);
  const double phi = placeLatitude * kRadiansPerDegree;
  cusps.asc = ascendantLongitude(ramc, phi, e);
  // Beyond the polar circles the formula's point can be the setting one;
  // the rising point is its opposite.
  const bool modern = convention == CuspConvention::modern;
  const bool turned = modern && !eastOfMeridian(cusps.asc, ramc, e);
  if (turned) cusps.asc = reduceModulo(cusps.asc + 180.0, 360.0);
  if (phi == 0.0) {
    storeSlot(cusps, 0, NAN);
  } else {
    storeSlot(cusps, 0, vertexLongitude(ramc, phi, e));
  }

  switch (system) {
    case kRegiomontanus: regiomontanusCusps(ramc, phi, cusps, e); break;
    case kCampanus: campanusCusps(ramc, phi, cusps, e, modern ? 0.0 : kCampanusHorizonOffset); break;
    case kPlacidus: placidusCusps(ramc, phi, cusps.mc, cusps.asc, cusps, e, modern); break;
    case kTopocentric: topocentricCusps(ramc, phi, cusps.mc, cusps, e); break;
    case kKoch: kochCusps(ramc, phi, cusps, e); break;
    case kEqualFromAscendant: equalAscendantCusps(cusps.asc, cusps); break;
    case kEqualFromMidheaven: equalMidheavenCusps(cusps.mc, cusps); break;
    case kMeridian: meridianCusps(ramc, cusps, e); break;
    case kPorphyry: porphyryCusps(cusps.asc, cusps.mc, cusps); break;
    case kMorinus: morinusCusps(ramc, cusps, e); break;
    case kZeroAries: zeroAriesCusps(cusps); break;
    default:
      // No system: the cusps of an earlier event must not pass for this one's.
      for (int i = 1; i <= 12; ++i) storeSlot(cusps, i, NAN);
      break;
  }
  if (modern) risingConvention(system, phi, turned, e, cusps);
}

double midheavenLongitude(double ramc, const Obliquity& e) {
  double x = std::atan(tangent(ramc) / e.cosine);
  if (x < 0.0) x += kPi;
  if (ramc > kPi) x += kPi;
  return reduceModulo(x / kRadiansPerDegree, 360.0);
}

double ascendantLongitude(double ramc, double phi, const Obliquity& e) {
  const double den = -std::sin(ramc) * e.cosine - tangent(phi) * e.sine;
  return reduceModulo(quadrantArcTan(std::cos(ramc), den) / kRadiansPerDegree, 360.0);
}

double vertexLongitude(double ramc, double phi, const Obliquity& e) {
  // The formula is the Ascendant at the co-latitude, turned by a half turn:
  // an intersection of the prime vertical with the ecliptic. Which of the two
  // it yields follows from the sign of cos RAMC, and that picks the western
  // one only while the co-latitude lies inside the polar circle, that is for
  // |phi| above the obliquity. In the tropics it can give the eastern point,
  // the anti-Vertex, so the side is checked and the other intersection taken
  // when needed.
  const double den = -std::sin(ramc) * e.cosine + e.sine / tangent(phi);
  const double x = quadrantArcTan(std::cos(ramc), den);
  const double vertex = reduceModulo(x / kRadiansPerDegree + 180.0, 360.0);
  if (!eastOfMeridian(vertex, ramc, e)) return vertex;
  return reduceModulo(x / kRadiansPerDegree, 360.0);
}

bool eastOfMeridian(double lambda, double ramc, const Obliquity& e) {
  // East-west component of the point in the horizon, cos(dec) sin(hour
  // angle), from its longitude with zero latitude: positive means west of
  // the meridian. Zero (on the meridian) counts as west.
  const double l = lambda * kRadiansPerDegree;
  const double west = std::sin(ramc) * std::cos(l) - std::cos(ramc) * e.cosine * std::sin(l);
  return west < 0.0;
}

double cuspLongitude(double r, double t, const Obliquity& e) {
  return quadrantArcTan(std::sin(r), std::cos(r) * e.cosine - t * e.sine);
}

}  // namespace planets
