// What a body code on the command line will give: the kind in its high byte
// selects the computation, the number in its low byte the body of that kind.
//   kind 1  bodies of the ephemeris, numbers 1 to 15, and in a base of the
//           modern method also 16 and 17 (the osculating lunar points)
//   kind 2  house cusps 1 to 12, the Vertex as 13 or 0
//   kind 5  fixed stars 1 to 124
// Any other kind has no computation: its positions records carry the keys
// and the snapshot with zero angles. A number outside its kind's table
// gives no record at all.
#pragma once

#include <string>

#include "records/layouts.h"
#include "records/method.h"

namespace planets {

enum class BodyCodeMeaning {
  computed,       // a body of kind 1, 2 or 5 that its table holds
  noComputation,  // a kind without a computation: records without angles
  outsideTable,   // kind 1, 2 or 5, but a number its table does not hold: nothing stored
};

// The meaning in a base that computes by the given method.
BodyCodeMeaning bodyCodeMeaning(BodyCode code, Method method);

// "kind 1, number 2" for 258.
std::string bodyCodeParts(BodyCode code);

}  // namespace planets
