#include "stats/diurnal_sector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stats/sky_bins.h"
#include "timezone/calendar.h"

namespace planets::stats {
namespace {

TEST(DiurnalSector, TheFourTurningPointsOfTheDailyCircle) {
  // At the equator every semi-arc is 90 degrees of hour angle, so a sector is
  // exactly 10 degrees: -90 rising, 0 culmination, 90 setting, 180 lower culmination.
  struct Case {
    double hourAngle, declination, latitude, position;
  };
  for (const Case& c : std::vector<Case>{{-90.0, 10.0, 0.0, 0.0},
                                         {-45.0, 10.0, 0.0, 4.5},
                                         {0.0, 10.0, 0.0, 9.0},
                                         {90.0, -20.0, 0.0, 18.0},
                                         {180.0, 0.0, 0.0, 27.0},
                                         {-180.0, 0.0, 0.0, 27.0},
                                         {269.0, 0.0, 0.0, 35.9},
                                         {-91.0, 0.0, 0.0, 35.9},
                                         // 60 N, declination 20: semi-arc acos(-tan60 tan20) = 129.0807 degrees.
                                         {-129.0807, 20.0, 60.0, 0.0},
                                         {64.5404, 20.0, 60.0, 13.5},
                                         {154.5404, 20.0, 60.0, 22.5}}) {
    const std::optional<double> p = diurnalPosition(c.hourAngle, c.declination, c.latitude);
    ASSERT_TRUE(p) << c.hourAngle;
    const double d = std::fabs(*p - c.position);
    EXPECT_LT(std::min(d, 36.0 - d), 1e-3) << "hour angle " << c.hourAngle << ", latitude " << c.latitude;
  }
}

TEST(DiurnalSector, NoSectorWhereTheCircleDoesNotCrossTheHorizon) {
  EXPECT_FALSE(diurnalPosition(10.0, 40.0, 60.0));    // circumpolar
  EXPECT_FALSE(diurnalPosition(10.0, -40.0, 60.0));   // never up
  EXPECT_FALSE(diurnalPosition(10.0, 5.0, 90.0));     // at the pole
  EXPECT_FALSE(diurnalPosition(NAN, 5.0, 45.0));
  EXPECT_TRUE(diurnalPosition(10.0, 29.0, 60.0));     // just crosses: tan60 tan29 < 1
}

TEST(DiurnalSector, SectorNumbers) {
  EXPECT_EQ(sector36(0.0), 1);
  EXPECT_EQ(sector36(8.9999), 9);
  EXPECT_EQ(sector36(9.0), 10);
  EXPECT_EQ(sector36(35.9999), 36);
  EXPECT_EQ(sector12(1), 1);
  EXPECT_EQ(sector12(3), 1);
  EXPECT_EQ(sector12(4), 2);
  EXPECT_EQ(sector12(36), 12);
}

TEST(DiurnalSector, EquatorialCoordinatesOfEclipticPoints) {
  // The solstice point: RA 90, declination = obliquity; the equinoxes lie on the equator.
  Equatorial q = equatorialOf(90.0, 0.0, 23.44);
  EXPECT_NEAR(q.rightAscension, 90.0, 1e-9);
  EXPECT_NEAR(q.declination, 23.44, 1e-9);
  q = equatorialOf(180.0, 0.0, 23.44);
  EXPECT_NEAR(q.rightAscension, 180.0, 1e-9);
  EXPECT_NEAR(q.declination, 0.0, 1e-9);
  q = equatorialOf(0.0, 90.0, 23.44);  // the ecliptic pole
  EXPECT_NEAR(q.declination, 90.0 - 23.44, 1e-9);
}

// The reference program's sectors (scripts/sector-reference.py: its apparent
// right ascension and declination, the place's ARMC and its 36-sector house
// position, minus one so that the rising is 0).
struct ReferenceRow {
  int year, month, day, hour, minute, second;
  double longitude, latitude;
  std::string body;
  double rightAscension, declination, armc, position;
};

std::vector<ReferenceRow> referenceRows() {
  std::ifstream in(std::string(PLANETS_STATS_TESTDATA) + "/diurnal_sectors.csv");
  std::vector<ReferenceRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("year", 0) == 0) continue;
    for (char& c : line) {
      if (c == ',') c = ' ';
    }
    std::istringstream fields(line);
    ReferenceRow r;
    fields >> r.year >> r.month >> r.day >> r.hour >> r.minute >> r.second >> r.longitude >> r.latitude >> r.body >>
        r.rightAscension >> r.declination >> r.armc >> r.position;
    if (fields) rows.push_back(r);
  }
  return rows;
}

