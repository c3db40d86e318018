#include "astro/bodies/jupiter_saturn.h"

#include <gtest/gtest.h>

#include "astro/bodies/printed_reference.h"

namespace planets {
namespace {

using Field = double PerturbationSet::*;
using Operation = void (*)(double, double, PerturbationSet&);

struct FieldValue {
  const char* name;
  Field field;
  const char* printed;  // nullptr: the operation must not touch the field
};

// Exactly representable in a double, so EXPECT_EQ can look for it, and far larger than the
// corrections expected here.
constexpr double kUntouched = 7.25;

PerturbationSet sentinelSet() {
  return PerturbationSet{kUntouched, kUntouched, kUntouched, kUntouched,
                         kUntouched, kUntouched, kUntouched};
}

void expectFields(Operation operation, double eccentricity, const FieldValue (&expected)[7]) {
  PerturbationSet set = sentinelSet();
  operation(0.0, eccentricity, set);
  for (const FieldValue& f : expected) {
    if (f.printed == nullptr) {
      EXPECT_EQ(set.*f.field, kUntouched) << f.name << " was written";
    } else {
      // The reference is passed as text, which keeps the last zero of 0.00047455990 that a double
      // would lose.
      EXPECT_TRUE(testing::agreesWithPrinted(set.*f.field, f.printed)) << f.name;
    }
  }
}

// Source: the reference values published with the classical method, worked
// out in its six-byte reals and printed to seven significant digits
// (astro/bodies/printed_reference.h says how they are compared).
// Reference corrections at 1900 January 0.5 with the tabular eccentricities.
TEST(JupiterSaturnPerturbations, ReferenceValuesAtEpoch) {
  expectFields(jupiterPerturbations, 0.04833475,
               {{"dLongitude", &PerturbationSet::dLongitude, nullptr},
                {"dRadius", &PerturbationSet::dRadius, nullptr},
                {"dMeanLongitude", &PerturbationSet::dMeanLongitude, "0.0050396635"},
                {"dEccentricity", &PerturbationSet::dEccentricity, "0.00036030581"},
                {"dMeanAnomaly", &PerturbationSet::dMeanAnomaly, "0.011278635"},
                {"dSemiMajorAxis", &PerturbationSet::dSemiMajorAxis, "0.00047455990"},
                {"dLatitude", &PerturbationSet::dLatitude, nullptr}});
  expectFields(saturnPerturbations, 0.05589232,
               {{"dLongitude", &PerturbationSet::dLongitude, nullptr},
                {"dRadius", &PerturbationSet::dRadius, nullptr},
                {"dMeanLongitude", &PerturbationSet::dMeanLongitude, "-0.013317773"},
                {"dEccentricity", &PerturbationSet::dEccentricity, "-0.0046541272"},
                {"dMeanAnomaly", &PerturbationSet::dMeanAnomaly, "-0.038647967"},
                {"dSemiMajorAxis", &PerturbationSet::dSemiMajorAxis, "0.025399491"},
                {"dLatitude", &PerturbationSet::dLatitude, "-0.0000048156968"}});
}

// The eccentricity enters only as the divisor of B in the mean-anomaly
// correction: doubling it halves dMeanAnomaly - dMeanLongitude and leaves
// everything else as it was.
TEST(JupiterSaturnPerturbations, EccentricityEntersOnlyTheMeanAnomaly) {
  for (Operation operation : {jupiterPerturbations, saturnPerturbations}) {
    for (double t : {-1.0, 0.37, 2.0}) {
      // Zeroed, so dLatitude, which Jupiter does not write, compares as 0 with 0.
      PerturbationSet a{};
      PerturbationSet b{};
      operation(t, 0.05, a);
      operation(t, 0.10, b);
      // Exact equality holds because the eccentricity takes no part in computing these four
      // fields.
      EXPECT_EQ(a.dMeanLongitude, b.dMeanLongitude) << t;
      EXPECT_EQ(a.dEccentricity, b.dEccentricity) << t;
      EXPECT_EQ(a.dSemiMajorAxis, b.dSemiMajorAxis) << t;
      EXPECT_EQ(a.dLatitude, b.dLatitude) << t;
      // B / 0.05 is twice B / 0.10. The tolerance absorbs the rounding from combining the quotient
      // with dMeanLongitude and subtracting it again.
      EXPECT_NEAR(a.dMeanAnomaly - a.dMeanLongitude, 2.0 * (b.dMeanAnomaly - b.dMeanLongitude),
                  1e-15)
          << t;
    }
  }
}

}  // namespace
}  // namespace planets
