#include "astro/bodies/uranus_neptune.h"

#include <gtest/gtest.h>

#include "astro/bodies/printed_reference.h"

namespace planets {
namespace {

using Field = double PerturbationSet::*;
using Operation = void (*)(double, double, PerturbationSet&);

struct FieldValue {
  const char* name;
  Field field;
  // Kept as text because a double would lose how many digits were printed.
  const char* printed;
};

// The bound of 7 rejects longer tables at compile time, but a shorter one compiles and leaves null
// member pointers, which must not be dereferenced.
void expectFields(Operation operation, double eccentricity, const FieldValue (&expected)[7]) {
  PerturbationSet set{};
  operation(0.0, eccentricity, set);
  for (const FieldValue& f : expected) {
    // EXPECT lets the remaining fields run after a mismatch; the name tells which one failed,
    // since all share this line.
    EXPECT_TRUE(testing::agreesWithPrinted(set.*f.field, f.printed)) << f.name;
  }
}

// Source: the reference values published with the classical method, worked
// out in its six-byte reals and printed to seven significant digits
// (astro/bodies/printed_reference.h says how they are compared).
// Reference corrections at 1900 January 0.5 with the tabular eccentricities.
// dLongitude is in degrees, dMeanLongitude and dLatitude in radians: a mix-up
// of the units shows here as a factor of 57.
TEST(UranusNeptunePerturbations, ReferenceValuesAtEpoch) {
  expectFields(uranusPerturbations, 0.0463444,
               {{"dLongitude", &PerturbationSet::dLongitude, "0.027026412"},
                {"dRadius", &PerturbationSet::dRadius, "-0.020401154"},
                {"dMeanLongitude", &PerturbationSet::dMeanLongitude, "-0.01460817"},
                {"dEccentricity", &PerturbationSet::dEccentricity, "0.000715968"},
                {"dMeanAnomaly", &PerturbationSet::dMeanAnomaly, "0.02867716"},
                {"dSemiMajorAxis", &PerturbationSet::dSemiMajorAxis, "-0.00092673639"},
                {"dLatitude", &PerturbationSet::dLatitude, "0.000015864138"}});
  // Nothing from the Uranus call carries over, as the helper builds its own set.
  expectFields(neptunePerturbations, 0.00899704,
               {{"dLongitude", &PerturbationSet::dLongitude, "0.0032634353"},
                {"dRadius", &PerturbationSet::dRadius, "-0.048932075"},
                {"dMeanLongitude", &PerturbationSet::dMeanLongitude, "0.0099500043"},
                {"dEccentricity", &PerturbationSet::dEccentricity, "-0.00047175422"},
                {"dMeanAnomaly", &PerturbationSet::dMeanAnomaly, "0.062486934"},
                {"dSemiMajorAxis", &PerturbationSet::dSemiMajorAxis, "0.0020874135"},
                {"dLatitude", &PerturbationSet::dLatitude, "0.0000048804717"}});
}

}  // namespace
}  // namespace planets
