// The computation method of a base, and the record adapters that compute by
// it. A base computes its bodies and houses by one of two methods:
//   classical: the series and formulas of astro/bodies and astro/houses as
//     a host's base has always had them: the theories evaluated at the
//     event's time with no Delta T, the obliquity fixed at 23.45 degrees,
//     the mean sidereal time, an event without a time at 0h UT;
//   modern: the planetary and lunar theories of astro/modern at the
//     event's Universal Time plus Delta T (astro/time/delta_t.h), the houses
//     from the apparent sidereal time and the true obliquity of the date
//     (IAU 2006/2000A precession-nutation), cusp 1 always the rising point,
//     and an event without a time at local noon of its place.
// In the modern method the bodies are those astro/modern computes (the Sun
// to Pluto, the mean and the osculating lunar points, body numbers 1 to 17);
// the two uniformly moving points keep their formulas.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "astro/bodies/body_position.h"
#include "astro/houses/houses.h"
#include "records/layouts.h"
#include "records/method.h"

namespace planets {


// Universal Time, hours, at which a method computes the bodies of an event
// from its snapshot: the stored time, or for an event without one (the four
// zero bytes) 0h in the classical method and local mean noon of the place in
// the modern one, 12 h - longitude / 15 h (east positive), which stays
// within the same date.
double bodyHoursUt(const PlaceTimeSnapshot& snapshot, Method method);

// Body position of a body index at a calendar date (day = day of month +
// UT hours / 24, as bodyPosition takes it) by a method. NaN in every field
// where the modern theories have no position (outside the span they cover);
// the record adapter then stores nothing.
BodyPosition bodyPositionBy(Method method, double day, int month, int year, BodyIndex body);

// fillPlanetRecord by a method: the same fields, the same refusals; the
// modern method also has body numbers 16 and 17 (modernBodyIndexOfNumber).
bool fillPlanetRecordBy(Method method, PositionRecord& record);

// fillStarRecord by a method: the same fields, the same refusals; the
// modern method's star of date (astro/modern/modern_stars.h) at the instant
// bodyHoursUt gives, TT = UT + Delta T.
bool fillStarRecordBy(Method method, PositionRecord& record);

// The longitude speed (degrees a day) of a positions record of body kind 1
// by a method: classicalLongitudeSpeed, or in the modern method the modern
// speed at the instant its position is for (bodyHoursUt, TT = UT + Delta T);
// nullopt where the method stores no position or has no speed.
std::optional<double> longitudeSpeedBy(Method method, const PositionRecord& record);

// Whether a method computes a positions record far more slowly than most:
// in the modern method a body or a star at an event outside the years its
// tables serve (1000 to 3000, taken a year wider either side so that none
// is missed), from the full series at about a hundred times the cost. A
// guess from the event's year, for the order work is shared out in; the
// result never depends on it.
bool slowToCompute(Method method, const PositionRecord& record);

// fillHouseRecord by a method: the same fields, the same refusals.
bool fillHouseRecordBy(Method method, PositionRecord& record, int houseSystem, CuspTable& cusps);

// The modern method's frame for the houses at a Julian Day of Universal
// Time: Greenwich apparent sidereal time and the true obliquity of the date,
// radians, at TT = UT + Delta T (Universal Time taken as UT1).
struct ApparentSky {
  double siderealTime;
  double trueObliquity;
};
ApparentSky apparentSky(double julianDayUt);

// The modern method's cusps for one event (the counterpart of houseCusps):
// day = day of month + UT hours / 24, longitude east positive, degrees.
void modernHouseCusps(double day, int month, int year, double placeLongitude, double placeLatitude,
                      int system, CuspTable& cusps);

}  // namespace planets
