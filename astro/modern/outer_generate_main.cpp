// Generator of the outer planets' table for the modern method: integrates
// the heliocentric orbits of Uranus and Neptune together, once, under the
// Sun and Jupiter and Saturn, and writes them as Chebyshev segments
// (astro/modern/outer_table.cpp). The planetary theory's own series for these
// two planets drift from the modern integrations by 14" to 17" a millennium
// from 2000; an orbit integrated from published states keeps far closer.
//
//   build/astro/modern/outer-generate > astro/modern/outer_table.cpp
//
// Starting data: JPL Horizons (DE441 with the satellite solutions ura184 and
// nep098 for 2000, ura116 and nep102 for 2023) heliocentric positions of the
// planets' centres at 2000 January 1.5 TDB (barycentric ICRF states of the
// planet and of the Sun) and at 2023 March 18.0 TDB (heliocentric, ecliptic
// of J2000). The velocities at 2000 are solved for (Newton iteration on the
// integration itself) so that the orbits pass through both positions: the
// published velocities are those of the planets' centres, which move about
// their systems' barycentres by up to 1 m/s (Triton), enough to shift the
// orbits by degrees over a millennium; the centres themselves are within
// 80 km of the barycentres (0.004" at these distances).
//
// Forces: the Sun, whose mass parameter includes those of Mercury, Venus,
// the Earth-Moon system and Mars, and each planet's own in its two-body
// term; Uranus and Neptune on each other; Jupiter and Saturn as point masses
// at their VSOP87 heliocentric positions (libnova), direct and indirect
// terms. Mass parameters of the systems from DE430/DE431 (Folkner et al.
// 2014, IPN Progress Report 42-196). Left out: relativity (it turns Uranus'
// perihelion by 0.0025" a century, 0.0001" of position), Pluto and the
// Kuiper belt.
//
// Integration: the classical fourth-order Runge-Kutta method with a fixed
// step from 2000 forwards and backwards over the whole range, repeated with
// half the step; the difference is written into the table's header as the
// integration's own error. Frames as for Pluto's table: the integration in
// the VSOP87 frame of the perturbers' positions, the table on ICRF axes.
#include <libnova/libnova.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
constexpr double kKilometresPerAu = 149597870.700;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kObliquityJ2000 = 84381.448;  // arcseconds, ICRF equator to ecliptic
constexpr double kFrameRotation = 0.09033 * kArcsecond;  // ICRF ecliptic to VSOP87 equinox
constexpr double kEpoch = 2451545.0;
constexpr double kSecondDate = 2460021.5;  // 2023 March 18.0 TDB

// Horizons, km: barycentric ICRF positions at 2000 January 1.5 of the Sun,
// Uranus (799) and Neptune (899); heliocentric ecliptic-of-J2000 positions
// at 2023 March 18.0.
const Vec kSun2000 = {-1.067706805380953E+06, -3.960361847959462E+05, -1.380651842868809E+05};
const Vec kUranus2000 = {2.157907112723417E+09, -1.871307099571182E+09, -8.501069259961469E+08};
const Vec kNeptune2000 = {2.513978816984908E+09, -3.438170168305322E+09, -1.469851595078865E+09};
const Vec kUranusVelocity2000 = {4.646584677611653E+00, 4.251110198227456E+00, 1.796121552064855E+00};
const Vec kNeptuneVelocity2000 = {4.474587918382480E+00, 2.876584787253288E+00, 1.065773120376900E+00};
const Vec kSunVelocity2000 = {9.312571926520472E-03, -1.170150612817771E-02, -5.251266205200356E-03};
const Vec kUranus2023 = {1.966707904305683E+09, 2.186415779220212E+09, -1.737351198825788E+07};
const Vec kNeptune2023 = {4.455279740709859E+09, -4.043954076310107E+08, -9.434793360419007E+07};

// Mass parameters, AU^3/day^2 (DE430/DE431).
constexpr double kGmSun = 2.959122082855911E-04;
constexpr double kGmInner = 4.912547451450812E-11 + 7.243452486162703E-10 + 8.997011346712499E-10 +
                            9.549535105779258E-11;
constexpr double kGmJupiter = 2.825345909524226E-07;
constexpr double kGmSaturn = 8.459715185680659E-08;
constexpr double kGmUranus = 1.292024916781969E-08;
constexpr double kGmNeptune = 1.524358900784276E-08;
constexpr double kGmPlanet[2] = {kGmUranus, kGmNeptune};

