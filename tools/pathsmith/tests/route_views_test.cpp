// The drawing model of a route and its two written forms, built from hand-made car and EV routes.

#include "route_views.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "route_gpx.h"
#include "route_page.h"
#include "support/fixture.h"
#include "support/route_fixture.h"
#include "voltaro_routing/geo.h"
#include "voltaro_routing/graph/graph_writer.h"

namespace pathsmith {
namespace {

namespace vr = voltaro_routing;
using Kind = MarkerView::Kind;

// Flattens the header into (label, value) pairs, so a whole header compares in one EXPECT_EQ and a
// mismatch prints every line.
std::vector<std::pair<std::string, std::string>> header_pairs(const RouteView& view) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const HeaderLine& line : view.header) pairs.emplace_back(line.label, line.value);
  return pairs;
}

// The great-circle distance between two stored (32-bit) coordinates.
double metres(float lat_a, float lon_a, float lat_b, float lon_b) { return vr::haversine_m(lat_a, lon_a, lat_b, lon_b); }

// Builds the EV view once per test from the hill_road graph file and the two-leg EV route; graph_
// stays in the fixture so tests can build further views from it.
class EvRouteView : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.file("hill.bin");
    vr::write_graph_file(path, testing::hill_road(), vr::GraphWriteOptions{});
    // open() returns the graph by value; the unique_ptr lets the member stay empty until SetUp has
    // a file to open.
    graph_ = std::make_unique<vr::MappedGraph>(vr::MappedGraph::open(path));
    view_ = ev_route_view(*graph_, testing::two_leg_ev_route(), "ev-default", testing::two_leg_ev_params());
  }

  testing::TempDir dir_;
  std::unique_ptr<vr::MappedGraph> graph_;
  RouteView view_;
};

// Each leg's first and count index into positions: leg 0 covers positions 0 to 2 and leg 1 covers
// positions 3 to 5.
TEST_F(EvRouteView, FollowsTheLegsWithTheStationAtTheEndOfOneAndTheStartOfTheNext) {
  ASSERT_EQ(view_.positions.size(), 6u);
  ASSERT_EQ(view_.legs.size(), 2u);
  EXPECT_EQ(view_.legs[0].first, 0u);
  EXPECT_EQ(view_.legs[0].count, 3u);
  EXPECT_EQ(view_.legs[1].first, 3u);
  EXPECT_EQ(view_.legs[1].count, 3u);

  // Positions 2 and 3 are the same point (47.0, 9.02): the station ends leg 0 and starts leg 1.
  const std::vector<float> lats = {47.0f, 47.0f, 47.0f, 47.0f, 47.01f, 47.02f};
  const std::vector<float> lons = {9.0f, 9.01f, 9.02f, 9.02f, 9.02f, 9.02f};
  // A position's elevation is that of the edge arriving there; a leg's first position has none.
  const std::vector<std::optional<float>> elevations = {std::nullopt, 410.0f, 420.0f, std::nullopt, 415.0f,
                                                         std::nullopt};
  // Accumulates the great-circle distance between consecutive stored coordinates and expects
  // distance_m to match within 1e-6 m at every position.
  double along_m = 0.0;
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(view_.positions[i].lat, lats[i]);
    EXPECT_EQ(view_.positions[i].lon, lons[i]);
    EXPECT_EQ(view_.positions[i].elevation_m, elevations[i]);
    if (i > 0) along_m += metres(lats[i - 1], lons[i - 1], lats[i], lons[i]);
    EXPECT_NEAR(view_.distance_m[i], along_m, 1e-6);
  }
  // Exact equality, not near: the duplicated station position must add no distance at all.
  EXPECT_EQ(view_.distance_m[3], view_.distance_m[2]);
  EXPECT_TRUE(view_.has_elevation());
}

