/*
 * Holds the two computation methods to independent answers: modern cusps to a stored reference
 * table, the classical route to the classical adapters called directly, and the modern route to
 * positions recomputed at an instant worked out by hand. The record tests build a
 * PlaceTimeSnapshot, put it with a body code into a PositionRecord, run an adapter and compare
 * what it stored; the house tests call modernHouseCusps with a calendar date. A CuspTable keeps
 * the last sky computed for it, so the house tests start new tables for each chart. The slowness
 * test reads a running count of series evaluations around one fill, and nothing else may evaluate
 * series in between.
 */
#include "astro/method/method.h"

#include <cmath>

#include <gtest/gtest.h>

#include "astro/angles/angles.h"
#include "astro/bodies/planet_record.h"
#include "astro/modern/modern_stars.h"
#include "astro/modern/series/series.h"
#include "astro/motion/daily_motion.h"
#include "astro/time/delta_t.h"
#include "astro/time/day_number.h"
#include "records/packed.h"

namespace planets {
namespace {

// Arc between two longitudes, degrees, [0, 180].
double arc(double a, double b) {
  // The remainder lies in [0, 360), so only values above 180 need folding: 359.9999 and 0.0001
  // differ by 359.9998, which folds to 0.0002. A NaN input comes out as NaN and fails the
  // EXPECT_LT checks made on the result.
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

// Calendar day (day of month + UT / 24), month and year of a Julian Day of
// UT, as the adapters take them (Gregorian after 1582).
struct CalendarDay {
  // The fraction carries the time, so 26.25 is 6h UT on the 26th.
  double day;
  int month;
  int year;
};

// modernHouseCusps takes a calendar date and turns it back into a Julian Day through dayNumber, so
// this must be the exact inverse of that for the dates in kReference. JD 2451545.0 gives day 1.5,
// month 1, year 2000.
CalendarDay calendarOf(double jd) {
  // Fliegel and Van Flandern's integer algorithm for the Gregorian calendar.
  const double shifted = jd + 0.5;
  // A Julian Day begins at noon. The half day added above moves the boundary to midnight, so the
  // floor is the civil day and the remainder its time: 2451545.0 becomes 2451545.5, that is day
  // 2451545 and fraction 0.5.
  const long z = static_cast<long>(std::floor(shifted));
  const double fraction = shifted - static_cast<double>(z);
  // From here on the divisions must stay integer divisions, since the algorithm depends on their
  // truncation. l is reused at each stage for the days still left over, so the statements cannot
  // be reordered.
  long l = z + 68569;
  // Counts centuries, 146097 being the days in 400 Gregorian years. For z = 2451545, l is 2520114
  // and n is 68; the return year later uses 100 * (68 - 49) = 1900.
  const long n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  // Year within the century: l is 36465 in the example and i comes out as 99. l is below 146097
  // here, so the product stays under about 585 million and fits a long of 32 bits.
  const long i = 4000 * (l + 1) / 1461001;
  // Takes away the days of those years, 1461 to every four, and leaves the day within a year that
  // starts in March: 36465 - 36159 + 31 = 337.
  l = l - 1461 * i / 4 + 31;
  // Month counted from March as 1, with 2447 / 80 = 30.5875 days as the mean length of a month.
  // Day 337 gives j = 11, and the next line leaves 337 - 336 = day 1.
  const long j = 80 * l / 2447;
  const long d = l - 2447 * j / 80;
  // l turns into a carry: 1 for j of 11 or 12, which are January and February of the following
  // calendar year, and 0 otherwise. With j = 11 the month is 11 + 2 - 12 = 1 and the year 1900 +
  // 99 + 1 = 2000.
  l = j / 11;
  const long m = j + 2 - 12 * l;
  const long y = 100 * (n - 49) + i + l;
  return {static_cast<double>(d) + fraction, static_cast<int>(m), static_cast<int>(y)};
}

// Cusps 1-12 and the Vertex of the modern reference program at these
// instants (Julian Day UT, longitude east, latitude), made by
//   scripts/house_reference.py     (swetest -bjJD -ut -houseLON,LAT,H -p -fPl -head)
// with its letters R, C, P, T, K, A, O for the systems 0, 1, 2, 3, 4, 5, 8.
// Six instants 1800-2024 at |latitude| <= 60 in the five quadrant systems;
// then one instant at each of 70, 80 and 89.9 degrees north and south in
// the systems that put the Ascendant on cusp 1, where the Ascendant formula
// gives the setting point at some sidereal times.
struct HouseCase {
  double julianDay;
  double longitude;
  double latitude;
  int system;
  // Zero-based, so cusp i of CuspTable::slot is compared with element i - 1 here.
  double cusps[12];
  // Compared with slot 0 of the table, which holds the Vertex beside the twelve cusps.
  double vertex;
};
// Rows of one instant share the Ascendant and Vertex. System 5 steps 30 degrees from the
// Ascendant, so its cusp 10 is not the Midheaven; system 8 cuts each quadrant into equal thirds,
// as in 57.556927, 61.270008, 64.983089, 68.696170 at latitude 70. Beyond the polar circles cusps
// may run backwards through the zodiac (57.6, 286.5, 252.8, 248.7 for system 0 at 70), so a check
// that they increase would be wrong here. Opposite cusps can differ in the sixth decimal by
// rounding, far below the tolerance.
const HouseCase kReference[] = {
    {2429639.097856, 87.0433, 35.4232, 0, {147.909030, 172.467498, 199.975979, 233.624498, 270.102228, 301.778915, 327.909030, 352.467498, 19.975979, 53.624498, 90.102228, 121.778915}, 283.994247},
    {2429639.097856, 87.0433, 35.4232, 1, {147.909030, 177.002015, 204.925447, 233.624498, 264.435681, 296.649411, 327.909030, 357.002015, 24.925447, 53.624498, 84.435682, 116.649411}, 283.994247},
    {2429639.097856, 87.0433, 35.4232, 2, {147.909030, 172.084542, 200.881543, 233.624498, 267.450010, 299.263135, 327.909030, 352.084542, 20.881543, 53.624498, 87.450010, 119.263135}, 283.994247},
    {2429639.097856, 87.0433, 35.4232, 3, {147.909030, 172.084352, 200.884472, 233.624498, 267.369837, 299.204722, 327.909030, 352.084352, 20.884472, 53.624498, 87.369837, 119.204722}, 283.994247},
    {2429639.097856, 87.0433, 35.4232, 4, {147.909030, 176.567048, 205.319151, 233.624498, 269.933273, 299.631451, 327.909030, 356.567048, 25.319151, 53.624498, 89.933273, 119.631451}, 283.994247},
    {2455874.995649, 86.3635, 50.679, 0, {74.913476, 99.141048, 114.842874, 130.658988, 155.419168, 205.617548, 254.913476, 279.141048, 294.842874, 310.658988, 335.419168, 25.617549}, 214.466742},
    {2455874.995649, 86.3635, 50.679, 1, {74.913476, 106.014902, 119.726858, 130.658988, 145.345956, 181.383515, 254.913476, 286.014902, 299.726858, 310.658988, 325.345956, 1.383515}, 214.466742},
    {2455874.995649, 86.3635, 50.679, 2, {74.913476, 93.987780, 111.129413, 130.658988, 157.892847, 201.739405, 254.913476, 273.987780, 291.129413, 310.658988, 337.892847, 21.739405}, 214.466742},
    {2455874.995649, 86.3635, 50.679, 3, {74.913476, 93.418780, 110.800621, 130.658988, 157.916059, 201.704619, 254.913476, 273.418781, 290.800621, 310.658988, 337.916059, 21.704619}, 214.466742},
    {2455874.995649, 86.3635, 50.679, 4, {74.913476, 96.617750, 114.378880, 130.658988, 175.981630, 223.461339, 254.913476, 276.617750, 294.378880, 310.658988, 355.981630, 43.461339}, 214.466742},
    {2380878.416258, -12.3758, 53.2028, 0, {306.284498, 12.209188, 50.523347, 67.418279, 79.945684, 95.141206, 126.284498, 192.209188, 230.523347, 247.418279, 259.945683, 275.141206}, 159.980680},
    {2380878.416258, -12.3758, 53.2028, 1, {306.284498, 34.829591, 57.800305, 67.418279, 75.425151, 87.252417, 126.284498, 214.829591, 237.800305, 247.418279, 255.425151, 267.252417}, 159.980680},
    {2380878.416258, -12.3758, 53.2028, 2, {306.284498, 9.943831, 45.923873, 67.418279, 84.369567, 101.603705, 126.284498, 189.943831, 225.923873, 247.418279, 264.369567, 281.603704}, 159.980680},
    {2380878.416258, -12.3758, 53.2028, 3, {306.284498, 9.938942, 45.695480, 67.418279, 84.961857, 102.434982, 126.284498, 189.938942, 225.695480, 247.418279, 264.961857, 282.434982}, 159.980680},
    {2380878.416258, -12.3758, 53.2028, 4, {306.284498, 347.072650, 34.798820, 67.418279, 82.492322, 100.669199, 126.284498, 167.072650, 214.798820, 247.418279, 262.492322, 280.669199}, 159.980680},
    {2431779.757736, 144.3242, -46.4153, 0, {19.436316, 43.457768, 74.699173, 114.112655, 150.032588, 176.878787, 199.436316, 223.457768, 254.699173, 294.112655, 330.032588, 356.878787}, 224.522471},
    {2431779.757736, 144.3242, -46.4153, 1, {19.436316, 52.750859, 85.082997, 114.112655, 141.079210, 168.750039, 199.436316, 232.750859, 265.082997, 294.112655, 321.079210, 348.750039}, 224.522471},
    {2431779.757736, 144.3242, -46.4153, 2, {19.436316, 46.227412, 78.237161, 114.112655, 148.180816, 176.661428, 199.436316, 226.227411, 258.237162, 294.112655, 328.180816, 356.661428}, 224.522471},
    {2431779.757736, 144.3242, -46.4153, 3, {19.436316, 46.324091, 78.484143, 114.112655, 148.150209, 176.661385, 199.436316, 226.324091, 258.484143, 294.112655, 328.150209, 356.661385}, 224.522471},
    {2431779.757736, 144.3242, -46.4153, 4, {19.436316, 47.665103, 77.019310, 114.112655, 142.678018, 170.979340, 199.436316, 227.665103, 257.019310, 294.112655, 322.678018, 350.979340}, 224.522471},
    {2417008.976030, -91.2338, 5.2513, 0, {73.804713, 101.208794, 128.685811, 158.631970, 191.380517, 224.028835, 253.804713, 281.208794, 308.685811, 338.631970, 11.380517, 44.028835}, 191.467712},
    {2417008.976030, -91.2338, 5.2513, 1, {73.804713, 101.302741, 128.784522, 158.631970, 191.264614, 223.919446, 253.804713, 281.302742, 308.784522, 338.631970, 11.264614, 43.919446}, 191.467712},
    {2417008.976030, -91.2338, 5.2513, 2, {73.804713, 100.799911, 128.405954, 158.631970, 191.304634, 223.718358, 253.804713, 280.799911, 308.405954, 338.631970, 11.304634, 43.718358}, 191.467712},
    {2417008.976030, -91.2338, 5.2513, 3, {73.804713, 100.799718, 128.405878, 158.631970, 191.304633, 223.718292, 253.804713, 280.799718, 308.405878, 338.631970, 11.304633, 43.718292}, 191.467712},
    {2417008.976030, -91.2338, 5.2513, 4, {73.804713, 101.247356, 129.018184, 158.631970, 192.194017, 224.506094, 253.804713, 281.247356, 309.018184, 338.631970, 12.194017, 44.506094}, 191.467712},
    {2425619.293352, -175.2789, -33.9924, 0, {315.920815, 340.213151, 6.825254, 39.583988, 76.480372, 109.280410, 135.920815, 160.213151, 186.825254, 219.583988, 256.480372, 289.280410}, 87.432644},
    {2425619.293352, -175.2789, -33.9924, 1, {315.920815, 344.237437, 11.211569, 39.583988, 71.121004, 104.451392, 135.920815, 164.237437, 191.211569, 219.583988, 251.121004, 284.451392}, 87.432644},
    {2425619.293352, -175.2789, -33.9924, 2, {315.920815, 339.268750, 7.127428, 39.583988, 73.944099, 106.553523, 135.920815, 159.268750, 187.127428, 219.583988, 253.944099, 286.553523}, 87.432644},
    {2425619.293352, -175.2789, -33.9924, 3, {315.920815, 339.265916, 7.127532, 39.583988, 73.882716, 106.483084, 135.920815, 159.265916, 187.127532, 219.583988, 253.882716, 286.483084}, 87.432644},
    {2425619.293352, -175.2789, -33.9924, 4, {315.920815, 343.648269, 11.768730, 39.583988, 77.993920, 108.244986, 135.920815, 163.648269, 191.768730, 219.583988, 257.993920, 288.244986}, 87.432644},
    {2445757.336740, 149.8843, 70, 0, {57.556927, 286.475680, 252.773750, 248.696170, 246.328451, 243.703709, 237.556927, 106.475680, 72.773750, 68.696170, 66.328451, 63.703709}, 158.422960},
    {2445757.336740, 149.8843, 70, 1, {57.556927, 252.919344, 249.824238, 248.696170, 247.756082, 246.280027, 237.556927, 72.919344, 69.824238, 68.696170, 67.756082, 66.280027}, 158.422960},
    {2445757.336740, 149.8843, 70, 3, {57.556927, 213.702695, 238.493916, 248.696170, 255.702471, 257.515748, 237.556927, 33.702695, 58.493916, 68.696170, 75.702471, 77.515748}, 158.422960},
    {2445757.336740, 149.8843, 70, 5, {57.556927, 87.556927, 117.556927, 147.556927, 177.556927, 207.556927, 237.556927, 267.556927, 297.556927, 327.556927, 357.556927, 27.556927}, 158.422960},
    {2445757.336740, 149.8843, 70, 8, {57.556927, 61.270008, 64.983089, 68.696170, 124.983089, 181.270008, 237.556927, 241.270008, 244.983089, 248.696170, 304.983089, 1.270008}, 158.422960},
    {2455773.944304, -122.5425, 80, 0, {154.503379, 156.489028, 158.823093, 164.926379, 311.592617, 331.318399, 334.503379, 336.489028, 338.823093, 344.926379, 131.592617, 151.318399}, 253.355351},
    {2455773.944304, -122.5425, 80, 1, {154.503379, 160.511831, 162.880016, 164.926379, 168.270394, 190.596719, 334.503379, 340.511831, 342.880016, 344.926379, 348.270394, 10.596719}, 253.355351},
    {2455773.944304, -122.5425, 80, 3, {154.503379, 151.352722, 153.873355, 164.926379, 244.992936, 320.288965, 334.503379, 331.352722, 333.873355, 344.926379, 64.992936, 140.288965}, 253.355351},
    {2455773.944304, -122.5425, 80, 5, {154.503379, 184.503379, 214.503379, 244.503379, 274.503379, 304.503379, 334.503379, 4.503379, 34.503379, 64.503379, 94.503379, 124.503379}, 253.355351},
    {2455773.944304, -122.5425, 80, 8, {154.503379, 157.977712, 161.452046, 164.926379, 221.452046, 277.977712, 334.503379, 337.977712, 341.452046, 344.926379, 41.452046, 97.977712}, 253.355351},
    {2456421.228023, -130.0437, 89.9, 0, {359.748607, 359.746029, 359.740909, 358.637205, 179.756412, 179.751196, 179.748607, 179.746029, 179.740909, 178.637205, 359.756412, 359.751196}, 268.812947},
    {2456421.228023, -130.0437, 89.9, 1, {359.748607, 359.113778, 358.859649, 358.637205, 358.266318, 355.296121, 179.748607, 179.113778, 178.859649, 178.637205, 178.266318, 175.296121}, 268.812947},
    {2456421.228023, -130.0437, 89.9, 3, {359.748607, 359.670303, 359.612691, 358.637205, 179.633317, 179.676562, 179.748607, 179.670303, 179.612691, 178.637205, 359.633317, 359.676562}, 268.812947},
    {2456421.228023, -130.0437, 89.9, 5, {359.748607, 29.748607, 59.748607, 89.748607, 119.748607, 149.748607, 179.748607, 209.748607, 239.748607, 269.748607, 299.748607, 329.748607}, 268.812947},
    {2456421.228023, -130.0437, 89.9, 8, {359.748607, 59.378140, 119.007672, 178.637205, 179.007672, 179.378140, 179.748607, 239.378140, 299.007672, 358.637205, 359.007672, 359.378139}, 268.812947},
    {2452719.521922, -134.3883, -70, 0, {58.956679, 75.080475, 230.255434, 234.000110, 235.494174, 236.797278, 238.956679, 255.080475, 50.255434, 54.000110, 55.494174, 56.797278}, 324.303144},
    {2452719.521922, -134.3883, -70, 1, {58.956679, 230.081294, 233.143159, 234.000110, 234.637294, 235.521176, 238.956679, 50.081294, 53.143159, 54.000110, 54.637294, 55.521176}, 324.303144},
    {2452719.521922, -134.3883, -70, 3, {58.956679, 140.875456, 217.025638, 234.000110, 243.283294, 247.214218, 238.956679, 320.875456, 37.025638, 54.000110, 63.283294, 67.214218}, 324.303144},
    {2452719.521922, -134.3883, -70, 5, {58.956679, 88.956679, 118.956679, 148.956679, 178.956679, 208.956679, 238.956679, 268.956679, 298.956679, 328.956679, 358.956679, 28.956679}, 324.303144},
    {2452719.521922, -134.3883, -70, 8, {58.956679, 117.304489, 175.652299, 234.000110, 235.652299, 237.304489, 238.956679, 297.304489, 355.652299, 54.000110, 55.652299, 57.304489}, 324.303144},
    {2440036.562161, 133.7057, -80, 0, {191.792701, 167.785079, 123.880566, 74.594085, 46.689998, 28.782033, 11.792701, 347.785079, 303.880565, 254.594085, 226.689998, 208.782033}, 343.133888},
    {2440036.562161, 133.7057, -80, 1, {191.792701, 99.800681, 82.288884, 74.594085, 67.828266, 56.993420, 11.792701, 279.800681, 262.288884, 254.594085, 247.828265, 236.993421}, 343.133888},
    {2440036.562161, 133.7057, -80, 3, {191.792701, 159.406140, 97.008188, 74.594085, 60.914366, 39.749095, 11.792701, 339.406140, 277.008188, 254.594085, 240.914366, 219.749095}, 343.133888},
    {2440036.562161, 133.7057, -80, 5, {191.792701, 221.792701, 251.792701, 281.792701, 311.792701, 341.792701, 11.792701, 41.792701, 71.792701, 101.792701, 131.792701, 161.792701}, 343.133888},
    {2440036.562161, 133.7057, -80, 8, {191.792701, 212.726496, 233.660290, 254.594085, 293.660290, 332.726496, 11.792701, 32.726496, 53.660290, 74.594085, 113.660290, 152.726496}, 343.133888},
    {2444314.801479, -102.4268, -89.9, 0, {359.748613, 359.749545, 359.751396, 0.150454, 179.745792, 179.747677, 179.748613, 179.749545, 179.751396, 180.150454, 359.745792, 359.747677}, 90.086869},
    {2444314.801479, -102.4268, -89.9, 1, {359.748613, 359.978110, 0.070003, 0.150454, 0.284630, 1.361953, 179.748613, 179.978110, 180.070003, 180.150454, 180.284630, 181.361953}, 90.086869},
    {2444314.801479, -102.4268, -89.9, 3, {359.748613, 359.674877, 359.628385, 0.150454, 179.617349, 179.671997, 179.748613, 179.674877, 179.628385, 180.150454, 359.617349, 359.671997}, 90.086869},
    {2444314.801479, -102.4268, -89.9, 5, {359.748613, 29.748613, 59.748613, 89.748613, 119.748613, 149.748613, 179.748613, 209.748613, 239.748613, 269.748613, 299.748613, 329.748613}, 90.086869},
    {2444314.801479, -102.4268, -89.9, 8, {359.748613, 359.882560, 0.016507, 0.150454, 60.016507, 119.882560, 179.748613, 179.882560, 180.016507, 180.150454, 240.016507, 299.882560}, 90.086869},
};

// Within 2" of the reference up to 60 degrees of latitude. Beyond the polar
// circles the cases check the convention (which point is cusp 1, how the
// others follow): there a house circle can run almost along the ecliptic,
// and a thousandth of a second in the sidereal time moves its cusp by
// seconds (Campanus cusps 6 and 12 at 80 and 89.9 degrees differ by 2.7").
TEST(ModernHouses, AgreeWithTheReferenceAtEveryLatitude) {
  for (const HouseCase& c : kReference) {
    // In degrees: 2" is about 0.00056 and 10" about 0.0028.
    const double kTolerance = (std::fabs(c.latitude) <= 60.0 ? 2.0 : 10.0) / 3600.0;
    const CalendarDay d = calendarOf(c.julianDay);
    // A new table for each case makes modernHouseCusps compute the sky itself instead of taking
    // one kept from the row before, so a failing row can be run alone with the same outcome.
    CuspTable t;
    modernHouseCusps(d.day, d.month, d.year, c.longitude, c.latitude, c.system, t);
    SCOPED_TRACE(testing::Message() << "JD " << c.julianDay << " at " << c.latitude << ", " << c.longitude
                                    << ", system " << c.system);
    for (int i = 1; i <= 12; ++i) {
      // Stops the test at a cusp with no value, because the slot then holds no longitude worth
      // comparing. The systems 2 and 4 therefore appear in the table only at latitudes up to 60
      // degrees.
      ASSERT_TRUE(t.computable[i]) << "cusp " << i;
      // The difference is taken round the circle, since cusps close to 0 degrees, such as
      // 0.150454, could otherwise differ from the reference by nearly 360.
      EXPECT_LT(arc(t.slot[i], c.cusps[i - 1]), kTolerance) << "cusp " << i << ": " << t.slot[i] << " vs " << c.cusps[i - 1];
    }
    ASSERT_TRUE(t.computable[0]);
    EXPECT_LT(arc(t.slot[0], c.vertex), kTolerance) << "vertex " << t.slot[0];
  }
}

// Cusp 1 is the rising point everywhere: east of the meridian. Beyond the
// polar circles Placidus and Koch have only the cusps on the horizon and the
// meridian; the classical method keeps its own cusps there, unchanged.
TEST(ModernHouses, BeyondThePolarCirclesCuspOneRisesAndSemiArcSystemsKeepOnlyTheAngles) {
  // Counts the charts in which the classical and modern Ascendants are opposite points.
  int turned = 0;
  for (double lat : {70.0, 80.0, 89.9, -70.0, -80.0, -89.9}) {
    // One hour turns the sky by about 15 degrees, so the 24 charts go once round the range of RAMC
    // and meet both the sidereal times that need the half turn and those that do not.
    for (int hour = 0; hour < 24; ++hour) {
      CuspTable t;
      modernHouseCusps(25.0 + hour / 24.0, 5, 2022, -138.5, lat, kRegiomontanus, t);
      // Must be the same instant as the call above. dayNumber takes the month first and then the
      // day, whereas modernHouseCusps and houseCusps take the day first.
      const ApparentSky sky = apparentSky(dayNumber(5, 25.0 + hour / 24.0, 2022) + kJulianDayOfEpoch);
      // Repeats the RAMC of modernHouseCusps by separate arithmetic. fmod keeps the sign of its
      // first argument, so whole turns are added before it: a sidereal time of 1.0 gives 1.0 -
      // 2.4173 + 12.5664 = 11.1491, which reduces to 4.8659.
      const double ramc = std::fmod(sky.siderealTime - 138.5 * kRadiansPerDegree + 4.0 * kPi, 2.0 * kPi);
      // The obliquity has to be the one the cusps were made with, the true obliquity of the date,
      // not the fixed classical angle.
      EXPECT_TRUE(eastOfMeridian(t.slot[1], ramc, obliquityOf(sky.trueObliquity))) << lat << " " << hour;
      CuspTable classical;
      houseCusps(25.0 + hour / 24.0, 5, 2022, -138.5, lat, kRegiomontanus, classical);
      // The methods differ a little in obliquity and sidereal time, or by about 180 degrees when
      // one gives the setting point. A limit of 90 separates the two situations.
      if (arc(classical.slot[1], t.slot[1]) > 90.0) ++turned;

      for (int system : {kPlacidus, kKoch}) {
        CuspTable s;
        modernHouseCusps(25.0 + hour / 24.0, 5, 2022, -138.5, lat, system, s);
        // i % 3 == 1 holds for 1, 4, 7 and 10, the cusps on the horizon and the meridian. The
        // other eight must be marked as not computable, even at hours when the semi-arc formulas
        // could yield a number.
        for (int i = 1; i <= 12; ++i) EXPECT_EQ(s.computable[i], i % 3 == 1) << system << " cusp " << i;
        // t was filled for Regiomontanus, so this also shows that the Ascendant does not depend on
        // the house system.
        EXPECT_NEAR(s.slot[1], t.asc, 1e-9);
        EXPECT_NEAR(s.slot[10], s.mc, 1e-9);
      }
    }
  }
  // Without this the loop could pass on charts where the half turn is never needed and so prove
  // nothing about it.
  EXPECT_GT(turned, 0);  // the classical formulas do give the setting point here
}

// The classical method through the layer is the classical adapter itself.
TEST(Method, ClassicalIsTheClassicalAdapterByteForByte) {
  // Stops at 15 because body numbers 16 and 17 belong to the modern method only.
  for (int body = 1; body <= 15; ++body) {
    PositionRecord a;
    PlaceTimeSnapshot s;
    // The year is stored low byte first: 1985 is 0x07C1, giving 0xC1 and then 0x07.
    s.setEventDate(PackedDate{{15, 6, static_cast<std::uint8_t>(1985 & 0xFF), static_cast<std::uint8_t>(1985 >> 8)}});
    // The last byte is the hour and the one before it the minute, so this is 12:30.
    s.setEventTime(PackedTime{{0, 0, 30, 12}});
    s.setLongitude(degreesToPackedAngle(37.6));
    s.setLatitude(degreesToPackedAngle(55.7));
    a.setSnapshot(s);
    a.setBodyCode(makeBodyCode(kKindBodies, body));
    // Copied once the input is complete and before either adapter runs, so both start from
    // identical bytes and a later difference can only come from the filling.
    PositionRecord b = a;
    // The return values are compared as well as the bytes, so a body that the classical adapter
    // refuses must be refused through the layer too.
    EXPECT_EQ(fillPlanetRecord(a), fillPlanetRecordBy(Method::classical, b));
    EXPECT_EQ(a.bytes, b.bytes) << body;
  }
}

// An event without a time: 0h UT in the classical method, local mean noon
// in the modern one; a stored time is the time in both.
TEST(Method, BodiesOfAnEventWithoutATimeAreForLocalNoonInTheModernMethod) {
  const struct {
    double longitude;
    PackedTime time;
    Method method;
    // Expected UT hours. At 150 degrees west local noon is 12 + 150 / 15 = 22 h; at 179.9 east it
    // is 12 - 11.9933 = 0.0067 h, just inside the same date.
    double hours;
  } cases[] = {
      {0.5, PackedTime{}, Method::modern, 12.0 - 0.5 / 15.0},
      {-150.0, PackedTime{}, Method::modern, 22.0},
      {179.9, PackedTime{}, Method::modern, 12.0 - 179.9 / 15.0},
      {-150.0, PackedTime{}, Method::classical, 0.0},
      {-150.0, PackedTime{{0, 0, 0, 7}}, Method::modern, 7.0},
      {-150.0, PackedTime{{0, 0, 0, 7}}, Method::classical, 7.0},
  };
  for (const auto& c : cases) {
    // No date is set, since bodyHoursUt reads only the time and the longitude.
    PlaceTimeSnapshot s;
    s.setLongitude(degreesToPackedAngle(c.longitude));
    s.setEventTime(c.time);
    // The tolerance of 1e-6 h corresponds to 0.000015 degrees of longitude. The longitudes are
    // whole arc minutes (179.9 is 179 degrees 54 minutes), so packing them does not use it up.
    EXPECT_NEAR(bodyHoursUt(s, c.method), c.hours, 1e-6) << c.longitude << " " << methodName(c.method);
  }
}

// The modern adapter stores the position of the instant bodyHoursUt gives:
// an untimed event at local noon, the moving points from the classical
// formulas at that instant; an untimed event still has no cusp.
TEST(Method, TheModernAdapterStoresTheBodiesOfItsInstant) {
  PlaceTimeSnapshot s;
  // 1969 is 0x07B1, stored as 0xB1 and then 0x07.
  s.setEventDate(PackedDate{{20, 7, static_cast<std::uint8_t>(1969 & 0xFF), static_cast<std::uint8_t>(1969 >> 8)}});
  s.setLongitude(degreesToPackedAngle(-150.0));
  s.setLatitude(degreesToPackedAngle(40.0));
  for (const bool timed : {false, true}) {
    s.setEventTime(timed ? PackedTime{{0, 0, 30, 3}} : PackedTime{});
    // The instant worked out by hand: 3:30 UT for the stored time, or 22 h UT for local noon at
    // 150 degrees west. It must follow the time bytes and the longitude set above.
    const double day = 20.0 + (timed ? 3.5 : 22.0) / 24.0;
    for (int number = 1; number <= 17; ++number) {
      PositionRecord r;
      r.setSnapshot(s);
      r.setBodyCode(makeBodyCode(kKindBodies, number));
      // Has to be an assertion that stops the test: the adapter refuses a number without a body
      // index, so success here means the optional dereferenced below holds a value.
      ASSERT_TRUE(fillPlanetRecordBy(Method::modern, r)) << number;
      const BodyPosition p = bodyPositionBy(Method::modern, day, 7, 1969, *modernBodyIndexOfNumber(number));
      // Both sides are compared in packed form, which hides differences in the last bits of the
      // day. Longitudes and latitudes go through different packing functions, and the expected
      // value must use the same one as the adapter.
      EXPECT_EQ(r.geoLongitude(), longitudeToPackedAngle(p.geoLongitude)) << number << " timed " << timed;
      EXPECT_EQ(r.geoLatitude(), degreesToPackedAngle(p.geoLatitude)) << number;
      EXPECT_EQ(r.helioLongitude(), longitudeToPackedAngle(p.helioLongitude)) << number;
    }
    PositionRecord star;
    star.setSnapshot(s);
    star.setBodyCode(makeBodyCode(kKindStars, 3));
    ASSERT_TRUE(fillStarRecordBy(Method::modern, star));
    // starLongitude takes Terrestrial Time, so Delta T is added here just as the adapter adds it.
    // The month comes first in dayNumber.
    const double tt = terrestrialTimeOf(dayNumber(7, day, 1969) + kJulianDayOfEpoch);
    EXPECT_EQ(star.geoLongitude(), longitudeToPackedAngle(*modern::starLongitude(tt, 3)));
    PositionRecord cusp;
    cusp.setSnapshot(s);
    cusp.setBodyCode(makeBodyCode(kKindHouses, 1));
    CuspTable t;
    // The expected result is the flag itself: housesComputable turns away a record whose time
    // bytes are all zero, and the modern method does not put local noon in its place for cusps as
    // it does for bodies.
    EXPECT_EQ(fillHouseRecordBy(Method::modern, cusp, kPlacidus, t), timed);
  }
  // The bodies the modern theories leave to the classical formulas.
  for (const BodyIndex b : {BodyIndex::SevenYearPoint, BodyIndex::SlowPoint}) {
    // bodyPositionBy hands these two on with the same Universal Time day and without Delta T,
    // which is why exact equality of the doubles can be asked for.
    const BodyPosition m = bodyPositionBy(Method::modern, 20.5, 7, 1969, b);
    const BodyPosition c = bodyPosition(20.5, 7, 1969, b);
    EXPECT_EQ(m.geoLongitude, c.geoLongitude);
  }
  // The modern Moon is not the classical one (Delta T alone moves it 20").
  EXPECT_NE(bodyPositionBy(Method::modern, 20.5, 7, 1969, BodyIndex::Moon).geoLongitude,
            bodyPosition(20.5, 7, 1969, BodyIndex::Moon).geoLongitude);
}

// The guess of slowToCompute covers every record the modern method computes
// from its full series (seen by their count), at the ends of the tables'
// years and beyond; the classical method and the cusps are never slow.
TEST(Method, SlowToComputeCoversThePositionsFromTheSeries) {
  // Clustered round 1000 and 3000, where slowToCompute changes its answer, with one year far out
  // on either side.
  for (const int year : {-500, 998, 999, 1000, 1001, 1500, 2999, 3000, 3001, 3500}) {
    for (const int month : {1, 12}) {
      PlaceTimeSnapshot s;
      // Takes the first or the last day of the year to reach the ends of the tables' span. Masking
      // each byte also stores negative years in two's complement: -500 is 0xFE0C, so the bytes are
      // 0x0C and 0xFE.
      s.setEventDate(PackedDate{{month == 1 ? std::uint8_t{1} : std::uint8_t{31}, static_cast<std::uint8_t>(month),
                                 static_cast<std::uint8_t>(year & 0xFF), static_cast<std::uint8_t>((year >> 8) & 0xFF)}});
      // The early case is 00:01 and not midnight, because four zero bytes would mean an event
      // without a time and move the position to local noon. The late case is 23:59.
      s.setEventTime(PackedTime{{0, 0, month == 1 ? std::uint8_t{1} : std::uint8_t{59}, month == 1 ? std::uint8_t{0} : std::uint8_t{23}}});
      s.setLongitude(degreesToPackedAngle(month == 1 ? 179.0 : -179.0));
      s.setLatitude(degreesToPackedAngle(40.0));
      for (const int kind : {kKindBodies, kKindStars}) {
        PositionRecord r;
        r.setSnapshot(s);
        r.setBodyCode(makeBodyCode(kind, kind == kKindBodies ? 6 : 3));
        // Read immediately before the fill, so that any increase belongs to this one record.
        const long before = modern::seriesEvaluations();
        PositionRecord filled = r;
        if (kind == kKindBodies) {
          // The result is ignored on purpose: only whether the series were evaluated matters here,
          // not whether a position could be stored.
          fillPlanetRecordBy(Method::modern, filled);
        } else {
          fillStarRecordBy(Method::modern, filled);
        }
        // Checks one direction only. A record that used the series must have been called slow,
        // while one called slow may still come from the tables, because the guess takes in a year
        // more at either end.
        if (modern::seriesEvaluations() != before) {
          EXPECT_TRUE(slowToCompute(Method::modern, r)) << year << "-" << month << " kind " << kind;
        }
        EXPECT_FALSE(slowToCompute(Method::classical, r));
      }
      PositionRecord cusp;
      cusp.setSnapshot(s);
      cusp.setBodyCode(makeBodyCode(kKindHouses, 1));
      // A cusp is neither a body nor a star, so its year is not even looked at.
      EXPECT_FALSE(slowToCompute(Method::modern, cusp));
    }
  }
}

// Speeds by the method: the classical one's own, the modern one's at the
// instant of the modern position (local noon for an untimed event).
TEST(Method, SpeedsAreThoseOfTheMethodsInstant) {
  PlaceTimeSnapshot s;
  s.setEventDate(PackedDate{{20, 7, static_cast<std::uint8_t>(1969 & 0xFF), static_cast<std::uint8_t>(1969 >> 8)}});
  s.setLongitude(degreesToPackedAngle(-150.0));
  s.setLatitude(degreesToPackedAngle(40.0));
  // No event time is set on the snapshot, so the record counts as untimed and the modern speed
  // must be that of local noon.
  PositionRecord r;
  r.setSnapshot(s);
  r.setBodyCode(makeBodyCode(kKindBodies, 2));  // the Moon
  EXPECT_EQ(longitudeSpeedBy(Method::classical, r), classicalLongitudeSpeed(r));
  // 22 h UT is local noon at 150 degrees west, 12 + 150 / 15.
  const double noonTt = terrestrialTimeOf(dayNumber(7, 20.0 + 22.0 / 24.0, 1969) + kJulianDayOfEpoch);
  const std::optional<double> moon = longitudeSpeedBy(Method::modern, r);
  ASSERT_TRUE(moon);
  // Exact equality holds only if longitudeSpeedBy arrives at the very same Terrestrial Time as the
  // line above.
  EXPECT_EQ(*moon, *modernLongitudeSpeed(noonTt, BodyIndex::Moon));
  // The Moon moves between roughly 11.8 and 15.4 degrees a day. These bounds would catch a wrong
  // unit that the equality above cannot see, since a speed per hour would be near 0.55.
  EXPECT_GT(*moon, 11.5);
  EXPECT_LT(*moon, 15.5);
  // Only the kind changes, while the snapshot stays valid, so the missing speed is due to the
  // record being a cusp.
  r.setBodyCode(makeBodyCode(kKindHouses, 1));
  EXPECT_FALSE(longitudeSpeedBy(Method::modern, r));
}

TEST(Method, NamesAndStoredValues) {
  for (Method m : {Method::classical, Method::modern}) {
    // Name and stored number must each lead back to the same method, so a change to one table
    // without its counterpart fails here.
    EXPECT_EQ(methodOfName(methodName(m)), m);
    EXPECT_EQ(methodOfValue(static_cast<std::int32_t>(m)), m);
  }
  // Names are matched with regard to case.
  EXPECT_FALSE(methodOfName("Modern"));
  EXPECT_FALSE(methodOfName(""));
  // 2 and -1 lie just outside the accepted numbers and must give no method instead of a default
  // one.
  EXPECT_FALSE(methodOfValue(2));
  EXPECT_FALSE(methodOfValue(-1));
}

}  // namespace
}  // namespace planets
