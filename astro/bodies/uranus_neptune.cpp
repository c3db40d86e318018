// Perturbations of Uranus and Neptune by the other great planets. Besides
// corrections to the elements, these series give direct corrections to the
// heliocentric longitude, latitude and radius vector. They rest on the
// great-planet arguments and one more, G (moving with Neptune), with
// H = 2G - S the near 2:1 commensurability of Neptune and Uranus.
#include "astro/bodies/uranus_neptune.h"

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

// The sines and cosines the tables multiply. Z, Eta and Th stand for the
// difference angles zeta, eta and theta (defined per planet); a digit is a
// multiple of the angle (kSin2Th is sin 2 theta); "Plus" names the sine or
// cosine of a combined angle (kCos2SPlusEta is cos(2S + eta)).
enum Factor : std::uint8_t {
  kOne,
  kSinH, kCosH, kSin2H, kCos2H, kSinW,
  kSinS, kCosS, kSin2S, kCos2S, kSinG, kCosG,
  kSinZ, kCosZ, kSinEta, kCosEta, kSin4Eta,
  kSinTh, kCosTh, kSin2Th, kCos2Th, kSin3Th, kCos3Th, kCos4Th,
  kSinSPlusEta, kCosSPlusEta, kCos2SPlusEta, kSinSPlus3Th,
  kFactorCount
};

using Term = SeriesTerm<Factor>;
using Factors = std::array<double, kFactorCount>;

constexpr std::uint64_t bit(Factor f) { return std::uint64_t{1} << f; }

constexpr std::uint64_t kUranusFactors =
    bit(kOne) | bit(kSinH) | bit(kCosH) | bit(kSin2H) | bit(kCos2H) | bit(kSinW) | bit(kSinS) |
    bit(kCosS) | bit(kSin2S) | bit(kCos2S) | bit(kSinZ) | bit(kCosZ) | bit(kSinEta) |
    bit(kCosEta) | bit(kSin4Eta) | bit(kSinTh) | bit(kCosTh) | bit(kSin2Th) | bit(kCos2Th) |
    bit(kSin3Th) | bit(kCos3Th) | bit(kCos4Th) | bit(kSinSPlusEta) | bit(kCosSPlusEta) |
    bit(kCos2SPlusEta) | bit(kSinSPlus3Th);
constexpr std::uint64_t kNeptuneFactors =
    bit(kOne) | bit(kSinH) | bit(kCosH) | bit(kSin2H) | bit(kCos2H) | bit(kSinG) | bit(kCosG) |
    bit(kSinZ) | bit(kCosZ) | bit(kSinEta) | bit(kCosEta) | bit(kCosTh) | bit(kSin2Th) |
    bit(kCos2Th);

// Rows: first factor, second factor, c0, c1 (times u), c2 (times u^2).

// Uranus, mean-longitude correction, degrees.
constexpr std::array<Term, 5> kUranusMeanLongitude = {{
    {kSinH, kOne, 0.864319, -0.001583, 0},
    {kCosH, kOne, 0.082222, -0.006833, 0},
    {kSin2H, kOne, 0.036017, 0, 0},
    {kCos2H, kOne, -0.003019, 0, 0},
    {kSinW, kOne, 0.008122, 0, 0},
}};

// Uranus, B, degrees: with the mean-longitude correction it gives that of
// the mean anomaly.
constexpr std::array<Term, 3> kUranusAnomaly = {{
    {kSinH, kOne, 0.120303, 0, 0},
    {kSin2H, kOne, 0.006197, 0, 0},
    {kCosH, kOne, 0.019472, -0.000947, 0},
}};

// Uranus, eccentricity, units of 1e-7.
constexpr std::array<Term, 3> kUranusEccentricity = {{
    {kSinH, kOne, -3349, 163, 0},
    {kCosH, kOne, 20981, 0, 0},
    {kCos2H, kOne, 1311, 0, 0},
}};

// Uranus, heliocentric longitude, degrees.
constexpr std::array<Term, 10> kUranusLongitude = {{
    {kSinSPlusEta, kOne, 0.010122, -0.000988, 0},
    {kCosSPlusEta, kOne, -0.038581, 0.002031, -0.00191},
    {kCos2SPlusEta, kOne, 0.034964, -0.001038, 0.000868},
    {kSinSPlus3Th, kOne, 0.005594, 0, 0},
    {kSinZ, kOne, -0.014808, 0, 0},
    {kSinEta, kOne, -0.005794, 0, 0},
    {kCosEta, kOne, 0.002347, 0, 0},
    {kSinTh, kOne, 0.009872, 0, 0},
    {kSin2Th, kOne, 0.008803, 0, 0},
    {kSin3Th, kOne, -0.004308, 0, 0},
}};