TEST_F(EvRouteView, MarksStartStopAndEndAndSamplesTheChargeAtEachEnd) {
  // The stop marker sits on the last position of leg 0 (2), not on the first position of leg 1
  // (3).
  ASSERT_EQ(view_.markers.size(), 3u);
  EXPECT_EQ(view_.markers[0].kind, Kind::start);
  EXPECT_EQ(view_.markers[0].position, 0u);
  EXPECT_EQ(view_.markers[0].description, "Charge at departure: 40.0 kWh");
  EXPECT_EQ(view_.markers[1].kind, Kind::charging_stop);
  EXPECT_EQ(view_.markers[1].name, "Ladepark <Süd> & Co");
  EXPECT_EQ(view_.markers[1].position, 2u);
  EXPECT_EQ(view_.markers[1].description,
            "Power: 80 kW\nEnergy added: 20.0 kWh\nCharging time: 15 min\nCharge on arrival: 25.0 kWh\n"
            "Charge on departure: 45.0 kWh");
  EXPECT_EQ(view_.markers[2].kind, Kind::end);
  EXPECT_EQ(view_.markers[2].position, 5u);
  EXPECT_EQ(view_.markers[2].description, "Arriving with: 38.5 kWh");
  EXPECT_EQ(view_.charging_stops(), 1u);

  // Leaving with 40, arriving at the station with 25, leaving it with 45 (the second leg's start
  // is the same sample), arriving with 38.5.
  const double station_m = view_.distance_m[2];
  // Compared with exact equality, since the expected distances are read from distance_m itself.
  const std::vector<std::pair<double, double>> expected = {
      {0.0, 40.0}, {station_m, 25.0}, {station_m, 45.0}, {view_.distance_m[5], 38.5}};
  ASSERT_EQ(view_.battery.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(view_.battery[i].distance_m, expected[i].first) << i;
    EXPECT_EQ(view_.battery[i].charge_kwh, expected[i].second) << i;
  }
  EXPECT_EQ(view_.reserve_kwh, 6.0);
}

TEST_F(EvRouteView, HeaderSaysWhatTheEvSummarySays) {
  // The title is "EV route: " followed by the profile name passed in.
  EXPECT_EQ(view_.title, "EV route: ev-default");
  // Here distance is given to one decimal in km, energy to one decimal in kWh and charging time in
  // whole minutes.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Profile", "ev-default"},         {"Total distance", "3.7 km"},   {"Total energy", "21.5 kWh"},
      {"Charge stops", "1"},             {"Total charging time", "15 min"}, {"Arriving with", "38.5 kWh"},
      {"Reserve", "6.0 kWh"}};
  EXPECT_EQ(header_pairs(view_), expected);

  // Given the trip's time (driving and charging), the header says it after the distance.
  const RouteView timed =
      ev_route_view(*graph_, testing::two_leg_ev_route(), "ev-default", testing::two_leg_ev_params(), 4500.0);
  ASSERT_GE(timed.header.size(), 3u);
  EXPECT_EQ(timed.header[2].label, "Estimated time");
  EXPECT_EQ(timed.header[2].value, "1h 15min");
  // The time adds exactly one line to the header.
  EXPECT_EQ(timed.header.size(), expected.size() + 1);
}

TEST_F(EvRouteView, GpxHasAWaypointPerMarkerAndASegmentPerLeg) {
  // Coordinates are printed without trailing zeros ("47", "9.02") and elevations with one decimal;
  // an <ele> appears only where a position has one. There is one trkseg per leg, so the station
  // appears in both segments, but only its first copy carries an elevation.
  EXPECT_EQ(route_gpx(view_),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gpx version=\"1.1\" creator=\"pathsmith\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
            "  <metadata><name>EV route: ev-default</name></metadata>\n"
            "  <wpt lat=\"47\" lon=\"9\"><name>Start</name><desc>Charge at departure: 40.0 kWh</desc></wpt>\n"
            "  <wpt lat=\"47\" lon=\"9.02\"><ele>420.0</ele><name>Ladepark &lt;Süd&gt; &amp; Co</name>"
            "<desc>Power: 80 kW\nEnergy added: 20.0 kWh\nCharging time: 15 min\nCharge on arrival: 25.0 kWh\n"
            "Charge on departure: 45.0 kWh</desc></wpt>\n"
            "  <wpt lat=\"47.02\" lon=\"9.02\"><name>End</name><desc>Arriving with: 38.5 kWh</desc></wpt>\n"
            "  <trk>\n"
            "    <name>EV route: ev-default</name>\n"
            "    <trkseg>\n"
            "      <trkpt lat=\"47\" lon=\"9\"></trkpt>\n"
            "      <trkpt lat=\"47\" lon=\"9.01\"><ele>410.0</ele></trkpt>\n"
            "      <trkpt lat=\"47\" lon=\"9.02\"><ele>420.0</ele></trkpt>\n"
            "    </trkseg>\n"
            "    <trkseg>\n"
            "      <trkpt lat=\"47\" lon=\"9.02\"></trkpt>\n"
            "      <trkpt lat=\"47.01\" lon=\"9.02\"><ele>415.0</ele></trkpt>\n"
            "      <trkpt lat=\"47.02\" lon=\"9.02\"></trkpt>\n"
            "    </trkseg>\n"
            "  </trk>\n"
            "</gpx>\n");
}

