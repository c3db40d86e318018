// motion-positions: prints, for Julian Dates read from the standard input
// (one a line), each body's geocentric longitude and latitude and its
// longitude speed by both methods, for the accuracy scripts. The classical
// method is given the calendar date of the same instant (its time taken as
// it takes an event's: Universal Time, here the instant as given), so that
// a comparison at the same TT measures the method and not Delta T.
// With --ut the dates read are Universal Time: the modern method computes at
// UT + Delta T (astro/time/delta_t.h), the classical one at the UT date as
// it computes an event.
// Output, one line a body: JD, body index, classical longitude, latitude,
// speed, modern longitude, latitude, speed ("nan" where a method has none);
// then one line a fixed star: JD, 1000 + star number, classical longitude,
// modern longitude.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "astro/bodies/body_position.h"
#include "astro/modern/modern_bodies.h"
#include "astro/modern/modern_stars.h"
#include "astro/motion/daily_motion.h"
#include "astro/stars/fixed_stars.h"
#include "astro/time/delta_t.h"

namespace {

// Calendar date of a Julian Date in the day-number convention (Julian
// calendar before 1582 October 15, historical years without a year 0).
void calendarOf(double jd, double& day, int& month, int& year) {
  const double z = std::floor(jd + 0.5);
  const double f = jd + 0.5 - z;
  double a = z;
  if (z >= 2299161.0) {
    const double alpha = std::floor((z - 1867216.25) / 36524.25);
    a = z + 1.0 + alpha - std::floor(alpha / 4.0);
  }
  const double b = a + 1524.0;
  const double c = std::floor((b - 122.1) / 365.25);
  const double d = std::floor(365.25 * c);
  const double e = std::floor((b - d) / 30.6001);
  day = b - d - std::floor(30.6001 * e) + f;
  month = static_cast<int>(e < 14.0 ? e - 1.0 : e - 13.0);
  year = static_cast<int>(month > 2 ? c - 4716.0 : c - 4715.0);
  if (year <= 0) year -= 1;
}

bool none(const planets::BodyPosition& p) {
  return p.geoLongitude == 0.0 && p.geoLatitude == 0.0 && p.geoDistance == 0.0 && p.helioLongitude == 0.0 &&
         p.helioLatitude == 0.0 && p.helioDistance == 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool universalTime = argc > 1 && std::strcmp(argv[1], "--ut") == 0;
  double jd = 0.0;
  while (std::scanf("%lf", &jd) == 1) {
    double day = 0.0;
    int month = 0;
    int year = 0;
    calendarOf(jd, day, month, year);
    const double jdTT = universalTime ? planets::terrestrialTimeOf(jd) : jd;
    for (int b = 0; b < planets::kModernBodyIndexCount; ++b) {
      const auto body = static_cast<planets::BodyIndex>(b);
      double cl = NAN, cb = NAN, cs = NAN, ml = NAN, mb = NAN, ms = NAN;
      if (b < planets::kBodyIndexCount) {
        const planets::BodyPosition p = planets::bodyPosition(day, month, year, body);
        cl = p.geoLongitude;
        cb = p.geoLatitude;
        cs = planets::classicalLongitudeSpeed(day, month, year, body).value_or(NAN);
      }
      if (planets::modern::computes(body)) {
        const planets::BodyPosition p = planets::modern::bodyPosition(jdTT, body);
        if (!none(p)) {
          ml = p.geoLongitude;
          mb = p.geoLatitude;
        }
        ms = planets::modernLongitudeSpeed(jdTT, body).value_or(NAN);
      }
      std::printf("%.6f %d %.9f %.9f %.9f %.9f %.9f %.9f\n", jd, b, cl, cb, cs, ml, mb, ms);
    }
    for (int n = planets::kFirstStar; n <= planets::kLastStar; ++n) {
      std::printf("%.6f %d %.9f %.9f\n", jd, 1000 + n,
                  planets::fixedStarLongitude(day, month, year, n).value_or(NAN),
                  planets::modern::starLongitude(jdTT, n).value_or(NAN));
    }
  }
  return 0;
}