TEST(DiurnalSector, AgreesWithTheReferenceOnItsOwnCoordinates) {
  const std::vector<ReferenceRow> rows = referenceRows();
  ASSERT_EQ(rows.size(), 3000u);
  for (const ReferenceRow& r : rows) {
    const std::optional<double> p = diurnalPosition(r.armc - r.rightAscension, r.declination, r.latitude);
    ASSERT_TRUE(p);
    double d = std::fabs(*p - r.position);
    d = std::min(d, 36.0 - d);
    EXPECT_LT(d, 1e-3) << r.year << "-" << r.month << "-" << r.day << " " << r.body;
  }
}

bool nearBoundary(double position) {
  const double f = position - std::floor(position);
  return f < 0.05 || f > 0.95;
}

BodyIndex bodyOfName(const std::string& name) {
  const char* names[] = {"sun", "moon", "mercury", "venus", "mars", "jupiter", "saturn", "uranus", "neptune", "pluto"};
  for (int i = 0; i < 10; ++i) {
    if (name == names[i]) return static_cast<BodyIndex>(i);
  }
  return BodyIndex::Sun;
}

int sectorBy(Method method, const ReferenceRow& r) {
  SkySetup setup;
  setup.by = BinKind::Sector36;
  setup.bodies = {bodyOfName(r.body)};
  setup.method = method;
  const SkyBins bins = skyBinsBy(setup);
  const timezone::DateTime t{{r.year, r.month, r.day}, ((r.hour * 60 + r.minute) * 60 + r.second) * 100};
  int sector = 0;
  bins(SkyInstant{timezone::instantOf(t), r.longitude, r.latitude}, std::span<int>(&sector, 1));
  return sector;
}

TEST(DiurnalSector, EachMethodPutsBodiesInTheReferenceSectors) {
  // Every row except those within a twentieth of a sector of a boundary,
  // where the methods' small differences may fall either side. The
  // classical Pluto series ends in 1995; after it that method is degrees off.
  for (Method method : {Method::classical, Method::modern}) {
    int compared = 0;
    for (const ReferenceRow& r : referenceRows()) {
      if (nearBoundary(r.position)) continue;
      if (method == Method::classical && r.body == "pluto" && r.year >= 1995) continue;
      EXPECT_EQ(sectorBy(method, r), static_cast<int>(std::floor(r.position)) + 1)
          << (method == Method::modern ? "modern " : "classical ") << r.year << "-" << r.month << "-" << r.day
          << " " << r.body << " reference " << r.position;
      ++compared;
    }
    EXPECT_GT(compared, 2500);
  }
}

TEST(DiurnalSector, TheTwoMethodsGiveTheSameSectorsAwayFromTheBoundaries) {
  // Where the reference is well inside a sector, the methods differ by
  // arc-seconds to minutes of arc in longitude: the same sector.
  int same = 0, compared = 0;
  for (const ReferenceRow& r : referenceRows()) {
    if (nearBoundary(r.position) || (r.body == "pluto" && r.year >= 1995)) continue;
    ++compared;
    same += sectorBy(Method::classical, r) == sectorBy(Method::modern, r);
  }
  EXPECT_EQ(same, compared);
}

}  // namespace
}  // namespace planets::stats