// A file with a character XML 1.0 does not allow is not well-formed, whatever the name says.
TEST_F(EvRouteView, GpxNamesHoldOnlyCharactersXmlAllows) {
  const std::string replaced = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string name;
    std::string written;
  };
  // The cases show how many replacement characters each rejected input yields: one for a
  // noncharacter or a bad lead byte, and one per byte of an overlong or surrogate sequence.
  // Control bytes become a space, valid multi-byte text passes unchanged, and only &, < and > are
  // escaped.
  const Case cases[] = {
      {"A\xEF\xBF\xBE" "B", "A" + replaced + "B"},                        // U+FFFE
      {"A\xEF\xBF\xBF" "B", "A" + replaced + "B"},                        // U+FFFF
      {"A\xFF" "B", "A" + replaced + "B"},                                // not UTF-8
      {"A\xC0\xAF" "B", "A" + replaced + replaced + "B"},                 // overlong "/"
      {"A\xED\xA0\x80" "B", "A" + replaced + replaced + replaced + "B"},  // a surrogate
      {"A\x1B[31m\x01" "B", "A [31m B"},                                   // controls
      {"Z\xC3\xBCrich \xF0\x9F\x94\x8C & <Co>", "Z\xC3\xBCrich \xF0\x9F\x94\x8C &amp; &lt;Co&gt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // A fresh route for each case, so only the station name differs.
    auto route = testing::two_leg_ev_route();
    route.legs[0].charge_stop->station_name = c.name;
    const std::string gpx = route_gpx(ev_route_view(*graph_, route, "ev-default", testing::two_leg_ev_params()));
    // The name has to appear inside a <name> element, the one of the station waypoint.
    EXPECT_NE(gpx.find("<name>" + c.written + "</name>"), std::string::npos) << gpx;
  }
}

// The route data of a page, as the page's script reads it.
nlohmann::json page_data(const std::string& page) {
  // The page data sits in a JSON script element; this slices out the text between its opening tag
  // and the next </script>.
  const std::string open = "<script id=\"route-data\" type=\"application/json\">";
  const auto begin = page.find(open);
  const auto end = page.find("</script>", begin);
  // Returns JSON null when either tag is missing, so the is_object assertion fails before any
  // parse is attempted.
  if (begin == std::string::npos || end == std::string::npos) return nullptr;
  return nlohmann::json::parse(page.substr(begin + open.size(), end - begin - open.size()));
}

TEST_F(EvRouteView, PageCarriesTheRouteDataAndAStationNameCannotEndItsScript) {
  auto route = testing::two_leg_ev_route();
  // Each of these could end the data early or make the page's script part of it.
  const std::string name = "</script><!--<script>&amp;\u2028\u2029<b>Bad";
  route.legs[0].charge_stop->station_name = name;
  const RouteView view = ev_route_view(*graph_, route, "ev-default", testing::two_leg_ev_params());
  const std::string page = route_page_html(view);

  const nlohmann::json data = page_data(page);
  ASSERT_TRUE(data.is_object());
  // Marker 1 is the station; after parsing, its name equals the input byte for byte, so whatever
  // the writer escapes, JSON decoding undoes.
  EXPECT_EQ(data["texts"]["markers"][1]["name"], name);
  const std::string open = "<script id=\"route-data\" type=\"application/json\">";
  const auto data_begin = page.find(open) + open.size();
  const std::string data_text = page.substr(data_begin, page.find("</script>", data_begin) - data_begin);
  // The raw data text holds none of &, < or >, nor the two line separators, so the name can
  // survive only as JSON escapes.
  EXPECT_EQ(data_text.find_first_of("&<>"), std::string::npos) << data_text;
  EXPECT_EQ(data_text.find("\u2028"), std::string::npos);
  EXPECT_EQ(data_text.find("\u2029"), std::string::npos);
  EXPECT_EQ(data["lat"].size(), 6u);
  // legs is written as [first, count] pairs, matching the view's legs.
  EXPECT_EQ(data["legs"], nlohmann::json::parse("[[0,3],[3,3]]"));
  // A missing elevation is JSON null, which keeps ele index-aligned with lat.
  EXPECT_EQ(data["ele"], nlohmann::json::parse("[null,410.0,420.0,null,415.0,null]"));
  EXPECT_EQ(data["batteryKwh"], nlohmann::json::parse("[40.0,25.0,45.0,38.5]"));
  EXPECT_EQ(data["reserveKwh"], 6.0);
  // Four script elements (Leaflet, uPlot, the data, the page's own) and no fifth end tag.
  std::size_t script_ends = 0;
  for (auto at = page.find("</script>"); at != std::string::npos; at = page.find("</script>", at + 1)) ++script_ends;
  // A fifth end tag would mean the station name closed the data element early.
  EXPECT_EQ(script_ends, 4u);
}

