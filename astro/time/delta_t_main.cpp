// delta-t: Delta T (TT - UT, seconds) of the modern method for each Julian
// Day of UT read from standard input, one a line; for scripts such as
// scripts/accuracy.py, which compare it with a reference.
#include <cstdio>

#include "astro/time/delta_t.h"

int main() {
  double jd = 0.0;
  while (std::scanf("%lf", &jd) == 1) std::printf("%.6f\n", planets::deltaTSeconds(jd));
  return 0;
}
