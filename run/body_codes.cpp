/*
 * Splits a body code into kind and number and asks that kind's own table whether it holds the
 * number; the method matters for kKindBodies alone, where it picks the table.
 */
#include "run/body_codes.h"

#include "astro/bodies/body_position.h"
#include "astro/stars/fixed_stars.h"

namespace planets {

namespace {

constexpr int kLastHouseNumber = 13;  // 1..12 the cusps, 13 (and 0) the Vertex

}  // namespace

BodyCodeMeaning bodyCodeMeaning(BodyCode code, Method method) {
  const int number = bodyNumber(code);
  bool inTable = false;
  switch (bodyKind(code)) {
    case kKindBodies:
      inTable = (method == Method::modern ? modernBodyIndexOfNumber(number) : bodyIndexOfNumber(number)).has_value();
      break;
    case kKindHouses:
      // No lower bound is needed: the number is a low byte, and its least value, 0, means the
      // Vertex.
      inTable = number <= kLastHouseNumber;
      break;
    case kKindStars:
      inTable = starNumberValid(number);
      break;
    default:
      return BodyCodeMeaning::noComputation;
  }
  return inTable ? BodyCodeMeaning::computed : BodyCodeMeaning::outsideTable;
}

std::string bodyCodeParts(BodyCode code) {
  return "kind " + std::to_string(bodyKind(code)) + ", number " + std::to_string(bodyNumber(code));
}

}  // namespace planets
