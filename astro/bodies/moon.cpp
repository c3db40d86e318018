// Truncated lunar theory: mean arguments of date, small periodic corrections
// to them, and three trigonometric series summed in table order.
#include "astro/bodies/moon.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "astro/angles/angles.h"

namespace planets {
namespace {

// One periodic term: coefficient (degrees) times E^ePower times the sine (or,
// in the parallax, cosine) of kD*D + kM*M + kMp*M' + kF*F.
struct LunarTerm {
  double coefficient;  // degrees
  int kD;              // multiple of the mean elongation D
  int kM;              // multiple of the Sun's mean anomaly M
  int kMp;             // multiple of the Moon's mean anomaly M'
  int kF;              // multiple of the argument of latitude F
  int ePower;          // 0, 1 or 2: factor 1, E or E^2
};

// Longitude: 50 sine terms.
constexpr std::array<LunarTerm, 50> kLongitudeTerms{{
    {6.28875, 0, 0, 1, 0, 0},  // 1-10
    {1.27402, 2, 0, -1, 0, 0},
    {0.658309, 2, 0, 0, 0, 0},
    {0.213616, 0, 0, 2, 0, 0},
    {-0.185596, 0, 1, 0, 0, 1},
    {-0.114336, 0, 0, 0, 2, 0},
    {0.058793, 2, 0, -2, 0, 0},
    {0.057212, 2, -1, -1, 0, 1},
    {0.05332, 2, 0, 1, 0, 0},
    {0.045874, 2, -1, 0, 0, 1},
    {0.041024, 0, -1, 1, 0, 1},  // 11-20
    {-0.034718, 1, 0, 0, 0, 0},
    {-0.030465, 0, 1, 1, 0, 1},
    {0.015326, 2, 0, 0, -2, 0},
    {-0.012528, 0, 0, 1, 2, 0},
    {-0.01098, 0, 0, -1, 2, 0},
    {0.010674, 4, 0, -1, 0, 0},
    {0.010034, 0, 0, 3, 0, 0},
    {0.008548, 4, 0, -2, 0, 0},
    {-0.00791, 2, 1, -1, 0, 1},
    {-0.006783, 2, 1, 0, 0, 1},  // 21-30
    {0.005162, -1, 0, 1, 0, 0},
    {0.005, 1, 1, 0, 0, 1},
    {0.003862, 4, 0, 0, 0, 0},
    {0.004049, 2, -1, 1, 0, 1},
    {0.003996, 2, 0, 2, 0, 0},
    {0.003665, 2, 0, -3, 0, 0},
    {0.002695, 0, -1, 2, 0, 1},
    {0.002602, -2, 0, 1, -2, 0},
    {0.002396, 2, -1, -2, 0, 1},
    {-0.002349, 1, 0, 1, 0, 0},  // 31-40
    {0.002249, 2, -2, 0, 0, 2},
    {-0.002125, 0, 1, 2, 0, 1},
    {-0.002079, 0, 2, 0, 0, 2},
    {0.002059, 2, -2, -1, 0, 2},
    {-0.001773, 2, 0, 1, -2, 0},
    {-0.001595, 2, 0, 0, 2, 0},
    {0.00122, 4, -1, -1, 0, 1},
    {-0.00111, 0, 0, 2, 2, 0},
    {0.000892, -3, 0, 1, 0, 0},
    {-0.000811, 2, 1, 1, 0, 1},  // 41-50
    {0.000761, 4, -1, -2, 0, 1},
    {0.000704, -2, -2, 1, 0, 2},
    {0.000693, 2, 1, -2, 0, 1},
    {0.000598, 2, -1, 0, -2, 1},
    {0.00055, 4, 0, 1, 0, 0},
    {0.000538, 0, 0, 4, 0, 0},
    {0.000521, 4, -1, 0, 0, 1},
    {0.000486, -1, 0, 2, 0, 0},
    {0.000717, 0, -2, 1, 0, 2},
}};
static_assert(kLongitudeTerms.size() == 50);

// Latitude: 45 sine terms.
constexpr std::array<LunarTerm, 45> kLatitudeTerms{{
    {5.12819, 0, 0, 0, 1, 0},  // 1-10
    {0.280606, 0, 0, 1, 1, 0},
    {0.277693, 0, 0, 1, -1, 0},
    {0.173238, 2, 0, 0, -1, 0},
    {0.055413, 2, 0, -1, 1, 0},
    {0.046272, 2, 0, -1, -1, 0},
    {0.032573, 2, 0, 0, 1, 0},
    {0.017198, 0, 0, 2, 1, 0},
    {0.009267, 2, 0, 1, -1, 0},
    {0.008823, 0, 0, 2, -1, 0},
    {0.008247, 2, -1, 0, -1, 1},  // 11-20
    {0.004323, 2, 0, -2, -1, 0},
    {0.0042, 2, 0, 1, 1, 0},
    {0.003372, -2, -1, 0, 1, 1},
    {0.002472, 2, -1, -1, 1, 1},
    {0.002222, 2, -1, 0, 1, 1},
    {0.002072, 2, -1, -1, -1, 1},
    {0.001877, 0, -1, 1, 1, 1},
    {0.001828, 4, 0, -1, -1, 0},
    {-0.001803, 0, 1, 0, 1, 1},
    {-0.00175, 0, 0, 0, 3, 0},  // 21-30
    {0.00157, 0, -1, 1, -1, 1},
    {-0.001487, 1, 0, 0, 1, 0},
    {-0.001481, 0, 1, 1, 1, 1},
    {0.001417, 0, -1, -1, 1, 1},
    {0.00135, 0, -1, 0, 1, 1},
    {0.00133, -1, 0, 0, 1, 0},
    {0.001106, 0, 0, 3, 1, 0},
    {0.00102, 4, 0, 0, -1, 0},
    {0.000833, 4, 0, -1, 1, 0},
    {0.000781, 0, 0, 1, -3, 0},  // 31-40
    {0.00067, 4, 0, -2, 1, 0},
    {0.000606, 2, 0, 0, -3, 0},
    {0.000597, 2, 0, 2, -1, 0},
    {0.000492, 2, -1, 1, -1, 1},
    {0.00045, -2, 0, 2, -1, 0},
    {0.000439, 0, 0, 3, -1, 0},
    {0.000423, 2, 0, 2, 1, 0},
    {0.000422, 2, 0, -3, -1, 0},
    {-0.000367, 2, 1, -1, 1, 1},
    {-0.000353, 2, 1, 0, 1, 1},  // 41-45
    {0.000331, 4, 0, 0, 1, 0},
    {0.000317, 2, -1, 1, 1, 1},
    {0.000306, 2, -2, 0, -1, 2},
    {-0.000283, 0, 0, 1, 3, 0},
}};
static_assert(kLatitudeTerms.size() == 45);

// Horizontal parallax: 30 cosine terms added to a constant.
constexpr double kParallaxConstant = 0.950724;  // degrees
constexpr std::array<LunarTerm, 30> kParallaxTerms{{
    {0.051818, 0, 0, 1, 0, 0},  // 1-10
    {0.009531, 2, 0, -1, 0, 0},
    {0.007843, 2, 0, 0, 0, 0},
    {0.002824, 0, 0, 2, 0, 0},
    {0.000857, 2, 0, 1, 0, 0},
    {0.000533, 2, -1, 0, 0, 1},
    {0.000401, 2, -1, -1, 0, 1},
    {0.00032, 0, -1, 1, 0, 1},
    {-0.000271, 1, 0, 0, 0, 0},
    {-0.000264, 0, 1, 1, 0, 1},
    {-0.000198, 0, 0, -1, 2, 0},  // 11-20
    {0.000173, 0, 0, 3, 0, 0},
    {0.000167, 4, 0, -1, 0, 0},
    {-0.000111, 0, 1, 0, 0, 1},
    {0.000103, 4, 0, -2, 0, 0},
    {-0.000084, -2, 0, 2, 0, 0},
    {-0.000083, 2, 1, 0, 0, 1},
    {0.000079, 2, 0, 2, 0, 0},
    {0.000072, 4, 0, 0, 0, 0},
    {0.000064, 2, -1, 1, 0, 1},
    {-0.000063, 2, 1, -1, 0, 1},  // 21-30
    {0.000041, 1, 1, 0, 0, 1},
    {0.000035, 0, -1, 2, 0, 1},
    {-0.000033, -2, 0, 3, 0, 0},
    {-0.00003, 1, 0, 1, 0, 0},
    {-0.000029, -2, 0, 0, 2, 0},
    {-0.000029, 0, 1, 2, 0, 1},
    {0.000026, 2, -2, 0, 0, 2},
    {-0.000023, -2, 0, 1, 2, 0},
    {0.000019, 4, -1, -1, 0, 1},
}};
static_assert(kParallaxTerms.size() == 30);

// The eccentricity factor belongs to the Sun's mean anomaly: a term carries E
// once for each multiple of M. A row whose factor disagrees with its M column
// is a mistyped row of the table.
template <std::size_t N>
constexpr bool factorsMatchSolarAnomaly(const std::array<LunarTerm, N>& terms) {
  for (const LunarTerm& t : terms) {
    if (t.ePower != (t.kM < 0 ? -t.kM : t.kM)) return false;
  }
  return true;
}
static_assert(factorsMatchSolarAnomaly(kLongitudeTerms));
static_assert(factorsMatchSolarAnomaly(kLatitudeTerms));
static_assert(factorsMatchSolarAnomaly(kParallaxTerms));

// Mean arguments in radians, after correction, and the eccentricity factor.
struct LunarArguments {
  double d;   // mean elongation of the Moon from the Sun
  double m;   // mean anomaly of the Sun
  double mp;  // mean anomaly of the Moon
  double f;   // argument of latitude
  double e;   // eccentricity factor E
  double e2;  // E^2
};

inline double termArgument(const LunarTerm& t, const LunarArguments& a) {
  return t.kD * a.d + t.kM * a.m + t.kMp * a.mp + t.kF * a.f;
}

inline double termFactor(const LunarTerm& t, const LunarArguments& a) {
  return t.ePower == 0 ? 1.0 : (t.ePower == 1 ? a.e : a.e2);
}

template <std::size_t N>
double sineSeries(const std::array<LunarTerm, N>& terms, const LunarArguments& a) {
  double sum = 0.0;
  for (const LunarTerm& t : terms) sum += t.coefficient * termFactor(t, a) * std::sin(termArgument(t, a));
  return sum;
}

template <std::size_t N>
double cosineSeries(const std::array<LunarTerm, N>& terms, const LunarArguments& a) {
  double sum = 0.0;
  for (const LunarTerm& t : terms) sum += t.coefficient * termFactor(t, a) * std::cos(termArgument(t, a));
  return sum;
}

// base + 360 frac(d / period) + (c2 + c3 T) T^2, degrees. Only the fraction
// of the revolutions since the epoch is kept, so the angle stays within a few
// turns for any date.
inline double meanArgument(double base, double d, double period, double c2, double c3,
                           double t, double t2) {
  return base + 360.0 * fracPart(d / period) + (c2 + c3 * t) * t2;
}

}  // namespace

void moonPosition(double dayNumber, double& longitude, double& latitude, double& node,
                  double& apogee, double& parallax) {
  const double d = dayNumber;
  const double t = d / 36525.0;
  const double t2 = t * t;
  const double t3 = t2 * t;

  // Mean arguments of date, degrees.
  double lp = meanArgument(270.434164, d, 27.32158213, -0.001133, 0.0000019, t, t2);  // Moon's mean longitude
  double m = meanArgument(358.475833, d, 365.2596407, -0.000150, -0.0000033, t, t2);  // Sun's mean anomaly
  double mp = meanArgument(296.104608, d, 27.55455094, 0.009192, 0.0000144, t, t2);   // Moon's mean anomaly
  double el = meanArgument(350.737486, d, 29.53058868, -0.001436, 0.0000019, t, t2);  // mean elongation
  double f = meanArgument(11.250889, d, 27.21222039, -0.003211, -0.0000003, t, t2);   // argument of latitude
  // Mean ascending node: it regresses, so its revolutions are subtracted.
  const double om = 259.183275 - 360.0 * fracPart(d / 6798.363307) + (0.002078 + 0.000022 * t) * t2;

  // Mean apogee, degrees: a plain linear motion in d, outside the corrections.
  apogee = reduceModulo(154.329556 + 0.1114040803 * d - 0.010325 * t2 - 0.000012 * t3, 360.0);

  // Small periodic corrections to the mean arguments (the great Venus term,
  // the node terms and a long-period term); the node itself is not corrected.
  const double s1 = std::sin(degToRad(51.2 + 20.2 * t));
  const double s2 = std::sin(degToRad(om));
  const double s3 = 0.003964 * std::sin(degToRad(346.56 + (132.87 - 0.0091731 * t) * t));
  const double nodeTermAngle = degToRad(om + 275.05 - 2.3 * t);
  const double s4 = std::sin(nodeTermAngle);
  lp = lp + 0.000233 * s1 + s3 + 0.001964 * s2;
  m = m - 0.001778 * s1;
  mp = mp + 0.000817 * s1 + s3 + 0.002541 * s2;
  el = el + 0.002011 * s1 + s3 + 0.001964 * s2;
  f = f + s3 - 0.024691 * s2 - 0.004328 * s4;

  // Eccentricity of the Earth's orbit relative to its value at the epoch.
  const double e = 1.0 - (0.002495 + 0.00000752 * t) * t;

  const LunarArguments args{degToRad(el), degToRad(m), degToRad(mp), degToRad(f), e, e * e};
  const double omRad = degToRad(om);
  node = omRad;

  longitude = reduceTwoPi(degToRad(lp) + degToRad(sineSeries(kLongitudeTerms, args)));

  const double b = sineSeries(kLatitudeTerms, args);
  latitude = degToRad(b) * (1.0 - 0.0004664 * std::cos(omRad) - 0.0000754 * std::cos(nodeTermAngle));

  parallax = degToRad(kParallaxConstant + cosineSeries(kParallaxTerms, args));
}

}  // namespace planets