// Range: that of Pluto's table, 0999 November 27.5 to 3007 April 24.5.
constexpr double kFirstDay = 2086273.0;
constexpr int kSegmentDays = 2048;
constexpr int kSegments = 358;
constexpr int kDegree1 = 14;
constexpr double kStepDays = 4.0;

// Both planets: position and velocity, VSOP87 frame, AU and AU/day.
struct State {
  Vec r[2];
  Vec v[2];
};

std::array<Vec, 2> perturbers(double jd) {
  using Fn = void (*)(double, ln_helio_posn*);
  static const Fn fns[2] = {ln_get_jupiter_helio_coords, ln_get_saturn_helio_coords};
  std::array<Vec, 2> out{};
  for (int i = 0; i < 2; ++i) {
    ln_helio_posn p{};
    fns[i](jd, &p);
    const double l = p.L * kDegree;
    const double b = p.B * kDegree;
    out[i] = {p.R * std::cos(b) * std::cos(l), p.R * std::cos(b) * std::sin(l), p.R * std::sin(b)};
  }
  return out;
}

// Heliocentric acceleration of planet i: the Sun's pull, and the direct and
// indirect terms of each other mass.
Vec acceleration(int i, const Vec r[2], const std::array<Vec, 2>& g) {
  const double rr = norm(r[i]);
  Vec a = (-(kGmSun + kGmInner + kGmPlanet[i]) / (rr * rr * rr)) * r[i];
  auto add = [&](const Vec& q, double gm) {
    const Vec d = q - r[i];
    const double dd = norm(d);
    const double qq = norm(q);
    a = a + gm * ((1.0 / (dd * dd * dd)) * d - (1.0 / (qq * qq * qq)) * q);
  };
  add(g[0], kGmJupiter);
  add(g[1], kGmSaturn);
  add(r[1 - i], kGmPlanet[1 - i]);
  return a;
}

struct Derivative {
  Vec dr[2];
  Vec dv[2];
};

Derivative derivative(const State& s, const std::array<Vec, 2>& g) {
  Derivative d;
  for (int i = 0; i < 2; ++i) {
    d.dr[i] = s.v[i];
    d.dv[i] = acceleration(i, s.r, g);
  }
  return d;
}

State advanced(const State& s, const Derivative& d, double h) {
  State out;
  for (int i = 0; i < 2; ++i) {
    out.r[i] = s.r[i] + h * d.dr[i];
    out.v[i] = s.v[i] + h * d.dv[i];
  }
  return out;
}

State rk4(const State& s, double jd, double h, const std::array<Vec, 2>& g0, std::array<Vec, 2>& g1) {
  const std::array<Vec, 2> gm = perturbers(jd + 0.5 * h);
  g1 = perturbers(jd + h);
  const Derivative k1 = derivative(s, g0);
  const Derivative k2 = derivative(advanced(s, k1, 0.5 * h), gm);
  const Derivative k3 = derivative(advanced(s, k2, 0.5 * h), gm);
  const Derivative k4 = derivative(advanced(s, k3, h), g1);
  State out;
  for (int i = 0; i < 2; ++i) {
    out.r[i] = s.r[i] + (h / 6.0) * (k1.dr[i] + 2.0 * k2.dr[i] + 2.0 * k3.dr[i] + k4.dr[i]);
    out.v[i] = s.v[i] + (h / 6.0) * (k1.dv[i] + 2.0 * k2.dv[i] + 2.0 * k3.dv[i] + k4.dv[i]);
  }
  return out;
}

std::vector<State> integrate(State s, double jd0, double h, long n) {
  std::vector<State> out;
  out.reserve(static_cast<size_t>(n) + 1);
  out.push_back(s);
  std::array<Vec, 2> g = perturbers(jd0);
  for (long k = 0; k < n; ++k) {
    std::array<Vec, 2> g1{};
    s = rk4(s, jd0 + static_cast<double>(k) * h, h, g, g1);
    g = g1;
    out.push_back(s);
  }
  return out;
}

Vec equinoxToVsop(const Vec& y) {
  const double a = kFrameRotation;
  return {std::cos(a) * y[0] - std::sin(a) * y[1], std::sin(a) * y[0] + std::cos(a) * y[1], y[2]};
}

Vec toEcliptic(const Vec& x) {
  const double e = kObliquityJ2000 * kArcsecond;
  return equinoxToVsop({x[0], std::cos(e) * x[1] + std::sin(e) * x[2], -std::sin(e) * x[1] + std::cos(e) * x[2]});
}

