// modern-positions: prints the modern method's positions for Julian Dates of
// TT read from the standard input, one a line, for the accuracy scripts.
// Output, one line a body: JD, body index, geocentric longitude, latitude,
// distance, heliocentric longitude, latitude, distance.
#include <cstdio>

#include "astro/modern/modern_bodies.h"

int main() {
  double jd = 0.0;
  while (std::scanf("%lf", &jd) == 1) {
    for (int b = 0; b < planets::kModernBodyIndexCount; ++b) {
      const auto body = static_cast<planets::BodyIndex>(b);
      if (!planets::modern::computes(body)) continue;
      const planets::BodyPosition p = planets::modern::bodyPosition(jd, body);
      std::printf("%.6f %d %.9f %.9f %.9f %.9f %.9f %.9f\n", jd, b, p.geoLongitude, p.geoLatitude,
                  p.geoDistance, p.helioLongitude, p.helioLatitude, p.helioDistance);
    }
  }
  return 0;
}