// Uranus, heliocentric latitude, degrees.
constexpr std::array<Term, 8> kUranusLatitude = {{
    {kSinS, kSinEta, 0.000458, 0, 0},
    {kSinS, kCosEta, -0.000642, 0, 0},
    {kSinS, kCos4Th, -0.000517, 0, 0},
    {kCosS, kSinEta, -0.000347, 0, 0},
    {kCosS, kCosEta, -0.000853, 0, 0},
    {kCosS, kSin4Eta, -0.000517, 0, 0},
    {kSin2S, kCos2Th, 0.000403, 0, 0},
    {kCos2S, kSin2Th, 0.000403, 0, 0},
}};

// Uranus, radius vector, units of 1e-6 AU; row 2 is the constant term.
constexpr std::array<Term, 13> kUranusRadius = {{
    // 1-10
    {kCosZ, kOne, 4985, 0, 0},
    {kOne, kOne, -25948, 0, 0},
    {kCosS, kOne, -1230, 0, 0},
    {kCosEta, kOne, 3354, 0, 0},
    {kCos2Th, kOne, 904, 0, 0},
    {kCosTh, kOne, 894, 0, 0},
    {kCos3Th, kOne, -894, 0, 0},
    {kCosS, kSinEta, 5795, 0, 0},
    {kSinS, kSinEta, -1165, 0, 0},
    {kCos2S, kSinEta, 1388, 0, 0},
    // 11-13
    {kCosS, kCosEta, 1351, 0, 0},
    {kSinS, kCosEta, 5702, 0, 0},
    {kSin2S, kCosEta, 1388, 0, 0},
}};

// Neptune, mean-longitude correction, degrees.
constexpr std::array<Term, 3> kNeptuneMeanLongitude = {{
    {kSinH, kOne, -0.589833, 0.001089, 0},
    {kCosH, kOne, -0.056094, 0.004658, 0},
    {kSin2H, kOne, -0.024286, 0, 0},
}};

// Neptune, B, degrees.
constexpr std::array<Term, 4> kNeptuneAnomaly = {{
    {kSinH, kOne, 0.024039, 0, 0},
    {kCosH, kOne, -0.025303, 0, 0},
    {kSin2H, kOne, 0.006206, 0, 0},
    {kCos2H, kOne, -0.005992, 0, 0},
}};

// Neptune, eccentricity, units of 1e-7.
constexpr std::array<Term, 4> kNeptuneEccentricity = {{
    {kSinH, kOne, 4389, 0, 0},
    {kSin2H, kOne, 1129, 0, 0},
    {kCosH, kOne, 4262, 0, 0},
    {kCos2H, kOne, 1089, 0, 0},
}};

// Neptune, semi-major axis, units of 1e-6 AU.
constexpr std::array<Term, 3> kNeptuneAxis = {{
    {kCosH, kOne, 8189, 0, 0},
    {kSinH, kOne, -817, 0, 0},
    {kCos2H, kOne, 781, 0, 0},
}};

// Neptune, heliocentric longitude, degrees.
constexpr std::array<Term, 5> kNeptuneLongitude = {{
    {kSinZ, kOne, -0.009556, 0, 0},
    {kSinEta, kOne, -0.005178, 0, 0},
    {kSin2Th, kOne, 0.002572, 0, 0},
    {kCos2Th, kSinG, -0.002972, 0, 0},
    {kSin2Th, kCosG, -0.002833, 0, 0},
}};

// Neptune, heliocentric latitude, degrees.
constexpr std::array<Term, 2> kNeptuneLatitude = {{
    {kCos2Th, kSinG, 0.000336, 0, 0},
    {kSin2Th, kCosG, 0.000364, 0, 0},
}};

// Neptune, radius vector, units of 1e-6 AU; row 2 is the constant term.
constexpr std::array<Term, 5> kNeptuneRadius = {{
    {kCosZ, kOne, 4992, 0, 0},
    {kOne, kOne, -40596, 0, 0},
    {kCosEta, kOne, 2744, 0, 0},
    {kCosTh, kOne, 2044, 0, 0},
    {kCos2Th, kOne, 1051, 0, 0},
}};

// The semi-major axis of Uranus is the single term -0.003825 cos H, kept
// out of the tables; the 42 table rows and it make 43 terms.
static_assert(kUranusMeanLongitude.size() + kUranusAnomaly.size() + kUranusEccentricity.size() +
                  kUranusLongitude.size() + kUranusLatitude.size() + kUranusRadius.size() + 1 ==
              43);
static_assert(kNeptuneMeanLongitude.size() + kNeptuneAnomaly.size() + kNeptuneEccentricity.size() +
                  kNeptuneAxis.size() + kNeptuneLongitude.size() + kNeptuneLatitude.size() +
                  kNeptuneRadius.size() ==
              26);
static_assert(readsOnly(kUranusMeanLongitude, kUranusFactors) &&
              readsOnly(kUranusAnomaly, kUranusFactors) &&
              readsOnly(kUranusEccentricity, kUranusFactors) &&
              readsOnly(kUranusLongitude, kUranusFactors) &&
              readsOnly(kUranusLatitude, kUranusFactors) && readsOnly(kUranusRadius, kUranusFactors));
