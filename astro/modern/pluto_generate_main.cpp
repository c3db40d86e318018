// Generator of Pluto's table for the modern method: integrates Pluto's
// heliocentric orbit once under the Sun and the four giant planets and writes
// the result as Chebyshev segments (astro/modern/pluto_table.cpp).
//
//   build/astro/modern/pluto-generate > astro/modern/pluto_table.cpp
//
// Starting state: Pluto's system barycentre (Pluto and Charon weighed by
// their mass parameters, DE431: 869.6138 and 105.8800 km^3/s^2) from the
// barycentric ICRF states of Pluto, Charon and the Sun that JPL's Horizons
// system gives for 1950 January 1.0, 2000 January 1.5 and 2010 January 4.0
// TDB (DE431 with its Pluto satellite solution). The three positions are
// taken as published; the velocity at 2000 January 1.5 is solved for (Newton
// iteration on the integration itself) so that the orbit passes through all
// three: the barycentre's velocity formed from the published velocities of
// Pluto and Charon depends on the satellite solution's mass ratio and is off
// by about 1e-4 km/s, which would grow to degrees over a millennium.
//
// Forces: the Sun, whose mass parameter includes those of Mercury, Venus, the
// Earth-Moon system and Mars (seen from beyond 29 AU they act as one mass
// with the Sun; the neglected reflex of the Sun about them moves Pluto by
// about 3e-6 AU, 0.02"), Pluto's own mass in the two-body term, and Jupiter,
// Saturn, Uranus and Neptune as point masses, direct and indirect terms, at
// their VSOP87 heliocentric positions (libnova). Mass parameters are those of
// the DE430/DE431 integrations (Folkner et al. 2014, IPN Progress Report
// 42-196). Relativity and the Kuiper belt are left out: the relativistic
// advance of Pluto's perihelion is about 0.001" a revolution.
//
// Integration: the classical fourth-order Runge-Kutta method with a fixed step
// (kStepDays) from the epoch forwards and backwards over the whole range; the
// run is repeated with half the step, and once forwards to the end and back,
// and the differences are written into the table's header as the
// integration's own error. The states are then fitted, segment by segment,
// with Chebyshev polynomials by least squares over the integration's grid, and
// the fit is checked at the half-step run's points between them.
//
// Frames: the integration runs in the frame of VSOP87 (dynamical ecliptic and
// equinox of J2000), that of the giant planets' positions; the published
// ICRF states are carried into it by the obliquity of J2000 (84381.448") and
// the equinox offset of +0.09033" between the two (the 0.04" tilt between the
// two ecliptics is neglected), and the table is written back on ICRF
// equatorial axes by the inverse rotation.
#include <libnova/libnova.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Vec = std::array<double, 3>;

