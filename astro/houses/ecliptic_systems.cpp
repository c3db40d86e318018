// House systems that place the cusps directly on the ecliptic from the
// Ascendant and Midheaven (degrees), or from nothing at all.
#include "astro/houses/house_math.h"
#include "astro/houses/house_systems.h"

namespace planets {

using namespace houses_detail;

void equalAscendantCusps(double asc, CuspTable& cusps) {
  for (int i = 1; i <= 12; ++i) {
    storeSlot(cusps, i, reduceModulo((asc - 30.0) + 30 * i, 360.0));
  }
}

void equalMidheavenCusps(double mc, CuspTable& cusps) {
  for (int i = 1; i <= 12; ++i) {
    storeSlot(cusps, i, reduceModulo((mc - 30.0) + 30 * i, 360.0));
  }
}

void porphyryCusps(double asc, double mc, CuspTable& cusps) {
  // Quadrant from the Midheaven to the Ascendant, in thirds: cusps 5 and 6
  // are a third and two thirds of the way from the lower meridian to the
  // Descendant.
  double q = asc - mc;
  if (q < 0.0) q += 360.0;
  double s = q / 3.0;
  for (int i = 1; i <= 2; ++i) {
    storeSlot(cusps, i + 4, reduceModulo((180.0 + mc) + i * s, 360.0));
  }
  // Quadrant from the Ascendant to the lower meridian: cusps 2, 3 and 4.
  q = reduceModulo(180.0 + mc, 360.0) - asc;
  if (q < 0.0) q += 360.0;
  storeSlot(cusps, 1, asc);
  s = q / 3.0;
  for (int i = 1; i <= 3; ++i) {
    storeSlot(cusps, i + 1, reduceModulo(i * s + asc, 360.0));
  }
  storeOpposites(cusps);
}

void zeroAriesCusps(CuspTable& cusps) {
  for (int i = 1; i <= 12; ++i) {
    storeSlot(cusps, i, reduceModulo((i - 1) * 30.0, 360.0));
  }
}

}  // namespace planets
