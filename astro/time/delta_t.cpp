#include "astro/time/delta_t.h"

#include <algorithm>
#include <iterator>

#include "astro/time/delta_t_table.h"

namespace planets {

namespace {

using namespace delta_t_detail;

constexpr double kJ2000 = 2451545.0;
constexpr double kDaysPerYear = 365.25;
constexpr double kBlendYears = 7.0;

double segmentValue(const SplineSegment& s, double year) {
  const double t = (year - s.k0) / (s.k1 - s.k0);
  return s.a0 + t * (s.a1 + t * (s.a2 + t * s.a3));
}

// The long-term parabola of the 2016 paper: the tidal term alone.
double longTermParabola(double year) {
  const double u = (year - 1825.0) / 100.0;
  return -320.0 + 32.5 * u * u;
}

double fromSplines(double year) {
  const SplineSegment* first = std::begin(kSplineSegments);
  const SplineSegment* last = std::end(kSplineSegments);
  if (year < first->k0) {
    return longTermParabola(year) + (first->a0 - longTermParabola(first->k0));
  }
  // The first segment whose end lies beyond the year; the last one past it.
  const SplineSegment* s =
      std::upper_bound(first, last, year, [](double y, const SplineSegment& seg) { return y < seg.k1; });
  if (s == last) s = last - 1;
  return segmentValue(*s, year);
}

}  // namespace

double deltaTSeconds(double julianDayUt) {
  const ObservedValue* first = std::begin(kObserved);
  const ObservedValue* last = std::end(kObserved) - 1;
  if (julianDayUt < first->julianDay) {
    const double year = 2000.0 + (julianDayUt - kJ2000) / kDaysPerYear;
    // The segments are smoothed and end 0.4 s below the first observed
    // value: the difference is taken in linearly over the years before it.
    const double firstYear = 2000.0 + (first->julianDay - kJ2000) / kDaysPerYear;
    const double blendFrom = firstYear - kBlendYears;
    if (year <= blendFrom) return fromSplines(year);
    const double step = first->deltaT - fromSplines(firstYear);
    return fromSplines(year) + step * (year - blendFrom) / kBlendYears;
  }
  if (julianDayUt >= last->julianDay) {
    const double centuries = (julianDayUt - last->julianDay) / (100.0 * kDaysPerYear);
    return last->deltaT + 32.5 * centuries * centuries;
  }
  const ObservedValue* after = std::upper_bound(
      first, last + 1, julianDayUt, [](double jd, const ObservedValue& v) { return jd < v.julianDay; });
  const ObservedValue* before = after - 1;
  const double f = (julianDayUt - before->julianDay) / (after->julianDay - before->julianDay);
  return before->deltaT + f * (after->deltaT - before->deltaT);
}

}  // namespace planets
