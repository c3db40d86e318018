// planets-db chart and plot: the stored results of a base drawn as a chart
// wheel (one object at one event) or as a histogram of one body over all
// objects, with the test of homogeneity against a control base.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "records/layouts.h"
#include "tools/pictures/chart_frame.h"
#include "tools/db_base.h"

namespace planets::tools {

struct WheelRequest {
  std::int32_t objectNumber = 0;
  std::uint16_t eventNumber = 0;
  HouseView houses = HouseView::base;
  // A second chart in an outer ring: another event of the same object, or
  // (with withObject) an event of another object.
  std::optional<std::uint16_t> withEvent;
  std::optional<std::int32_t> withObject;
};

// The wheel of what PLANETS.TMP holds for the object at the event (and the
// second chart's around it); fails when nothing is stored for either.
std::string chartWheel(Base& base, const WheelRequest& request);

struct PlotRequest {
  std::uint16_t eventNumber = 0;
  BodyCode body = 0;
  int bins = 12;
  Base* control = nullptr;  // --against
};

// The histogram of the body's stored geocentric longitudes at the event. With
// a control base, the test of homogeneity goes into the picture and as one
// line to `report`. Fails when the base (or the control) holds no such
// longitude.
std::string plotHistogram(Base& base, const PlotRequest& request, std::ostream& report);

}  // namespace planets::tools