static_assert(readsOnly(kNeptuneMeanLongitude, kNeptuneFactors) &&
              readsOnly(kNeptuneAnomaly, kNeptuneFactors) &&
              readsOnly(kNeptuneEccentricity, kNeptuneFactors) &&
              readsOnly(kNeptuneAxis, kNeptuneFactors) &&
              readsOnly(kNeptuneLongitude, kNeptuneFactors) &&
              readsOnly(kNeptuneLatitude, kNeptuneFactors) &&
              readsOnly(kNeptuneRadius, kNeptuneFactors));

// G, moving with Neptune's mean anomaly, radians, reduced keeping its sign.
double neptuneArgument(double centuries) { return reduceTwoPi(3.81337 * centuries + 1.46205); }

// H = 2G - S and its sines and cosines, which every series of both planets reads.
void formHFactors(double h, Factors& f) {
  f[kOne] = 1.0;
  f[kSinH] = std::sin(h);
  f[kCosH] = std::cos(h);
  f[kSin2H] = std::sin(2.0 * h);
  f[kCos2H] = std::cos(2.0 * h);
}

}  // namespace

void uranusPerturbations(double centuries, double eccentricity, PerturbationSet& set) {
  const GreatPlanetArguments g = greatPlanetArguments(centuries);
  const double bigG = neptuneArgument(centuries);
  const double h = 2.0 * bigG - g.s;
  const double zeta = g.s - g.p;
  const double eta = g.s - g.q;
  const double theta = bigG - g.s;

  Factors f{};
  formHFactors(h, f);
  f[kSinW] = std::sin(g.w);
  f[kSinS] = std::sin(g.s);
  f[kCosS] = std::cos(g.s);
  f[kSin2S] = std::sin(2.0 * g.s);
  f[kCos2S] = std::cos(2.0 * g.s);
  f[kSinZ] = std::sin(zeta);
  f[kCosZ] = std::cos(zeta);
  f[kSinEta] = std::sin(eta);
  f[kCosEta] = std::cos(eta);
  f[kSin4Eta] = std::sin(4.0 * eta);
  f[kSinTh] = std::sin(theta);
  f[kCosTh] = std::cos(theta);
  f[kSin2Th] = std::sin(2.0 * theta);
  f[kCos2Th] = std::cos(2.0 * theta);
  f[kSin3Th] = std::sin(3.0 * theta);
  f[kCos3Th] = std::cos(3.0 * theta);
  f[kCos4Th] = std::cos(4.0 * theta);
  f[kSinSPlusEta] = std::sin(g.s + eta);
  f[kCosSPlusEta] = std::cos(g.s + eta);
  f[kCos2SPlusEta] = std::cos(2.0 * g.s + eta);
  f[kSinSPlus3Th] = std::sin(g.s + 3.0 * theta);
  const double u = g.upsilon;

  set.dMeanLongitude = degToRad(sumSeries(kUranusMeanLongitude, f, u));
  set.dMeanAnomaly = set.dMeanLongitude - degToRad(sumSeries(kUranusAnomaly, f, u)) / eccentricity;
  set.dEccentricity = 0.0000001 * sumSeries(kUranusEccentricity, f, u);
  set.dSemiMajorAxis = -0.003825 * f[kCosH];
  set.dLongitude = sumSeries(kUranusLongitude, f, u);
  set.dLatitude = degToRad(sumSeries(kUranusLatitude, f, u));
  set.dRadius = 0.000001 * sumSeries(kUranusRadius, f, u);
}

void neptunePerturbations(double centuries, double eccentricity, PerturbationSet& set) {
  const GreatPlanetArguments g = greatPlanetArguments(centuries);
  const double bigG = neptuneArgument(centuries);
  const double h = 2.0 * bigG - g.s;
  const double zeta = bigG - g.p;
  const double eta = bigG - g.q;
  const double theta = bigG - g.s;

  Factors f{};
  formHFactors(h, f);
  f[kSinG] = std::sin(bigG);
  f[kCosG] = std::cos(bigG);
  f[kSinZ] = std::sin(zeta);
  f[kCosZ] = std::cos(zeta);
  f[kSinEta] = std::sin(eta);
  f[kCosEta] = std::cos(eta);
  f[kCosTh] = std::cos(theta);
  f[kSin2Th] = std::sin(2.0 * theta);
  f[kCos2Th] = std::cos(2.0 * theta);
  const double u = g.upsilon;

  set.dMeanLongitude = degToRad(sumSeries(kNeptuneMeanLongitude, f, u));
  set.dMeanAnomaly = set.dMeanLongitude - degToRad(sumSeries(kNeptuneAnomaly, f, u)) / eccentricity;
  set.dEccentricity = 0.0000001 * sumSeries(kNeptuneEccentricity, f, u);
  set.dSemiMajorAxis = 0.000001 * sumSeries(kNeptuneAxis, f, u);
  set.dLongitude = sumSeries(kNeptuneLongitude, f, u);
  set.dLatitude = degToRad(sumSeries(kNeptuneLatitude, f, u));
  set.dRadius = 0.000001 * sumSeries(kNeptuneRadius, f, u);
}

}  // namespace planets