// Builds the view from explicit per-leg positions instead of a graph. The route gets three legs by
// copying leg 1, and the middle leg gets its own stop and no positions.
TEST(EvRouteViewOfPositions, ALegWithoutPositionsKeepsItsChargesAndStopWhereTheRouteStands) {
  auto route = testing::two_leg_ev_route();
  route.legs.push_back(route.legs[1]);
  route.legs[1].charge_stop = vr::ChargeStop{"Empty", 8, 1.0, 1.0, 46.0, 11.0f};
  const std::vector<std::vector<RoutePosition>> legs = {
      {{9.0f, 47.0f, std::nullopt}, {9.01f, 47.0f, std::nullopt}}, {}, {{9.01f, 47.0f, std::nullopt}}};
  const RouteView view = ev_route_view(route, legs, "ev-default", testing::two_leg_ev_params());

  ASSERT_EQ(view.legs.size(), 3u);
  // The empty leg keeps a count of zero, and its stop takes the last position so far (1), the same
  // position as the first station.
  EXPECT_EQ(view.legs[1].count, 0u);
  ASSERT_EQ(view.markers.size(), 4u);
  EXPECT_EQ(view.markers[1].position, 1u);
  EXPECT_EQ(view.markers[2].name, "Empty");
  EXPECT_EQ(view.markers[2].position, 1u);
  // The third leg's only position is index 2, so the end marker goes there.
  EXPECT_EQ(view.markers[3].position, 2u);
  // Every sample after departure sits at distance_m[1]: the empty leg adds no distance, and the
  // third leg's only point repeats position 1's coordinates.
  const double end_m = view.distance_m[1];
  // 40 → 25 and 45 at the first station, 38.5 and 46 at the second, then 45 → 38.5.
  const std::vector<std::pair<double, double>> expected = {{0.0, 40.0}, {end_m, 25.0}, {end_m, 45.0}, {end_m, 38.5},
                                                           {end_m, 46.0}, {end_m, 45.0}, {end_m, 38.5}};
  ASSERT_EQ(view.battery.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(view.battery[i].distance_m, expected[i].first) << i;
    EXPECT_EQ(view.battery[i].charge_kwh, expected[i].second) << i;
  }
}

// Builds the car view directly from positions and a summary, with no graph.
TEST(CarRouteView, OneLegBetweenStartAndEndWithTheReportsFigures) {
  const std::vector<RoutePosition> positions = {{9.0f, 47.0f, std::nullopt}, {9.01f, 47.0f, 412.5f}};
  CarRouteSummary summary;
  summary.profile = "car-fast";
  summary.cost_unit = "time (seconds)";
  summary.distance_m = 758.4;
  summary.route_nodes = 2;
  summary.total_cost = 45.25;
  // 3570 s rounds to 60 min, printed as "1h 00min" rather than "60 min".
  summary.estimated_time_s = 3570.0;  // 59.5 min
  summary.elevation = ElevationTotals{12.5, 0.0, 412.5f, 412.5f};
  const RouteView view = car_route_view(positions, summary);

  ASSERT_EQ(view.legs.size(), 1u);
  EXPECT_EQ(view.legs[0].count, 2u);
  EXPECT_NEAR(view.distance_m[1], metres(47.0f, 9.0f, 47.0f, 9.01f), 1e-6);
  ASSERT_EQ(view.markers.size(), 2u);
  // Car markers describe their point as "(lat, lon)" with trailing zeros dropped.
  EXPECT_EQ(view.markers[0].description, "(47, 9)");
  EXPECT_EQ(view.markers[1].description, "(47, 9.01)");
  EXPECT_EQ(view.markers[1].position, 1u);
  // A car view has no battery samples and no reserve.
  EXPECT_TRUE(view.battery.empty());
  EXPECT_FALSE(view.reserve_kwh.has_value());
  // Here distance has two decimals in km and 12.5 m of ascent shows as "12 m"; no cost lines
  // appear even though cost_unit and total_cost are set.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Profile", "car-fast"}, {"Total distance", "0.76 km"}, {"Estimated time", "1h 00min"},
      {"Route nodes", "2"}, {"Total ascent", "12 m"}, {"Total descent", "0 m"}};
  EXPECT_EQ(header_pairs(view), expected);
  // The GPX metadata names the car route "Route: " plus the profile, and puts the estimated time
  // in its description.
  EXPECT_NE(route_gpx(view).find("  <metadata><name>Route: car-fast</name><desc>Estimated time: 1h 00min</desc>"
                                 "</metadata>\n"),
            std::string::npos);
}

}  // namespace
}  // namespace pathsmith