Vec toEquatorial(const Vec& x) {
  const double a = -kFrameRotation;
  const Vec y = {std::cos(a) * x[0] - std::sin(a) * x[1], std::sin(a) * x[0] + std::cos(a) * x[1], x[2]};
  const double e = kObliquityJ2000 * kArcsecond;
  return {y[0], std::cos(e) * y[1] - std::sin(e) * y[2], std::sin(e) * y[1] + std::cos(e) * y[2]};
}

State propagate(const State& s, double jd0, double jd1) {
  const long n = std::max(1L, static_cast<long>(std::ceil(std::fabs(jd1 - jd0) / kStepDays)));
  return integrate(s, jd0, (jd1 - jd0) / static_cast<double>(n), n).back();
}

// Solves the 6 x 6 system a x = b by Gaussian elimination with pivoting.
void solve(double a[6][6], double b[6]) {
  for (int c = 0; c < 6; ++c) {
    int p = c;
    for (int r = c + 1; r < 6; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    for (int k = 0; k < 6; ++k) std::swap(a[c][k], a[p][k]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < 6; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 6; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = 5; c >= 0; --c) {
    for (int k = c + 1; k < 6; ++k) b[c] -= a[c][k] * b[k];
    b[c] /= a[c][c];
  }
}

State initialState(double& miss, double& velocityChange) {
  State s;
  const Vec r2000[2] = {kUranus2000 - kSun2000, kNeptune2000 - kSun2000};
  const Vec v2000[2] = {kUranusVelocity2000 - kSunVelocity2000, kNeptuneVelocity2000 - kSunVelocity2000};
  Vec target[2];
  const Vec r2023[2] = {kUranus2023, kNeptune2023};
  for (int i = 0; i < 2; ++i) {
    s.r[i] = toEcliptic((1.0 / kKilometresPerAu) * r2000[i]);
    s.v[i] = toEcliptic((kSecondsPerDay / kKilometresPerAu) * v2000[i]);
    target[i] = equinoxToVsop((1.0 / kKilometresPerAu) * r2023[i]);
  }
  const State published = s;
  for (int iteration = 0; iteration < 5; ++iteration) {
    const State base = propagate(s, kEpoch, kSecondDate);
    double residual[6];
    for (int i = 0; i < 2; ++i)
      for (int c = 0; c < 3; ++c) residual[3 * i + c] = target[i][c] - base.r[i][c];
    double jacobian[6][6];
    for (int k = 0; k < 6; ++k) {
      State t = s;
      const double dv = 1e-9;
      t.v[k / 3][k % 3] += dv;
      const State p = propagate(t, kEpoch, kSecondDate);
      for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c) jacobian[3 * i + c][k] = (p.r[i][c] - base.r[i][c]) / dv;
    }
    solve(jacobian, residual);
    for (int k = 0; k < 6; ++k) s.v[k / 3][k % 3] += residual[k];
  }
  const State end = propagate(s, kEpoch, kSecondDate);
  miss = std::fmax(norm(end.r[0] - target[0]), norm(end.r[1] - target[1]));
  velocityChange = std::fmax(norm(s.v[0] - published.v[0]), norm(s.v[1] - published.v[1])) * kKilometresPerAu /
                   kSecondsPerDay * 1000.0;  // m/s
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

struct Run {
  long count;
  std::vector<State> states;
};

Run runWithStep(const State& s0, double h) {
  const double last = kFirstDay + static_cast<double>(kSegments) * kSegmentDays;
  const long back = std::lround((kEpoch - kFirstDay) / h);
  const long fwd = std::lround((last - kEpoch) / h);
  std::vector<State> b = integrate(s0, kEpoch, -h, back);
  std::vector<State> f = integrate(s0, kEpoch, h, fwd);
  Run run{back + fwd + 1, {}};
  run.states.reserve(static_cast<size_t>(run.count));
  for (long k = back; k >= 1; --k) run.states.push_back(b[static_cast<size_t>(k)]);
  for (long k = 0; k <= fwd; ++k) run.states.push_back(f[static_cast<size_t>(k)]);
  return run;
}

}  // namespace

int main() {
  double miss = 0.0;
  double velocityChange = 0.0;
  const State s0 = initialState(miss, velocityChange);
  std::fprintf(stderr, "starting state: misses the 2023 positions by %.2e AU; velocities moved by %.3f m/s\n", miss,
               velocityChange);
  const Run full = runWithStep(s0, kStepDays);
  const Run half = runWithStep(s0, kStepDays / 2);
  double halvingAngle[2] = {0.0, 0.0};
  for (long k = 0; k < full.count; ++k) {
    for (int i = 0; i < 2; ++i) {
      const Vec& a = full.states[static_cast<size_t>(k)].r[i];
      const Vec& b = half.states[static_cast<size_t>(2 * k)].r[i];
      halvingAngle[i] = std::fmax(halvingAngle[i], norm(a - b) / (norm(a) - 1.0));
    }
  }
  const long perSegment = std::lround(kSegmentDays / kStepDays);
  std::vector<double> coefficients[2];
  double fitError[2] = {0.0, 0.0};
  for (int i = 0; i < 2; ++i) {
    for (int s = 0; s < kSegments; ++s) {
      std::vector<double> t;
      std::array<std::vector<double>, 3> y;
      for (long k = 0; k <= perSegment; ++k) {
        t.push_back(-1.0 + 2.0 * static_cast<double>(k) / static_cast<double>(perSegment));
        const State& st = full.states[static_cast<size_t>(s * perSegment + k)];
        for (int c = 0; c < 3; ++c) y[c].push_back(st.r[i][c]);
      }
      std::array<std::vector<double>, 3> fit;
      for (int c = 0; c < 3; ++c) fit[c] = chebyshevFit(t, y[c], kDegree1);
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < kDegree1; ++k) {
          const Vec e = toEquatorial({fit[0][k], fit[1][k], fit[2][k]});
          coefficients[i].push_back(e[c]);
        }
      }
      for (long k = 0; k <= 2 * perSegment; ++k) {
        const double tt = -1.0 + static_cast<double>(k) / static_cast<double>(perSegment);
        const Vec& r = half.states[static_cast<size_t>(2 * s * perSegment + k)].r[i];
        Vec p{};
        for (int c = 0; c < 3; ++c) p[c] = chebyshevValue(fit[c].data(), kDegree1, tt);
        fitError[i] = std::fmax(fitError[i], norm(p - r) / (norm(r) - 1.0));
      }
    }
  }
  std::fprintf(stderr, "step halving %.2e\" %.2e\", fit %.2e\" %.2e\"\n", halvingAngle[0] / kArcsecond,
               halvingAngle[1] / kArcsecond, fitError[0] / kArcsecond, fitError[1] / kArcsecond);
  std::printf("// Generated by astro/modern/outer_generate_main.cpp; do not edit.\n");
  std::printf("//   build/astro/modern/outer-generate > astro/modern/outer_table.cpp\n");
  std::printf("// Heliocentric positions of Uranus and Neptune, AU, ICRF equatorial axes,\n");
  std::printf("// TDB, integrated together by fourth-order Runge-Kutta with a step of %g days.\n", kStepDays);
  std::printf("// Integration error (step halving, seen from the Earth): Uranus %.2e\",\n", halvingAngle[0] / kArcsecond);
  std::printf("// Neptune %.2e\". Chebyshev fit: within %.2e\" and %.2e\" of the half-step\n",
              halvingAngle[1] / kArcsecond, fitError[0] / kArcsecond, fitError[1] / kArcsecond);
  std::printf("// integration at its points. The solved velocities of 2000 carry the orbits\n");
  std::printf("// within %.1e AU of the published positions of 2023 and differ from the\n", miss);
  std::printf("// published velocities of the planets' centres by at most %.3f m/s.\n", velocityChange);
  std::printf("#include \"astro/modern/outer_table.h\"\n\n");
  std::printf("namespace planets::modern {\n\n");
  std::printf("const double kOuterTableFirstDay = %.1f;\n", kFirstDay);
  std::printf("const double kOuterTableSegmentDays = %d.0;\n", kSegmentDays);
  std::printf("const int kOuterTableSegments = %d;\n", kSegments);
  std::printf("const int kOuterTableCoefficients = %d;\n\n", kDegree1);
  const char* names[2] = {"Uranus", "Neptune"};
  for (int i = 0; i < 2; ++i) {
    std::printf("// Per segment: %d coefficients of x, then of y, then of z.\n", kDegree1);
    std::printf("const double kOuterTable%s[%zu] = {\n", names[i], coefficients[i].size());
    for (size_t k = 0; k < coefficients[i].size(); ++k) std::printf("    %.16e,\n", coefficients[i][k]);
    std::printf("};\n\n");
  }
  std::printf("}  // namespace planets::modern\n");
  return 0;
}
