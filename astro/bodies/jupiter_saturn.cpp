// Perturbations of Jupiter and Saturn by each other (and Saturn's by
// Uranus), as trigonometric series in the great-planet arguments with
// coefficients quadratic in u = T / 5 + 0.1. zeta = Q - P is the near 5:2
// commensurability of Jupiter and Saturn; psi = S - Q that of Saturn and
// Uranus. The sines and cosines are formed once per call and shared by all
// series of the operation.
#include "astro/bodies/jupiter_saturn.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "astro/angles/angles.h"
#include "astro/bodies/great_planet_series.h"

namespace planets {
namespace {

using detail::readsOnly;
using detail::SeriesTerm;
using detail::sumSeries;

// The sines and cosines the tables multiply; Z stands for zeta, Psi for psi,
// a digit for a multiple of the angle (kSin3Z is sin 3 zeta).
enum Factor : std::uint8_t {
  // The factor for rows with a single trigonometric function. formJupiterFactors sets it to 1, so
  // a row {kSinV, kOne, ...} is just its coefficient times sin V, and every row has the same
  // shape, a product of two factors.
  kOne,
  kSinQ, kCosQ, kSin2Q, kCos2Q, kSin3Q, kCos3Q, kSin4Q, kCos4Q,
  kSinV, kCosV, kSin2V, kCos2V, kSinW,
  // Jupiter's tables stop at cos 5 zeta; sin 5 zeta appears only in Saturn's eccentricity.
  kSinZ, kCosZ, kSin2Z, kCos2Z, kSin3Z, kCos3Z, kSin4Z, kCos4Z, kSin5Z, kCos5Z,
  // Psi occurs only at multiples 2 and 3 and only in Saturn's tables, so jupiterPerturbations
  // never forms it.
  kSin2Psi, kCos2Psi, kSin3Psi, kCos3Psi,
  // Must stay last: it sizes the Factors array, 28 entries from kOne to kCos3Psi. The masks give
  // each factor one bit of a 64-bit word, so the count may not pass 64.
  kFactorCount
};

using Term = SeriesTerm<Factor>;
using Factors = std::array<double, kFactorCount>;

// The 1 is 64 bits wide before the shift, so the mask has room for every factor whatever the width
// of int. kOne has the value 0 and gives 1, kSinQ gives 2, kCosQ gives 4.
constexpr std::uint64_t bit(Factor f) { return std::uint64_t{1} << f; }

// The 17 factors Jupiter forms, and the 27 of Saturn.
constexpr std::uint64_t kJupiterFactors =
    bit(kOne) | bit(kSinQ) | bit(kCosQ) | bit(kSin2Q) | bit(kCos2Q) | bit(kSinV) | bit(kCosV) |
    bit(kSin2V) | bit(kSinW) | bit(kSinZ) | bit(kCosZ) | bit(kSin2Z) | bit(kCos2Z) | bit(kSin3Z) |
    bit(kCos3Z) | bit(kSin4Z) | bit(kCos4Z) | bit(kCos5Z);
// Builds on Jupiter's mask just as saturnPerturbations builds on formJupiterFactors: the ten bits
// added here are the ten entries it fills in after that call. With kOne counted this makes 28
// bits, every factor of the enum. The masks are written by hand, so adding or removing an
// assignment in either function needs the same change here.
constexpr std::uint64_t kSaturnFactors = kJupiterFactors | bit(kSin3Q) | bit(kCos3Q) |
                                         bit(kSin4Q) | bit(kCos4Q) | bit(kCos2V) | bit(kSin5Z) |
                                         bit(kSin2Psi) | bit(kCos2Psi) | bit(kSin3Psi) |
                                         bit(kCos3Psi);

// Rows: first factor, second factor, c0, c1 (times u), c2 (times u^2).

// Jupiter, correction A to the mean longitude, degrees.
constexpr std::array<Term, 23> kJupiterLongitude = {{
    // 1-10
    {kSinV, kOne, 0.331364, -0.010281, -0.004692},
    {kCosV, kOne, 0.003228, -0.064436, 0.002075},
    {kSin2V, kOne, -0.003083, -0.000275, 0.000489},
    {kSinW, kOne, 0.002472, 0, 0},
    {kSinZ, kOne, 0.013619, 0, 0},
    {kSin2Z, kOne, 0.018472, 0, 0},
    {kSin3Z, kOne, 0.006717, 0, 0},
    {kSin4Z, kOne, 0.002775, 0, 0},
    {kSin2Z, kSinQ, 0.006417, 0, 0},
    {kSinZ, kSinQ, 0.007275, -0.001253, 0},
    // 11-20
    {kSin3Z, kSinQ, 0.002439, 0, 0},
    {kSinZ, kCosQ, -0.035681, -0.001208, 0},
    {kCos2Z, kSinQ, -0.003767, 0, 0},
    {kCosZ, kSinQ, -0.033839, -0.001125, 0},
    {kSin2Z, kCosQ, -0.004261, 0, 0},
    {kCosZ, kCosQ, -0.006333, 0.001161, 0},
    {kCosQ, kOne, 0.002178, 0, 0},
    {kCos2Z, kCosQ, -0.006675, 0, 0},
    {kCos3Z, kCosQ, -0.002664, 0, 0},
    {kSinZ, kSin2Q, -0.002572, 0, 0},
    // 21-23
    {kSin2Z, kSin2Q, -0.003567, 0, 0},
    {kCosZ, kCos2Q, 0.002094, 0, 0},
    {kCos2Z, kCos2Q, 0.003342, 0, 0},
}};

// Jupiter, eccentricity, units of 1e-7.
constexpr std::array<Term, 29> kJupiterEccentricity = {{
    // 1-10
    {kSinV, kOne, 3606, 130, -43},
    {kCosV, kOne, 1289, -580, 0},
    {kSinZ, kSinQ, -6764, 0, 0},
    {kSin2Z, kSinQ, -1110, 0, 0},
    {kSin3Z, kSinQ, -224, 0, 0},
    {kSinQ, kOne, -204, 0, 0},
    {kCosZ, kSinQ, 1284, 116, 0},
    {kCos2Z, kSinQ, 188, 0, 0},
    {kSinZ, kCosQ, 1460, 130, 0},
    {kSin2Z, kCosQ, 224, 0, 0},
    // 11-20
    {kCosQ, kOne, -817, 0, 0},
    {kCosZ, kCosQ, 6074, 0, 0},
    {kCos2Z, kCosQ, 992, 0, 0},
    {kCos3Z, kCosQ, 508, 0, 0},
    {kCos4Z, kCosQ, 230, 0, 0},
    {kCos5Z, kCosQ, 108, 0, 0},
    {kSinZ, kSin2Q, -956, -73, 0},
    {kSin2Z, kSin2Q, 448, 0, 0},
    {kSin3Z, kSin2Q, 137, 0, 0},
    {kCosZ, kSin2Q, -997, 108, 0},
    // 21-29
    {kCos2Z, kSin2Q, 480, 0, 0},
    {kCos3Z, kSin2Q, 148, 0, 0},
    {kSinZ, kCos2Q, -956, 99, 0},
    {kSin2Z, kCos2Q, 490, 0, 0},
    {kSin3Z, kCos2Q, 158, 0, 0},
    {kCos2Q, kOne, 179, 0, 0},
    {kCosZ, kCos2Q, 1024, 75, 0},
    {kCos2Z, kCos2Q, -437, 0, 0},
    {kCos3Z, kCos2Q, -132, 0, 0},
}};

// Jupiter, B, degrees: with A it gives the correction to the mean anomaly.
constexpr std::array<Term, 18> kJupiterAnomaly = {{
    // 1-10
    {kSinV, kOne, 0.007192, -0.003147, 0},
    {kSinQ, kOne, -0.004344, 0, 0},
    {kCosV, kOne, -0.020428, -0.000675, 0.000197},
    {kCosZ, kSinQ, 0.034036, 0, 0},
    {kSinZ, kSinQ, 0.007269, 0.000672, 0},
    {kCos2Z, kSinQ, 0.005614, 0, 0},
    {kCos3Z, kSinQ, 0.002964, 0, 0},
    {kSinZ, kCosQ, 0.037761, 0, 0},
    {kSin2Z, kCosQ, 0.006158, 0, 0},
    {kCosZ, kCosQ, -0.006603, 0, 0},
    // 11-18
    {kSinZ, kSin2Q, -0.005356, 0, 0},
    {kSin2Z, kSin2Q, 0.002722, 0, 0},
    {kCosZ, kSin2Q, 0.004483, 0, 0},
    {kCos2Z, kSin2Q, -0.002642, 0, 0},
    {kSinZ, kCos2Q, 0.004403, 0, 0},
    {kSin2Z, kCos2Q, -0.002536, 0, 0},
    {kCosZ, kCos2Q, 0.005547, 0, 0},
    {kCos2Z, kCos2Q, -0.002689, 0, 0},
}};

// Jupiter, semi-major axis, units of 1e-6 AU.
constexpr std::array<Term, 11> kJupiterAxis = {{
    // 1-10
    {kCosZ, kOne, 205, 0, 0},
    {kCosV, kOne, -263, 0, 0},
    {kCos2Z, kOne, 693, 0, 0},
    {kCos3Z, kOne, 312, 0, 0},
    {kCos4Z, kOne, 147, 0, 0},
    {kSinZ, kSinQ, 299, 0, 0},
    {kCos2Z, kSinQ, 181, 0, 0},
    {kSin2Z, kCosQ, 204, 0, 0},
    {kSin3Z, kCosQ, 111, 0, 0},
    {kCosZ, kCosQ, -337, 0, 0},
    // 11-11
    {kCos2Z, kCosQ, -111, 0, 0},
}};

// Saturn, correction A to the mean longitude, degrees.
constexpr std::array<Term, 24> kSaturnLongitude = {{
    // 1-10
    {kSin2V, kOne, 0.007581, 0, 0},
    {kSinW, kOne, -0.007986, 0, 0},
    {kSinZ, kOne, -0.148811, 0, 0},
    {kSin2Z, kOne, -0.040786, 0, 0},
    {kSinV, kOne, -0.814181, 0.01815, -0.016714},
    {kCosV, kOne, -0.010497, 0.160906, -0.0041},
    {kSin3Z, kOne, -0.015208, 0, 0},
    {kSin4Z, kOne, -0.006339, 0, 0},
    {kSinQ, kOne, -0.006244, 0, 0},
    {kSin2Z, kSinQ, -0.0165, 0, 0},
    // 11-20
    {kSinZ, kSinQ, 0.008931, 0.002728, 0},
    {kSin3Z, kSinQ, -0.005775, 0, 0},
    {kCosZ, kSinQ, 0.081344, 0.003206, 0},
    {kCos2Z, kSinQ, 0.015019, 0, 0},
    {kSinZ, kCosQ, 0.085581, 0.002494, 0},
    {kCos2Z, kCosQ, 0.014394, 0, 0},
    {kCosZ, kCosQ, 0.025328, -0.003117, 0},
    {kCos3Z, kCosQ, 0.006319, 0, 0},
    {kSinZ, kSin2Q, 0.006369, 0, 0},
    {kSin2Z, kSin2Q, 0.009156, 0, 0},
    // 21-24
    {kSin3Psi, kSin2Q, 0.007525, 0, 0},
    {kCosZ, kCos2Q, -0.005236, 0, 0},
    {kCos2Z, kCos2Q, -0.007736, 0, 0},
    {kCos3Psi, kCos2Q, -0.007528, 0, 0},
}};

// Saturn, eccentricity, units of 1e-7.
constexpr std::array<Term, 49> kSaturnEccentricity = {{
    // 1-10
    {kSinV, kOne, -7927, 2548, 91},
    {kCosV, kOne, 13381, 1226, -253},
    {kSin2V, kOne, 248, -121, 0},
    {kCos2V, kOne, -305, -91, 0},
    {kSin2Z, kOne, 412, 0, 0},
    {kSinQ, kOne, 12415, 0, 0},
    {kSinZ, kSinQ, 390, -617, 0},
    {kSin2Z, kSinQ, 165, -204, 0},
    {kCosZ, kSinQ, 26599, 0, 0},
    {kCos2Z, kSinQ, -4687, 0, 0},
    // 11-20
    {kCos3Z, kSinQ, -1870, 0, 0},
    {kCos4Z, kSinQ, -821, 0, 0},
    {kCos5Z, kSinQ, -377, 0, 0},
    {kCos2Psi, kSinQ, 497, 0, 0},
    {kCosQ, kOne, 163, -611, 0},
    {kSinZ, kCosQ, -12696, 0, 0},
    {kSin2Z, kCosQ, -4200, 0, 0},
    {kSin3Z, kCosQ, -1503, 0, 0},
    {kSin4Z, kCosQ, -619, 0, 0},
    {kSin5Z, kCosQ, -268, 0, 0},
    // 21-30
    {kCosZ, kCosQ, -282, -1306, 0},
    {kCos2Z, kCosQ, -86, 230, 0},
    {kSin2Psi, kCosQ, 461, 0, 0},
    {kSin2Q, kOne, -350, 0, 0},
    {kSinZ, kSin2Q, 2211, -286, 0},
    {kSin2Z, kSin2Q, -2208, 0, 0},
    {kSin3Z, kSin2Q, -568, 0, 0},
    {kSin4Z, kSin2Q, -346, 0, 0},
    {kCosZ, kSin2Q, -2780, -222, 0},
    {kCos2Z, kSin2Q, 2022, 263, 0},
    // 31-40
    {kCos3Z, kSin2Q, 248, 0, 0},
    {kSin3Psi, kSin2Q, 242, 0, 0},
    {kCos3Psi, kSin2Q, 467, 0, 0},
    {kCos2Q, kOne, -490, 0, 0},
    {kSinZ, kCos2Q, -2842, -279, 0},
    {kSin2Z, kCos2Q, 128, 226, 0},
    {kSin3Z, kCos2Q, 224, 0, 0},
    {kCosZ, kCos2Q, -1594, 282, 0},
    {kCos2Z, kCos2Q, 2162, -207, 0},
    {kCos3Z, kCos2Q, 561, 0, 0},
    // 41-49
    {kCos4Z, kCos2Q, 343, 0, 0},
    {kSin3Psi, kCos2Q, 469, 0, 0},
    {kCos3Psi, kCos2Q, -242, 0, 0},
    {kSinZ, kSin3Q, -205, 0, 0},
    {kSin3Z, kSin3Q, 262, 0, 0},
    {kCosZ, kCos3Q, 208, 0, 0},
    {kCos3Z, kCos3Q, -271, 0, 0},
    {kCos3Z, kSin4Q, -382, 0, 0},
    {kSin3Z, kCos4Q, -376, 0, 0},
}};

// Saturn, B, degrees. Rows 14 and 17 share the factor cos 2 zeta cos 2Q;
// both are summed.
constexpr std::array<Term, 17> kSaturnAnomaly = {{
    // 1-10
    {kSinV, kOne, 0.077108, 0.007186, -0.001533},
    {kSinZ, kOne, -0.007075, 0, 0},
    {kCosV, kOne, 0.045803, -0.014766, -0.000536},
    {kCosQ, kOne, -0.072586, 0, 0},
    {kSinZ, kSinQ, -0.075825, 0, 0},
    {kSin2Z, kSinQ, -0.024839, 0, 0},
    {kSin3Z, kSinQ, -0.008631, 0, 0},
    {kCosZ, kCosQ, -0.150383, 0, 0},
    {kCos2Z, kCosQ, 0.026897, 0, 0},
    {kCos3Z, kCosQ, 0.010053, 0, 0},
    // 11-17
    {kSinZ, kSin2Q, -0.013597, -0.001719, 0},
    {kSin2Z, kCos2Q, 0.011981, 0, 0},
    {kCosZ, kSin2Q, -0.007742, 0.001517, 0},
    {kCos2Z, kCos2Q, 0.013586, -0.001375, 0},
    {kSinZ, kCos2Q, -0.013667, 0.001239, 0},
    {kCosZ, kCos2Q, 0.014861, 0.001136, 0},
    {kCos2Z, kCos2Q, -0.013064, -0.001628, 0},
}};

// Saturn, semi-major axis, units of 1e-6 AU.
constexpr std::array<Term, 36> kSaturnAxis = {{
    // 1-10
    {kSinV, kOne, 572, 0, 0},
    {kSin2Z, kCosQ, -1590, 0, 0},
    {kCosV, kOne, 2933, 0, 0},
    {kSin3Z, kCosQ, -647, 0, 0},
    {kCosZ, kOne, 33629, 0, 0},
    {kSin4Z, kCosQ, -344, 0, 0},
    {kCos2Z, kOne, -3081, 0, 0},
    {kCosZ, kCosQ, 2885, 0, 0},
    {kCos3Z, kOne, -1423, 0, 0},
    {kCos2Z, kCosQ, 2172, 102, 0},
    // 11-20
    {kCos4Z, kOne, -671, 0, 0},
    {kCos3Z, kCosQ, 296, 0, 0},
    {kCos5Z, kOne, -320, 0, 0},
    {kSin2Z, kSin2Q, -267, 0, 0},
    {kSinQ, kOne, 1098, 0, 0},
    {kCosZ, kSin2Q, -778, 0, 0},
    {kSinZ, kSinQ, -2812, 0, 0},
    {kCos2Z, kSin2Q, 495, 0, 0},
    {kSin2Z, kSinQ, 688, 0, 0},
    {kCos3Z, kSin2Q, 250, 0, 0},
    // 21-30
    {kSin3Z, kSinQ, -393, 0, 0},
    {kSinZ, kCos2Q, -856, 0, 0},
    {kSin4Z, kSinQ, -228, 0, 0},
    {kSin2Z, kCos2Q, 441, 0, 0},
    {kCosZ, kSinQ, 2138, 0, 0},
    {kCos2Z, kCos2Q, 296, 0, 0},
    {kCos2Z, kSinQ, -999, 0, 0},
    {kCos3Z, kCos2Q, 211, 0, 0},
    {kCos3Z, kSinQ, -642, 0, 0},
    {kSinZ, kSin3Q, -427, 0, 0},
    // 31-36
    {kCos4Z, kSinQ, -325, 0, 0},
    {kSin3Z, kSin3Q, 398, 0, 0},
    {kCosQ, kOne, -890, 0, 0},
    {kCosZ, kCos3Q, 344, 0, 0},
    {kSinZ, kCosQ, 2206, 0, 0},
    {kCos3Z, kCos3Q, -427, 0, 0},
}};

// Saturn, heliocentric latitude, degrees.
constexpr std::array<Term, 6> kSaturnLatitude = {{
    {kCosZ, kSinQ, 0.000747, 0, 0},
    {kCosZ, kCosQ, 0.001069, 0, 0},
    {kSin2Z, kSin2Q, 0.002108, 0, 0},
    {kCos2Z, kSin2Q, 0.001261, 0, 0},
    {kSin2Z, kCos2Q, 0.001236, 0, 0},
    {kCos2Z, kCos2Q, -0.002075, 0, 0},
}};

// 23 + 29 + 18 + 11 rows. size() is the length declared in the array type, not the number of rows
// typed, so adding or dropping a row means changing that length and this total together.
static_assert(kJupiterLongitude.size() + kJupiterEccentricity.size() + kJupiterAnomaly.size() +
                  kJupiterAxis.size() == 81);
// 24 + 49 + 17 + 36 + 6 rows; the fifth table, the latitude, has no counterpart for Jupiter.
static_assert(kSaturnLongitude.size() + kSaturnEccentricity.size() + kSaturnAnomaly.size() +
                  kSaturnAxis.size() + kSaturnLatitude.size() == 132);
// Ties the tables to the factors that are formed. The Factors array starts out zeroed, so a row
// naming a factor its operation does not form would be multiplied by 0 and drop out of the sum
// with no error at run time. To use a new factor in a Jupiter row, add its assignment to
// formJupiterFactors and its bit to kJupiterFactors.
static_assert(readsOnly(kJupiterLongitude, kJupiterFactors) &&
              readsOnly(kJupiterEccentricity, kJupiterFactors) &&
              readsOnly(kJupiterAnomaly, kJupiterFactors) && readsOnly(kJupiterAxis, kJupiterFactors));
// Saturn's mask already holds the whole enum. A factor added to the enum for a Saturn row needs
// its bit there and its assignment in saturnPerturbations.
static_assert(readsOnly(kSaturnLongitude, kSaturnFactors) &&
              readsOnly(kSaturnEccentricity, kSaturnFactors) &&
              readsOnly(kSaturnAnomaly, kSaturnFactors) && readsOnly(kSaturnAxis, kSaturnFactors) &&
              readsOnly(kSaturnLatitude, kSaturnFactors));

// The factors both planets use.
void formJupiterFactors(const GreatPlanetArguments& g, double zeta, Factors& f) {
  // The callers pass a zeroed array, so this entry has to be set as well: left at 0 it would
  // cancel every single-factor row, among them the sin V term that leads Jupiter's longitude.
  f[kOne] = 1.0;
  // Each multiple is computed directly from its angle, not built up from sin Q and cos Q, so no
  // entry depends on another and the order of these lines is free.
  f[kSinQ] = std::sin(g.q);
  f[kCosQ] = std::cos(g.q);
  f[kSin2Q] = std::sin(2.0 * g.q);
  f[kCos2Q] = std::cos(2.0 * g.q);
  f[kSinV] = std::sin(g.v);
  f[kCosV] = std::cos(g.v);
  f[kSin2V] = std::sin(2.0 * g.v);
  f[kSinW] = std::sin(g.w);
  // zeta is a difference of two angles and may be negative or exceed a turn. Only integer
  // multiples of it are used, so whole turns in P or Q change no factor beyond rounding.
  f[kSinZ] = std::sin(zeta);
  f[kCosZ] = std::cos(zeta);
  f[kSin2Z] = std::sin(2.0 * zeta);
  f[kCos2Z] = std::cos(2.0 * zeta);
  f[kSin3Z] = std::sin(3.0 * zeta);
  f[kCos3Z] = std::cos(3.0 * zeta);
  f[kSin4Z] = std::sin(4.0 * zeta);
  f[kCos4Z] = std::cos(4.0 * zeta);
  // Jupiter's eccentricity has a row for cos 5 zeta. It has none for sin 5 zeta or cos 2V, which
  // are left to saturnPerturbations.
  f[kCos5Z] = std::cos(5.0 * zeta);
}

}  // namespace

// Forms the arguments, then the factors, then sums one table for each field. The sums depend on T
// alone; the given eccentricity serves only to turn B into an angle. Fields are assigned, not
// added to, so what they held before does not matter.
void jupiterPerturbations(double centuries, double eccentricity, PerturbationSet& set) {
  const GreatPlanetArguments g = greatPlanetArguments(centuries);
  const double zeta = g.q - g.p;
  Factors f{};
  formJupiterFactors(g, zeta, f);
  // At T = 0, u is 0.1, and the first longitude row has the coefficient 0.331364 - 0.0010281 -
  // 0.00004692 = 0.33028898 degrees before it is multiplied by sin V.
  const double u = g.upsilon;

  set.dMeanLongitude = degToRad(sumSeries(kJupiterLongitude, f, u));
  // The table is in units of 1e-7: at T = 0 the sum is about 3603, which gives 0.000360.
  set.dEccentricity = 0.0000001 * sumSeries(kJupiterEccentricity, f, u);
  // Mean anomaly is mean longitude less the longitude of perihelion, and B / e is the shift of the
  // perihelion, hence the subtraction. dMeanLongitude is read back here, so it must be assigned
  // first. At T = 0, B is about -0.01728 degrees, or -0.00030156 radians; divided by e =
  // 0.04833475 that is -0.006239, and 0.005040 + 0.006239 = 0.011279 radians. An eccentricity of 0
  // would make the quotient infinite or NaN.
  set.dMeanAnomaly = set.dMeanLongitude - degToRad(sumSeries(kJupiterAnomaly, f, u)) / eccentricity;
  set.dSemiMajorAxis = 0.000001 * sumSeries(kJupiterAxis, f, u);
}

// Follows the same path as jupiterPerturbations, with ten more factors and a fifth table. It
// computes its own arguments and keeps nothing between calls, so the two operations can run in
// either order or alone.
void saturnPerturbations(double centuries, double eccentricity, PerturbationSet& set) {
  const GreatPlanetArguments g = greatPlanetArguments(centuries);
  const double zeta = g.q - g.p;
  const double psi = g.s - g.q;
  Factors f{};
  formJupiterFactors(g, zeta, f);
  // formJupiterFactors leaves these ten entries at 0. They can be filled in any order, but all of
  // them before the first sumSeries call, which would otherwise lose the rows that use them.
  f[kSin3Q] = std::sin(3.0 * g.q);
  f[kCos3Q] = std::cos(3.0 * g.q);
  f[kSin4Q] = std::sin(4.0 * g.q);
  f[kCos4Q] = std::cos(4.0 * g.q);
  f[kCos2V] = std::cos(2.0 * g.v);
  f[kSin5Z] = std::sin(5.0 * zeta);
  f[kSin2Psi] = std::sin(2.0 * psi);
  f[kCos2Psi] = std::cos(2.0 * psi);
  f[kSin3Psi] = std::sin(3.0 * psi);
  f[kCos3Psi] = std::cos(3.0 * psi);
  const double u = g.upsilon;

  set.dMeanLongitude = degToRad(sumSeries(kSaturnLongitude, f, u));
  set.dEccentricity = 0.0000001 * sumSeries(kSaturnEccentricity, f, u);
  // At T = 0, B is about 0.0811 degrees, or 0.0014158 radians. Divided by e = 0.05589232 it gives
  // 0.025330, and -0.013318 - 0.025330 = -0.038648 radians.
  set.dMeanAnomaly = set.dMeanLongitude - degToRad(sumSeries(kSaturnAnomaly, f, u)) / eccentricity;
  set.dSemiMajorAxis = 0.000001 * sumSeries(kSaturnAxis, f, u);
  // The table is in degrees and the field in radians: at T = 0 a sum of about -0.000276 degrees
  // becomes -0.0000048157.
  set.dLatitude = degToRad(sumSeries(kSaturnLatitude, f, u));
}

}  // namespace planets
