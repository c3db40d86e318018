// Perturbations of Mercury, Venus and Mars. Every periodic term is
// k cos(argument + phase), the argument an integer combination of mean
// anomalies (radians, not reduced); each series is summed in table order.
#include "astro/bodies/inner_perturbations.h"

#include <array>
#include <cmath>

#include "astro/angles/angles.h"

namespace planets {
namespace {

// One cosine term. The multiples say how many times each mean anomaly enters
// the argument: E is the Sun's mean anomaly standing for the Earth's, Me, V,
// Ma and J those of Mercury, Venus, Mars and Jupiter.
struct CosineTerm {
  double coefficient;  // k, in the unit of the series
  int e;
  int me;
  int v;
  int ma;
  int j;
  double phase;  // radians
};

// The five anomalies a term may combine.
struct InnerAnomalies {
  double e;
  double me;
  double v;
  double ma;
  double j;
};

InnerAnomalies innerAnomalies(double sunAnomaly, const MeanAnomalies& m) {
  return InnerAnomalies{sunAnomaly, m[kMercury], m[kVenus], m[kMars], m[kJupiter]};
}

// Every argument of the tables combines at most two anomalies, so the sum
// below forms exactly the combination in the comment of its row (the other
// products are 0).
template <std::size_t N>
double sumSeries(const std::array<CosineTerm, N>& terms, const InnerAnomalies& a) {
  double sum = 0.0;
  for (const CosineTerm& t : terms) {
    const double argument = t.e * a.e + t.me * a.me + t.v * a.v + t.ma * a.ma + t.j * a.j;
    sum += t.coefficient * std::cos(argument + t.phase);
  }
  return sum;
}

// Mercury, heliocentric longitude, degrees.
// Rows: k, multiples of E, Me, V, Ma, J, phase; the comment gives the argument.
constexpr std::array<CosineTerm, 4> kMercuryLongitude = {{
    {0.00204, 0, -2, 5, 0, 0, 0.21328},    // 5V - 2Me
    {0.00103, 0, -1, 2, 0, 0, -2.8046},    // 2V - Me
    {0.00091, 0, -1, 0, 0, 2, -0.64582},   // 2J - Me
    {0.00078, 0, -3, 5, 0, 0, 0.17692},    // 5V - 3Me
}};
static_assert(kMercuryLongitude.size() == 4);

// Mercury, radius vector, astronomical units.
constexpr std::array<CosineTerm, 4> kMercuryRadius = {{
    {0.000007525, 0, -1, 0, 0, 2, 0.925251},   // 2J - Me
    {0.000006802, 0, -3, 5, 0, 0, -4.53642},   // 5V - 3Me
    {0.000005457, 0, -2, 2, 0, 0, -1.24246},   // 2V - 2Me
    {0.000003569, 0, -1, 5, 0, 0, -1.35699},   // 5V - Me
}};
static_assert(kMercuryRadius.size() == 4);

// Venus, heliocentric longitude, degrees.
constexpr std::array<CosineTerm, 5> kVenusLongitude = {{
    {0.00313, 2, 0, -2, 0, 0, -2.587},      // 2E - 2V
    {0.00198, 3, 0, -3, 0, 0, 0.044768},    // 3E - 3V
    {0.00136, 1, 0, -1, 0, 0, -2.0788},     // E - V
    {0.00096, 3, 0, -2, 0, 0, -2.3721},     // 3E - 2V
    {0.00082, 0, 0, -1, 0, 1, -3.6318},     // J - V
}};
static_assert(kVenusLongitude.size() == 5);

// Venus, radius vector, astronomical units.
constexpr std::array<CosineTerm, 7> kVenusRadius = {{
    {0.000022501, 2, 0, -2, 0, 0, -1.01592},   // 2E - 2V
    {0.000019045, 3, 0, -3, 0, 0, 1.61577},    // 3E - 3V
    {0.000006887, 0, 0, -1, 0, 1, -2.06106},   // J - V
    {0.000005172, 1, 0, -1, 0, 0, -0.508065},  // E - V
    {0.00000362, 5, 0, -4, 0, 0, -1.81877},    // 5E - 4V
    {0.000003283, 4, 0, -4, 0, 0, 1.10851},    // 4E - 4V
    {0.000003074, 0, 0, -2, 0, 2, -0.962846},  // 2J - 2V
}};
static_assert(kVenusRadius.size() == 7);

// Mars, heliocentric longitude, degrees.
constexpr std::array<CosineTerm, 9> kMarsLongitude = {{
    {0.00705, 0, 0, 0, -1, 1, -0.85448},   // J - Ma
    {0.00607, 0, 0, 0, -1, 2, -3.2873},    // 2J - Ma
    {0.00445, 0, 0, 0, -2, 2, -3.3492},    // 2J - 2Ma
    {0.00388, 1, 0, 0, -2, 0, 0.35771},    // E - 2Ma
    {0.00238, 1, 0, 0, -1, 0, 0.61256},    // E - Ma
    {0.00204, 2, 0, 0, -3, 0, 2.7688},     // 2E - 3Ma
    {0.00177, 0, 0, -1, 3, 0, -1.0053},    // 3Ma - V
    {0.00136, 2, 0, 0, -4, 0, 2.6894},     // 2E - 4Ma
    {0.00104, 0, 0, 0, 0, 1, 0.30749},     // J
}};
static_assert(kMarsLongitude.size() == 9);

// Mars, radius vector, astronomical units.
constexpr std::array<CosineTerm, 13> kMarsRadius = {{
    // 1-10
    {0.000053227, 0, 0, 0, -1, 1, 0.717864},   // J - Ma
    {0.000050989, 0, 0, 0, -2, 2, -1.77997},   // 2J - 2Ma
    {0.000038278, 0, 0, 0, -1, 2, -1.71617},   // 2J - Ma
    {0.000015996, 1, 0, 0, -1, 0, -0.969618},  // E - Ma
    {0.000014764, 2, 0, 0, -3, 0, 1.19768},    // 2E - 3Ma
    {0.000008966, 0, 0, 0, -2, 1, 0.761225},   // J - 2Ma
    {0.000007914, 0, 0, 0, -2, 3, -2.43887},   // 3J - 2Ma
    {0.000007004, 0, 0, 0, -3, 2, -1.79573},   // 2J - 3Ma
    {0.00000662, 1, 0, 0, -2, 0, 1.97575},     // E - 2Ma
    {0.00000493, 0, 0, 0, -3, 3, -1.33069},    // 3J - 3Ma
    // 11-13
    {0.000004693, 3, 0, 0, -5, 0, 3.32665},    // 3E - 5Ma
    {0.000004571, 2, 0, 0, -4, 0, 4.27086},    // 2E - 4Ma
    {0.000004409, 0, 0, 0, -1, 3, -2.02158},   // 3J - Ma
}};
static_assert(kMarsRadius.size() == 13);

}  // namespace

void mercuryPerturbations(const MeanAnomalies& anomalies, PerturbationSet& set) {
  const InnerAnomalies a = innerAnomalies(0.0, anomalies);
  set.dLongitude = sumSeries(kMercuryLongitude, a);
  set.dRadius = sumSeries(kMercuryRadius, a);
}

void venusPerturbations(double centuries, double sunAnomaly, const MeanAnomalies& anomalies,
                        PerturbationSet& set) {
  // A long-period term that moves the mean anomaly; the perihelion stays.
  const double longPeriod = degToRad(0.00077 * std::sin(2.6227 * centuries + 4.1406));
  set.dMeanLongitude = longPeriod;
  set.dMeanAnomaly = longPeriod;
  const InnerAnomalies a = innerAnomalies(sunAnomaly, anomalies);
  set.dLongitude = sumSeries(kVenusLongitude, a);
  set.dRadius = sumSeries(kVenusRadius, a);
}

void marsPerturbations(double sunAnomaly, const MeanAnomalies& anomalies, PerturbationSet& set) {
  const InnerAnomalies a = innerAnomalies(sunAnomaly, anomalies);
  // A long-period term in 3J - 8Ma + 4E, near-commensurable motions of
  // Jupiter, Mars and the Earth; it moves the mean anomaly only.
  const double argument = 3.0 * a.j - 8.0 * a.ma + 4.0 * a.e;
  const double longPeriod = degToRad(-(0.01133 * std::sin(argument) + 0.00933 * std::cos(argument)));
  set.dMeanLongitude = longPeriod;
  set.dMeanAnomaly = longPeriod;
  set.dLongitude = sumSeries(kMarsLongitude, a);
  set.dRadius = sumSeries(kMarsRadius, a);
}

}  // namespace planets
