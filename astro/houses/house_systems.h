// The eleven house systems. Each takes frame quantities (RAMC and the
// latitude phi in radians, MC and ASC in degrees) and writes slots 1-12 of
// the table in degrees with their computable flags; none touches slot 0, MC
// or ASC.
#pragma once

#include "astro/houses/houses.h"

namespace planets {

// --- Division of the equator or the prime vertical (closed formulas) ---

// 0: the equator divided from the meridian, carried to the ecliptic along
// great circles through the north and south points of the horizon.
void regiomontanusCusps(double ramc, double phi, CuspTable& cusps, const Obliquity& e = classicalObliquity());

// 1: the prime vertical divided, carried the same way. In the classical
// cusps the division angle carries a 0.000001 degree offset so that its
// tangent stays finite at the horizon (cusps 1 and 7 lie that far past it);
// `offset` is that offset in degrees.
inline constexpr double kCampanusHorizonOffset = 0.000001;
void campanusCusps(double ramc, double phi, CuspTable& cusps, const Obliquity& e = classicalObliquity(),
                   double offset = kCampanusHorizonOffset);

// 7: the equator divided, carried along hour circles; cusp 10 is the MC,
// cusp 1 the ecliptic point of right ascension RAMC + 90 degrees. Does not
// depend on the latitude.
void meridianCusps(double ramc, CuspTable& cusps, const Obliquity& e = classicalObliquity());

// 9: the equator divided, carried along great circles through the ecliptic
// poles; neither the MC nor the ASC is a cusp. Does not depend on the
// latitude.
void morinusCusps(double ramc, CuspTable& cusps, const Obliquity& e = classicalObliquity());

// --- Division of semi-arcs ---

// One Placidus cusp, degrees in [0, 360) but not reduced: ten passes (no
// convergence test) of the semi-arc relation from the starting right
// ascension r0; f divides the semi-arc (3 or 1.5), lower selects the
// nocturnal semi-arc. NaN where the semi-arc does not exist on the way
// (a point that never rises or never sets, beyond the polar circles).
// `settle`: pass on (up to 100 passes) until the right ascension no longer
// changes, as the modern cusps do; the classical ones take the ten passes.
double placidusCusp(double ramc, double phi, double r0, double f, bool lower,
                    const Obliquity& e = classicalObliquity(), bool settle = false);

// 2: cusps 1 and 4 from ASC and MC, 2, 3, 5 and 6 by iteration, 7-12
// opposite. Beyond the polar circles the iterated cusps and their opposites
// can be not computable; ASC, MC and their opposites always are.
void placidusCusps(double ramc, double phi, double mc, double asc, CuspTable& cusps,
                   const Obliquity& e = classicalObliquity(), bool settle = false);

// Ecliptic longitude (radians) of the house circle crossing the equator at
// right ascension r with pole height p; equals cuspLongitude(r, tan p).
double topocentricCusp(double r, double p, const Obliquity& e = classicalObliquity());

// 3: pole heights whose tangents are thirds of tan phi; any latitude.
void topocentricCusps(double ramc, double phi, double mc, CuspTable& cusps,
                      const Obliquity& e = classicalObliquity());

// 4: the semi-arc of the Midheaven's degree trisected. Cusp 10 is the MC and
// cusp 4 its opposite at every latitude; every intermediate cusp lies in the
// quadrant between the angles that bound it, or is not computable. Where the
// Midheaven's degree never rises or sets (beyond the polar circles) only the
// cusps on the horizon and the meridian are computable: 1 and 7 do not use
// the semi-arc.
void kochCusps(double ramc, double phi, CuspTable& cusps, const Obliquity& e = classicalObliquity());

// --- Division of the ecliptic ---

// 5: twelve signs of 30 degrees from the Ascendant (cusp 1 = ASC).
void equalAscendantCusps(double asc, CuspTable& cusps);

// 6: twelve signs of 30 degrees from the Midheaven, which is cusp 1 here.
void equalMidheavenCusps(double mc, CuspTable& cusps);

// 8: each ecliptic quadrant between the angles trisected.
void porphyryCusps(double asc, double mc, CuspTable& cusps);

// 10: the signs as houses, 0, 30, ..., 330, whatever the time and place.
void zeroAriesCusps(CuspTable& cusps);

}  // namespace planets
