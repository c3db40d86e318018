/*
 * Looks up a star's 1950 ecliptic longitude by number, moves it to a given date at a constant rate
 * and stores it in a position record. fillStarRecord takes the star number, date and time from the
 * record and passes them to fixedStarLongitude, which gets the elapsed days from dayNumber and
 * adds the precession to the table value. An empty optional marks a result that can't be computed,
 * and fillStarRecord turns it into false before it writes anything. The table is constant and
 * checked at compile time, so calls share no mutable state and can come in any order.
 */
#include "astro/stars/fixed_stars.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "astro/time/day_number.h"
#include "records/packed.h"

namespace planets {
namespace {

// Ecliptic longitudes in degrees for 1950 January 1, 0h UT, one row per star,
// star n at index n - 1. The numbering is not strictly in longitude order
// (star 84 lies beyond 85 to 88); lookups go by number only.
constexpr double fixedStarTable[] = {
    1.8798422,     // 1
    8.4571895,     // 2
    13.6127251,    // 3
    21.2472372,    // 4
    26.1333333,    // 5
    27.1333333,    // 6
    29.7060775,    // 7
    30.8228154,    // 8
    33.2702490,    // 9
    36.9633073,    // 10
    37.0890866,    // 11
    43.5283441,    // 12
    43.6221547,    // 13
    53.1677832,    // 14
    53.4166666,    // 15
    55.4691939,    // 16
    59.2924442,    // 17
    67.2500000,    // 18
    67.7666937,    // 19
    69.0904546,    // 20
    76.1305506,    // 21
    80.2487042,    // 22
    81.1575662,    // 23
    81.4688262,    // 24
    81.6634048,    // 25
    81.8774098,    // 26
    82.2982924,    // 27
    82.7674505,    // 28
    84.0851485,    // 29
    87.8680783,    // 30
    88.0567350,    // 31
    89.2139296,    // 32
    92.7405400,    // 33
    94.6022534,    // 34
    98.4042066,    // 35
    103.3939727,   // 36
    104.2653611,   // 37
    107.8201434,   // 38
    108.2333333,   // 39
    109.5451011,   // 40
    112.5271089,   // 41
    115.0950888,   // 42
    126.5166666,   // 43
    126.8421357,   // 44
    128.0238901,   // 45
    132.6064610,   // 46
    132.9421030,   // 47
    134.4930228,   // 48
    138.7293454,   // 49
    140.0166666,   // 50
    146.5843355,   // 51
    146.8663762,   // 52
    147.2079339,   // 53
    149.1352915,   // 54
    149.7719604,   // 55
    158.2240059,   // 56
    160.6136265,   // 57
    164.9898030,   // 58
    170.9248818,   // 59
    174.4261620,   // 60
    175.9923006,   // 61
    176.2266108,   // 62
    176.4666666,   // 63
    178.2081325,   // 64
    184.1350971,   // 65
    189.2427974,   // 66
    189.4518680,   // 67
    192.7550137,   // 68
    196.9622370,   // 69
    201.4666066,   // 70
    203.1423309,   // 71
    203.5366286,   // 72
    212.4666666,   // 73
    216.2540015,   // 74
    221.1777044,   // 75
    221.5894489,   // 76
    224.3835000,   // 77
    228.6748536,   // 78
    231.3724230,   // 79
    233.0985801,   // 80
    238.8502471,   // 81
    241.6016051,   // 82
    241.8716609,   // 83
    256.5418648,   // 84
    248.5295083,   // 85
    249.0630847,   // 86
    251.1500000,   // 87
    255.4530651,   // 88
    257.2725962,   // 89
    261.7490057,   // 90
    263.3152532,   // 91
    265.0166666,   // 92
    267.2754660,   // 93
    268.0527697,   // 94
    269.0533704,   // 95
    270.3645088,   // 96
    272.5000000,   // 97
    275.6166666,   // 98
    279.5666666,   // 99
    281.6867029,   // 100
    282.9400345,   // 101
    284.2935598,   // 102
    284.6169969,   // 103
    289.1013505,   // 104
    295.1497524,   // 105
    300.5561646,   // 106
    301.0721358,   // 107
    303.1166666,   // 108
    303.3476841,   // 109
    304.0000000,   // 110
    304.4684806,   // 111
    312.0416382,   // 112
    313.1431753,   // 113
    319.4997304,   // 114
    321.0833333,   // 115
    322.6984349,   // 116
    322.8416034,   // 117
    332.6549659,   // 118
    333.1574879,   // 119
    334.6383412,   // 120
    338.1749860,   // 121
    344.5998633,   // 122
    352.7884980,   // 123
    358.6766571,   // 124
};
// The array takes its size from its rows, so a dropped or added row stops the build here. Lookups
// rely on this: a number that passes starNumberValid is then a valid index.
static_assert(std::size(fixedStarTable) == static_cast<std::size_t>(kLastStar - kFirstStar + 1),
              "one longitude per star number");

// Runs at compile time. The negated test also rejects a NaN, which a plain check for v < 0 or v >=
// 360 would let through.
constexpr bool allWithinOneTurn() {
  for (double v : fixedStarTable) {
    if (!(v >= 0.0 && v < 360.0)) return false;
  }
  return true;
}
static_assert(allWithinOneTurn(), "epoch longitudes lie in [0, 360)");

// Day number of the epoch, 1950 January 1, 0h UT.
constexpr double kEpochDayNumber = 18262.5;
// Precession in longitude, degrees per year of 365.25 days (50.3").
constexpr double kPrecessionPerYear = 0.0139722222222;
constexpr double kDaysPerYear = 365.25;

}  // namespace

std::optional<double> fixedStarEpochLongitude(int starNumber) {
  if (!starNumberValid(starNumber)) return std::nullopt;
  return fixedStarTable[starNumber - kFirstStar];
}

// The shift is the same for each star, since only the date enters it. Dates before 1950 give a
// negative shift.
std::optional<double> fixedStarLongitude(double day, int month, int year, int starNumber) {
  if (!starNumberValid(starNumber)) return std::nullopt;
  // dayNumber takes the month before the day, the reverse of this function's order. Swapped
  // arguments would still compile, because int and double convert implicitly.
  const double d = dayNumber(month, day, year);
  double lambda = (d - kEpochDayNumber) * kPrecessionPerYear / kDaysPerYear +
                  fixedStarTable[starNumber - kFirstStar];
  // One turn either way covers every date within some 25 000 years of the
  // epoch; exactly 360 is left as it is.
  if (lambda < 0.0) lambda += 360.0;
  // Star 124 on 2100 January 1 reaches 360.7724713 and becomes 0.7724713.
  if (lambda > 360.0) lambda -= 360.0;
  // Years far beyond that (the year field allows up to +-32767) would still
  // lie outside a turn; reduce them fully so no stored angle leaves [0, 360].
  if (lambda < 0.0 || lambda > 360.0) {
    // fmod keeps the sign of its first argument, so a negative remainder still needs the turn
    // added below. For example, -123 stays -123 and then becomes 237.
    lambda = std::fmod(lambda, 360.0);
    if (lambda < 0.0) lambda += 360.0;
  }
  // A NaN fails both comparisons above and an infinity turns into NaN in fmod, so a day that isn't
  // finite is caught only here.
  if (!std::isfinite(lambda)) return std::nullopt;
  return lambda;
}

// All the checks come before the first setter, so a false return can't leave a half-written
// record.
bool fillStarRecord(PositionRecord& record) {
  const int starNumber = bodyNumber(record.bodyCode());
  if (!starNumberValid(starNumber)) return false;

  const PlaceTimeSnapshot snapshot = record.snapshot();
  const PackedDate date = snapshot.eventDate();
  // The time becomes a fraction of the day: 12h on the 1st gives 1.5. A zero time counts as
  // midnight and isn't treated as missing.
  const double day = date.day() + packedTimeToHours(snapshot.eventTime()) / 24.0;
  const std::optional<double> lambda = fixedStarLongitude(day, date.month(), date.year(), starNumber);
  if (!lambda) return false;

  // Packed once and stored twice, so the two longitude fields are equal byte for byte.
  const PackedAngle longitude = longitudeToPackedAngle(*lambda);
  record.setGeoLongitude(longitude);
  record.setHelioLongitude(longitude);
  record.setGeoLatitude(PackedAngle{});
  record.setHelioLatitude(PackedAngle{});
  return true;
}

}  // namespace planets