Vec operator+(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec operator-(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec operator*(double s, const Vec& a) { return {s * a[0], s * a[1], s * a[2]}; }
double norm(const Vec& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr double kArcsecond = kDegree / 3600.0;

// Barycentric ICRF states from Horizons, km and km/s: Pluto, Charon, Sun.
struct HorizonsState {
  double jd;  // TDB
  Vec pluto, charon, sun;
  Vec plutoVelocity, charonVelocity, sunVelocity;
};
const HorizonsState kHorizons[3] = {
    {2433282.5,
     {-3.969308899525761E+09, +3.031459117686943E+09, +2.141687156699421E+09},
     {-3.969297506358897E+09, +3.031467748409172E+09, +2.141673752024598E+09},
     {+1.309126697236264E+05, +3.443856610385113E+05, +1.364602296561306E+05},
     {-2.220297402287733E+00, -4.555001506883357E+00, -7.354838392738812E-01},
     {-2.320549242462520E+00, -4.672609388474288E+00, -8.964243487721187E-01},
     {-7.799754996220354E-03, -5.561927893069310E-03, -2.253148239533338E-03}},
    {2451545.0,
     {-1.478398652818382E+09, -4.185974305810293E+09, -8.608762873211222E+08},
     {-1.478405490688186E+09, -4.185983102456722E+09, -8.608924110481671E+08},
     {-1.067598502264559E+06, -3.959890535950128E+05, -1.380711260212289E+05},
     {+5.269182277842031E+00, -1.951448789092390E+00, -2.209323187225042E+00},
     {+5.124855992527527E+00, -2.067438053905884E+00, -2.084865844987803E+00},
     {+9.312570119052345E-03, -1.170150735349599E-02, -5.251247980405208E-03}},
    {2455200.5,
     {+2.443838114034707E+08, -4.508273976723359E+09, -1.480527104263566E+09},
     {+2.443748513646452E+08, -4.508279877798850E+09, -1.480510703641232E+09},
     {-5.619011088323274E+05, +3.991265394678300E+05, +1.738016328627436E+05},
     {+5.513476880030120E+00, -1.152054519996066E-01, -1.709707298858684E+00},
     {+5.641876975560253E+00, +2.252439093363640E-02, -1.590038775735793E+00},
     {-5.129511659548025E-03, -8.856680682823683E-03, -3.708966199530867E-03}},
};
constexpr double kGmPlutoAlone = 8.696138177608748E+02;  // km^3/s^2
constexpr double kGmCharon = 1.058799888601881E+02;
constexpr double kKilometresPerAu = 149597870.700;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kObliquityJ2000 = 84381.448;  // arcseconds, ICRF equator to ecliptic
constexpr double kEpoch = 2451545.0;           // the state solved for

// Mass parameters, AU^3/day^2 (DE430/DE431).
constexpr double kGmSun = 2.959122082855911E-04;
constexpr double kGmMercury = 4.912547451450812E-11;
constexpr double kGmVenus = 7.243452486162703E-10;
constexpr double kGmEarthMoon = 8.997011346712499E-10;
constexpr double kGmMars = 9.549535105779258E-11;
constexpr double kGmJupiter = 2.825345909524226E-07;
constexpr double kGmSaturn = 8.459715185680659E-08;
constexpr double kGmUranus = 1.292024916781969E-08;
constexpr double kGmNeptune = 1.524358900784276E-08;
constexpr double kGmPluto = 2.175096464893358E-12;
constexpr double kGmCentral = kGmSun + kGmMercury + kGmVenus + kGmEarthMoon + kGmMars + kGmPluto;
constexpr std::array<double, 4> kGmGiants = {kGmJupiter, kGmSaturn, kGmUranus, kGmNeptune};

// Equinox offset from the ICRF ecliptic to the VSOP87 frame.
constexpr double kFrameRotation = 0.09033 * kArcsecond;

// Range of the table: 0999 November 27.5 (Julian calendar) to 3007 April
// 24.5, a little more than 1000-3000 so that the light-time
// of the apparent place stays inside; the epoch falls on the step grid.
constexpr double kFirstDay = 2086273.0;
constexpr int kSegmentDays = 4096;
constexpr int kSegments = 179;  // to JD 2819457.0
constexpr int kDegree1 = 16;    // coefficients per coordinate and segment: degree + 1

constexpr double kStepDays = 4.0;

struct State {
  Vec r;
  Vec v;
};

// The giant planets' heliocentric positions in the VSOP87 frame, AU.
std::array<Vec, 4> giants(double jd) {
  using Fn = void (*)(double, ln_helio_posn*);
  static const Fn fns[4] = {ln_get_jupiter_helio_coords, ln_get_saturn_helio_coords, ln_get_uranus_helio_coords,
                            ln_get_neptune_helio_coords};
  std::array<Vec, 4> out{};
  for (int i = 0; i < 4; ++i) {
    ln_helio_posn p{};
    fns[i](jd, &p);
    const double l = p.L * kDegree;
    const double b = p.B * kDegree;
    out[i] = {p.R * std::cos(b) * std::cos(l), p.R * std::cos(b) * std::sin(l), p.R * std::sin(b)};
  }
  return out;
}

Vec acceleration(const Vec& r, const std::array<Vec, 4>& g) {
  const double rr = norm(r);
  Vec a = (-kGmCentral / (rr * rr * rr)) * r;
  for (int i = 0; i < 4; ++i) {
    const Vec d = g[i] - r;
    const double dd = norm(d);
    const double gg = norm(g[i]);
    a = a + kGmGiants[i] * ((1.0 / (dd * dd * dd)) * d - (1.0 / (gg * gg * gg)) * g[i]);
  }
  return a;
}

// One classical Runge-Kutta step of h days from jd; the giants at jd are
// given and those at jd + h are returned for the next step.
State rk4(const State& s, double jd, double h, const std::array<Vec, 4>& g0, std::array<Vec, 4>& g1) {
  const std::array<Vec, 4> gm = giants(jd + 0.5 * h);
  g1 = giants(jd + h);
  const Vec k1v = acceleration(s.r, g0);
  const Vec k1r = s.v;
  const Vec k2v = acceleration(s.r + (0.5 * h) * k1r, gm);
  const Vec k2r = s.v + (0.5 * h) * k1v;
  const Vec k3v = acceleration(s.r + (0.5 * h) * k2r, gm);
  const Vec k3r = s.v + (0.5 * h) * k2v;
  const Vec k4v = acceleration(s.r + h * k3r, g1);
  const Vec k4r = s.v + h * k3v;
  State out;
  out.r = s.r + (h / 6.0) * (k1r + 2.0 * k2r + 2.0 * k3r + k4r);
  out.v = s.v + (h / 6.0) * (k1v + 2.0 * k2v + 2.0 * k3v + k4v);
  return out;
}

// Integrates from (jd0, s0) over n steps of h (negative backwards) and
// returns the states at each of the n + 1 grid points.
std::vector<State> integrate(State s0, double jd0, double h, long n) {
  std::vector<State> out;
  out.reserve(static_cast<size_t>(n) + 1);
  out.push_back(s0);
  std::array<Vec, 4> g = giants(jd0);
  State s = s0;
  for (long k = 0; k < n; ++k) {
    std::array<Vec, 4> g1{};
    s = rk4(s, jd0 + static_cast<double>(k) * h, h, g, g1);
    g = g1;
    out.push_back(s);
  }
  return out;
}

// ICRF equatorial to the VSOP87 ecliptic frame.
Vec toEcliptic(const Vec& x) {
  const double e = kObliquityJ2000 * kArcsecond;
  const Vec y = {x[0], std::cos(e) * x[1] + std::sin(e) * x[2], -std::sin(e) * x[1] + std::cos(e) * x[2]};
  const double a = kFrameRotation;
  return {std::cos(a) * y[0] - std::sin(a) * y[1], std::sin(a) * y[0] + std::cos(a) * y[1], y[2]};
}

// Heliocentric state of the system barycentre from one Horizons record, AU
// and AU/day, VSOP87 frame.
State barycentre(const HorizonsState& h) {
  const double f = kGmCharon / (kGmPlutoAlone + kGmCharon);
  const Vec r = h.pluto + f * (h.charon - h.pluto) - h.sun;
  const Vec v = h.plutoVelocity + f * (h.charonVelocity - h.plutoVelocity) - h.sunVelocity;
  return {toEcliptic((1.0 / kKilometresPerAu) * r), toEcliptic((kSecondsPerDay / kKilometresPerAu) * v)};
}

// The VSOP87 ecliptic frame back to ICRF equatorial axes, in which the
// table is written (the axes of the published states, and those on which
// the modern method reduces every planet to its apparent place).
Vec toEquatorial(const Vec& x) {
  const double a = -kFrameRotation;
  const Vec y = {std::cos(a) * x[0] - std::sin(a) * x[1], std::sin(a) * x[0] + std::cos(a) * x[1], x[2]};
  const double e = kObliquityJ2000 * kArcsecond;
  return {y[0], std::cos(e) * y[1] - std::sin(e) * y[2], std::sin(e) * y[1] + std::cos(e) * y[2]};
}

// Position at jd1 of the orbit through s at jd0, by steps of at most kStepDays.
Vec propagate(const State& s, double jd0, double jd1) {
  const long n = std::max(1L, static_cast<long>(std::ceil(std::fabs(jd1 - jd0) / kStepDays)));
  return integrate(s, jd0, (jd1 - jd0) / static_cast<double>(n), n).back().r;
}

// Solves, by Gauss-Newton, for the velocity at kEpoch that carries the
// published position there through the published positions at the other
// two dates; reports the remaining misses.
State initialState(double& miss) {
  State s = barycentre(kHorizons[1]);
  const Vec targets[2] = {barycentre(kHorizons[0]).r, barycentre(kHorizons[2]).r};
  const double dates[2] = {kHorizons[0].jd, kHorizons[2].jd};
  for (int iteration = 0; iteration < 4; ++iteration) {
    double residual[6];
    double jacobian[6][3];
    Vec base[2];
    for (int d = 0; d < 2; ++d) {
      base[d] = propagate(s, kEpoch, dates[d]);
      for (int c = 0; c < 3; ++c) residual[3 * d + c] = targets[d][c] - base[d][c];
    }
    for (int k = 0; k < 3; ++k) {
      State t = s;
      const double dv = 1e-8;
      t.v[k] += dv;
      for (int d = 0; d < 2; ++d) {
        const Vec p = propagate(t, kEpoch, dates[d]);
        for (int c = 0; c < 3; ++c) jacobian[3 * d + c][k] = (p[c] - base[d][c]) / dv;
      }
    }
    // Normal equations, 3 x 3, by Cramer's rule.
    double a[3][3] = {};
    double b[3] = {};
    for (int i = 0; i < 6; ++i) {
      for (int k = 0; k < 3; ++k) {
        b[k] += jacobian[i][k] * residual[i];
        for (int l = 0; l < 3; ++l) a[k][l] += jacobian[i][k] * jacobian[i][l];
      }
    }
    auto det = [](const double m[3][3]) {
      return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d0 = det(a);
    for (int k = 0; k < 3; ++k) {
      double m[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = j == k ? b[i] : a[i][j];
      s.v[k] += det(m) / d0;
    }
  }
  miss = 0.0;
  for (int d = 0; d < 2; ++d) miss = std::fmax(miss, norm(propagate(s, kEpoch, dates[d]) - targets[d]));
  return s;
}

// Least-squares Chebyshev fit of one coordinate over a segment by Householder
// QR of the design matrix; t in [-1, 1].
std::vector<double> chebyshevFit(const std::vector<double>& t, const std::vector<double>& y, int ncoef) {
  const size_t m = t.size();
  const size_t nc = static_cast<size_t>(ncoef);
  std::vector<std::vector<double>> a(m, std::vector<double>(nc));
  for (size_t r = 0; r < m; ++r) {
    a[r][0] = 1.0;
    if (nc > 1) a[r][1] = t[r];
    for (size_t c = 2; c < nc; ++c) a[r][c] = 2.0 * t[r] * a[r][c - 1] - a[r][c - 2];
  }
  std::vector<double> bvec = y;
  for (size_t c = 0; c < nc; ++c) {
    double s = 0.0;
    for (size_t r = c; r < m; ++r) s += a[r][c] * a[r][c];
    s = std::sqrt(s);
    const double alpha = a[c][c] > 0 ? -s : s;
    std::vector<double> u(m, 0.0);
    for (size_t r = c; r < m; ++r) u[r] = a[r][c];
    u[c] -= alpha;
    double uu = 0.0;
    for (size_t r = c; r < m; ++r) uu += u[r] * u[r];
    if (uu == 0.0) continue;
    for (size_t k = c; k < nc; ++k) {
      double d = 0.0;
      for (size_t r = c; r < m; ++r) d += u[r] * a[r][k];
      d = 2.0 * d / uu;
      for (size_t r = c; r < m; ++r) a[r][k] -= d * u[r];
    }
    double d = 0.0;
    for (size_t r = c; r < m; ++r) d += u[r] * bvec[r];
    d = 2.0 * d / uu;
    for (size_t r = c; r < m; ++r) bvec[r] -= d * u[r];
  }
  std::vector<double> x(nc);
  for (size_t c = nc; c-- > 0;) {
    double s = bvec[c];
    for (size_t k = c + 1; k < nc; ++k) s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return x;
}

double chebyshevValue(const double* c, int n, double t) {
  double b1 = 0.0;
  double b2 = 0.0;
  for (int k = n - 1; k >= 1; --k) {
    const double b0 = 2.0 * t * b1 - b2 + c[k];
    b2 = b1;
    b1 = b0;
  }
  return t * b1 - b2 + c[0];
}

// A run over the whole table range with step h: states on the grid
// kFirstDay + k h.
struct Run {
  double h;
  long count;
  std::vector<State> states;
};

Run runWithStep(const State& s0, double h) {
  const double last = kFirstDay + static_cast<double>(kSegments) * kSegmentDays;
  const long back = std::lround((kEpoch - kFirstDay) / h);
  const long fwd = std::lround((last - kEpoch) / h);
  std::vector<State> b = integrate(s0, kEpoch, -h, back);
  std::vector<State> f = integrate(s0, kEpoch, h, fwd);
  Run run{h, back + fwd + 1, {}};
  run.states.reserve(static_cast<size_t>(run.count));
  for (long k = back; k >= 1; --k) run.states.push_back(b[static_cast<size_t>(k)]);
  for (long k = 0; k <= fwd; ++k) run.states.push_back(f[static_cast<size_t>(k)]);
  return run;
}

}  // namespace

int main() {
  if ((kEpoch - kFirstDay) / kStepDays != std::floor((kEpoch - kFirstDay) / kStepDays)) {
    std::fprintf(stderr, "pluto_generate: the epoch is not on the step grid\n");
    return 1;
  }
  double miss = 0.0;
  const State s0 = initialState(miss);
  std::fprintf(stderr, "starting state: misses the published positions by %.2e AU\n", miss);
  std::fprintf(stderr, "integrating with step %g days\n", kStepDays);
  const Run full = runWithStep(s0, kStepDays);
  std::fprintf(stderr, "integrating with step %g days\n", kStepDays / 2);
  const Run half = runWithStep(s0, kStepDays / 2);

  // Step halving: largest difference on the common grid, as an angle seen
  // from the Earth at the closest (r - 1 AU).
  double halving = 0.0;
  double halvingAngle = 0.0;
  for (long k = 0; k < full.count; ++k) {
    const State& a = full.states[static_cast<size_t>(k)];
    const State& b = half.states[static_cast<size_t>(2 * k)];
    const double d = norm(a.r - b.r);
    halving = std::fmax(halving, d);
    halvingAngle = std::fmax(halvingAngle, d / (norm(a.r) - 1.0));
  }

  // Forwards to the end and back to the epoch, and backwards to the start
  // and forwards again.
  double roundTrip = 0.0;
  {
    const long back = std::lround((kEpoch - kFirstDay) / kStepDays);
    const long fwd = full.count - 1 - back;
    const State end = full.states.back();
    const double last = kFirstDay + static_cast<double>(full.count - 1) * kStepDays;
    const State again = integrate(end, last, -kStepDays, fwd).back();
    roundTrip = std::fmax(roundTrip, norm(again.r - s0.r));
    const State start = full.states.front();
    const State again2 = integrate(start, kFirstDay, kStepDays, back).back();
    roundTrip = std::fmax(roundTrip, norm(again2.r - s0.r));
  }

  // Chebyshev segments.
  const long perSegment = std::lround(kSegmentDays / kStepDays);
  std::vector<double> coefficients;
  double fitError = 0.0;
  for (int s = 0; s < kSegments; ++s) {
    std::vector<double> t;
    std::array<std::vector<double>, 3> y;
    for (long k = 0; k <= perSegment; ++k) {
      t.push_back(-1.0 + 2.0 * static_cast<double>(k) / static_cast<double>(perSegment));
      const State& st = full.states[static_cast<size_t>(s * perSegment + k)];
      for (int c = 0; c < 3; ++c) y[c].push_back(st.r[c]);
    }
    std::array<std::vector<double>, 3> fit;
    for (int c = 0; c < 3; ++c) {
      fit[c] = chebyshevFit(t, y[c], kDegree1);
    }
    // The fit is linear: rotating the coefficients rotates every value.
    std::array<std::vector<double>, 3> equatorial;
    for (int c = 0; c < 3; ++c) equatorial[c].resize(kDegree1);
    for (int k = 0; k < kDegree1; ++k) {
      const Vec e = toEquatorial({fit[0][k], fit[1][k], fit[2][k]});
      for (int c = 0; c < 3; ++c) equatorial[c][k] = e[c];
    }
    for (int c = 0; c < 3; ++c) coefficients.insert(coefficients.end(), equatorial[c].begin(), equatorial[c].end());
    for (long k = 0; k <= 2 * perSegment; ++k) {
      const double tt = -1.0 + static_cast<double>(k) / static_cast<double>(perSegment);
      const State& st = half.states[static_cast<size_t>(2 * s * perSegment + k)];
      Vec p{};
      for (int c = 0; c < 3; ++c) p[c] = chebyshevValue(fit[c].data(), kDegree1, tt);
      fitError = std::fmax(fitError, norm(p - st.r) / (norm(st.r) - 1.0));
    }
  }
  std::fprintf(stderr, "step halving: %.3e AU (%.6f\"), round trip %.3e AU, fit %.6f\"\n", halving,
               halvingAngle / kArcsecond, roundTrip, fitError / kArcsecond);

  std::printf("// Generated by astro/modern/pluto_generate_main.cpp; do not edit.\n");
  std::printf("//   build/astro/modern/pluto-generate > astro/modern/pluto_table.cpp\n");
  std::printf("// Heliocentric position of Pluto's system barycentre, AU, ICRF equatorial\n");
  std::printf("// axes, TDB, integrated by fourth-order Runge-Kutta with a step of %g days.\n", kStepDays);
  std::printf("// Integration error: step halving moves a position by at most %.2e AU\n", halving);
  std::printf("// (%.5f\" seen from the Earth); forwards to the end and back again returns\n",
              halvingAngle / kArcsecond);
  std::printf("// to the starting state within %.2e AU. Chebyshev fit: within %.5f\" of\n", roundTrip,
              fitError / kArcsecond);
  std::printf("// the half-step integration at its points. The solved starting state\n");
  std::printf("// passes within %.1e AU of the published positions of 1950 and 2010:\n", miss);
  std::printf("//   JD %.1f TDB  r = %.15e %.15e %.15e AU\n", kEpoch, s0.r[0], s0.r[1], s0.r[2]);
  std::printf("//                  v = %.15e %.15e %.15e AU/day\n", s0.v[0], s0.v[1], s0.v[2]);
  std::printf("#include \"astro/modern/pluto_table.h\"\n\n");
  std::printf("namespace planets::modern {\n\n");
  std::printf("const double kPlutoTableFirstDay = %.1f;\n", kFirstDay);
  std::printf("const double kPlutoTableSegmentDays = %d.0;\n", kSegmentDays);
  std::printf("const int kPlutoTableSegments = %d;\n", kSegments);
  std::printf("const int kPlutoTableCoefficients = %d;\n\n", kDegree1);
  std::printf("// Per segment: %d coefficients of x, then of y, then of z.\n", kDegree1);
  std::printf("const double kPlutoTable[%zu] = {\n", coefficients.size());
  for (size_t i = 0; i < coefficients.size(); ++i) {
    if (i % static_cast<size_t>(3 * kDegree1) == 0) std::printf("    // segment %zu\n", i / (3 * kDegree1));
    std::printf("    %.16e,\n", coefficients[i]);
  }
  std::printf("};\n\n}  // namespace planets::modern\n");
  return 0;
}
