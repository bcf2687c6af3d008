/*
 * Checks the exact text that ev_route_summary prints for a hand-built EvRouteResult: one block per
 * leg with its battery range and optional charge stop, then a summary block. Totals are set by
 * hand rather than derived from the legs. The expected strings show distances and energies printed
 * to one decimal in km and kWh, and minutes as whole numbers.
 */
#include "ev_summary.h"

#include <gtest/gtest.h>

namespace vr = voltaro_routing;

namespace {

// Only the count of route_nodes is printed, so every entry is 1. Metres and Wh are divided by 1000
// for output, so 84'250 m becomes 84.2 km and 15'960 Wh becomes 16.0 kWh.
vr::RouteLeg leg(std::size_t nodes, double distance_m, double energy_wh, double start_kwh, double end_kwh) {
  vr::RouteLeg result;
  result.route_nodes.assign(nodes, 1);
  result.distance_m = distance_m;
  result.energy_wh = energy_wh;
  result.battery_start_kwh = start_kwh;
  result.battery_end_kwh = end_kwh;
  return result;
}

}  // namespace

TEST(EvRouteSummary, ListsLegsStopsAndTotals) {
  vr::EvRouteResult route;
  route.legs.push_back(leg(12, 84'250.0, 15'960.0, 40.0, 24.04));
  // The fields are name, id 7, energy added, minutes, battery after and power. They print as +18.0
  // kWh, 9 min and -> 42.0 kWh.
  route.legs[0].charge_stop =
      vr::ChargeStop{"Ionity", 7, 17.96, 8.98, 42.0, 120.0f};  // 17.96 kWh at 120 kW: 8.98 min
  route.legs.push_back(leg(5, 20'049.0, 4'000.0, 42.0, 38.0));
  // 84'250 + 20'049 = 104'299 m, which prints as 104.3 km.
  route.total_distance_m = 104'299.0;
  route.total_energy_wh = 19'960.0;
  route.total_charge_time_min = 8.98;
  // With one stop, the summary gains the "Total charging time" line, and 8.98 min shows as 9.
  route.charge_stops = 1;
  route.final_charge_kwh = 38.0;

  EXPECT_EQ(pathsmith::ev_route_summary(route),
            "\n=== EV Route Result ===\n"
            "\nLeg 1: 12 nodes, 84.2 km, 16.0 kWh consumed\n"  // 84.25 rounds half to even on its binary value
            "  Battery: 40.0 kWh -> 24.0 kWh\n"
            "  Charge at Ionity: +18.0 kWh (9 min at 120 kW) -> 42.0 kWh\n"
            "\nLeg 2: 5 nodes, 20.0 km, 4.0 kWh consumed\n"
            "  Battery: 42.0 kWh -> 38.0 kWh\n"
            "\n--- Summary ---\n"
            "Total distance: 104.3 km\n"
            "Total energy: 20.0 kWh\n"
            "Charge stops: 1\n"
            "Total charging time: 9 min\n"
            "Arriving with: 38.0 kWh\n");
}

// With charge_stops left at its default there is no charging-time line, and zero distance and
// energy still print as 0.0.
TEST(EvRouteSummary, OmitsChargingTimeWithoutStops) {
  vr::EvRouteResult route;
  route.legs.push_back(leg(1, 0.0, 0.0, 30.0, 30.0));
  route.final_charge_kwh = 30.0;

  EXPECT_EQ(pathsmith::ev_route_summary(route),
            "\n=== EV Route Result ===\n"
            "\nLeg 1: 1 nodes, 0.0 km, 0.0 kWh consumed\n"
            "  Battery: 30.0 kWh -> 30.0 kWh\n"
            "\n--- Summary ---\n"
            "Total distance: 0.0 km\n"
            "Total energy: 0.0 kWh\n"
            "Charge stops: 0\n"
            "Arriving with: 30.0 kWh\n");
}

// A name from the data must not reach the terminal as control sequences (colours, cursor moves,
// a cleared screen); names in any script still print as they are.
TEST(EvRouteSummary, StationNamesPrintWithControlCharactersEscaped) {
  struct Case {
    std::string name;
    std::string printed;
  };
  const Case cases[] = {
      {"Ladepark S\xC3\xBC" "d", "Ladepark S\xC3\xBC" "d"},
      {"\x1B[2J\x1B[31mRed", "\\x1b[2J\\x1b[31mRed"},
      {"Two\nLines\tand\rback", "Two\\nLines\\tand\\rback"},
      {"Del\x7F", "Del\\x7f"},
      {"C1 \xC2\x9B" "31m", "C1 \\u{9b}31m"},  // U+009B, the one-character CSI
      {"Cut \xE2\x82", "Cut \\xe2\\x82"},      // a truncated sequence
      {"\xF0\x9F\x94\x8C Plug", "\xF0\x9F\x94\x8C Plug"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    vr::EvRouteResult route;
    route.legs.push_back(leg(2, 1'000.0, 200.0, 30.0, 29.8));
    route.legs[0].charge_stop = vr::ChargeStop{c.name, 7, 10.0, 5.0, 39.8, 120.0f};
    const std::string summary = pathsmith::ev_route_summary(route);
    // Only the charge line is searched for; the following ": +10.0 kWh" shows that the escaped
    // name ends exactly before the colon.
    EXPECT_NE(summary.find("  Charge at " + c.printed + ": +10.0 kWh"), std::string::npos) << summary;
  }
}
