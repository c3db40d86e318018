// House cusps and the Vertex for one event, in the configured house system.
//
// Three layers: the record adapters (housesComputable, fillHouseRecord), the
// frame (sidereal time, RAMC, Midheaven, Ascendant, Vertex) with the dispatch
// on the house-system number (houseCusps), and the shared spherical formulas
// the eleven systems are built from (declared here, systems in
// astro/houses/house_systems.h).
//
// Angles at these interfaces are degrees; inside the formulas radians. The
// formulas take the obliquity of the ecliptic as a parameter: the classical
// method's is one fixed value for every date, 23.45 degrees (the default of
// every formula below), the modern method's the true obliquity of the date.
#pragma once

#include <array>

#include "records/layouts.h"

namespace planets {

// The last computation's result: slot 0 the Vertex, slots 1-12 the cusps of
// houses 1-12 (degrees, [0, 360)), with the Midheaven and Ascendant beside
// them. computable[i] is false when slot i has no value for the last event
// (its formula left its domain, or no valid house system ran); such a slot
// holds 0, never a NaN. The caller owns the table for the whole run; every
// houseCusps call rewrites all thirteen slots and both angles.
struct CuspTable {
  std::array<double, 13> slot{};
  std::array<bool, 13> computable{};
  double mc = 0.0;
  double asc = 0.0;
  // The modern method's frame of the last event it computed, kept so that
  // the thirteen cusps of one event compute it once: the Julian Day (UT)
  // it is for, the apparent sidereal time at Greenwich and the true
  // obliquity of the date (radians).
  bool skyKnown = false;
  double skyJulianDay = 0.0;
  double skySiderealTime = 0.0;
  double skyObliquity = 0.0;
};

// The obliquity of the ecliptic with the values the formulas take of it.
struct Obliquity {
  double radians;
  double sine;
  double cosine;
  double tangent;
};

// The classical fixed obliquity, 23.45 degrees.
Obliquity classicalObliquity();
// Any other obliquity, radians.
Obliquity obliquityOf(double radians);

// House-system numbers of the configuration setting.
enum HouseSystem : int {
  kRegiomontanus = 0,
  kCampanus = 1,
  kPlacidus = 2,
  kTopocentric = 3,
  kKoch = 4,
  kEqualFromAscendant = 5,
  kEqualFromMidheaven = 6,
  kMeridian = 7,
  kPorphyry = 8,
  kMorinus = 9,
  kZeroAries = 10,
};

// True when the snapshot's time, longitude and latitude are all present: the
// time is not the four zero bytes, and neither angle decodes to 0 (so a
// "minus zero" angle, a zero with only the sign bit set, is missing too; the
// Vertex divides by the tangent of the latitude).
bool housesComputable(const PositionRecord& record);

// Computes the frame and the cusps of houseSystem (0..10) into cusps and
// writes the requested cusp (body number 1-12, or 13/0 for the Vertex) into
// the record's angle fields: both longitudes the cusp, both latitudes zero.
// Returns false, leaving the angle fields untouched, when that cusp is not
// computable here (a record housesComputable refuses, a cusp whose formula
// leaves its domain, an invalid house system for cusps 1-12, a body number
// above 13).
bool fillHouseRecord(PositionRecord& record, int houseSystem, CuspTable& cusps);

// The time frame of one event.
struct HouseFrame {
  double t = 0.0;     // Julian centuries from 1900 January 0.5 to 0h UT of the date
  double gst0 = 0.0;  // sidereal time at Greenwich at 0h UT, hours (sign of T)
  double lst = 0.0;   // local sidereal time, hours, [0, 24)
  double ramc = 0.0;  // right ascension of the meridian, radians, [0, 2 pi)
};

// day = day of month + UT hours / 24; month, year as for dayNumber;
// placeLongitude in degrees, east positive.
HouseFrame houseFrame(double day, int month, int year, double placeLongitude);

// Fills cusps for one event: MC, ASC, slot 0 (the Vertex) and, for a house
// system 0..10, slots 1-12. For any other system number slots 1-12 are
// marked not computable; the Vertex does not depend on the system. A
// latitude of exactly 0 leaves the Vertex not computable.
void houseCusps(double day, int month, int year, double placeLongitude,
                double placeLatitude, int system, CuspTable& cusps);

// The conventions of a method's cusps where the formulas leave a choice.
enum class CuspConvention {
  classical,  // the formulas as the host's cusps have them
  modern,     // where the Ascendant formula gives the setting point of the
              // ecliptic (at some sidereal times beyond the polar circles),
              // the Ascendant turned by a half turn to the point rising in
              // the east; Regiomontanus, Campanus and topocentric cusps,
              // which then began on the setting side, all turn with it
              // (cusp 10 and the Midheaven too), the equal and Porphyry
              // houses are built on the rising point, and beyond the polar
              // circles Placidus and Koch keep only cusps 1, 4, 7 and 10
              // (the Ascendant, the Midheaven and their opposites): their
              // semi-arcs do not exist there. Campanus divides the prime
              // vertical exactly (no offset at the horizon), and the
              // Placidus iteration runs until it has settled.
};

// The same as houseCusps from the frame: the right ascension of the meridian
// (radians, [0, 2 pi)), the latitude in degrees and the obliquity.
void houseCuspsAt(double ramc, double placeLatitude, const Obliquity& obliquity, CuspConvention convention,
                  int system, CuspTable& cusps);

// True when the ecliptic point of longitude `lambda` (degrees, latitude 0)
// lies east of the meridian of RAMC (radians).
bool eastOfMeridian(double lambda, double ramc, const Obliquity& obliquity);

// Ecliptic longitude of the upper meridian, degrees in [0, 360).
// REQUIRES: 0 <= ramc < 2 pi (the half-circle test relies on it).
double midheavenLongitude(double ramc, const Obliquity& obliquity = classicalObliquity());

// Ecliptic longitude rising in the east at latitude phi (radians), degrees.
double ascendantLongitude(double ramc, double phi, const Obliquity& obliquity = classicalObliquity());

// The Vertex: the intersection of the prime vertical with the ecliptic west
// of the meridian, degrees. phi must not be 0 (the formula divides by its
// tangent).
double vertexLongitude(double ramc, double phi, const Obliquity& obliquity = classicalObliquity());

// Ecliptic longitude, radians in [0, 2 pi), of the point where a great circle
// through the north and south points of the horizon meets the ecliptic; r is
// the right ascension (radians) where the circle crosses the equator, t the
// tangent of the circle's pole height. t = tan phi, r = RAMC + 90 degrees
// gives the Ascendant; t = 0 the ecliptic point of right ascension r.
double cuspLongitude(double r, double t, const Obliquity& obliquity = classicalObliquity());

}  // namespace planets
