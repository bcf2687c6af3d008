/*
 * Tests for the car and EV cost profiles and for RoutingProfile, which selects a profile by name
 * and applies toll rules. The Edge helper describes an edge once and converts it into three
 * inputs: an EdgeData record, text-keyed EdgeAttributes, and a coded EdgeView as a graph file
 * stores it. car_cost, ev_cost and ev_energy run the computation through every input that exists
 * for the edge and require bit-identical floats, so any drift between the paths fails. Case tables
 * then fix costs, energy, fallbacks, toll overrides and the road class and country code tables.
 */
#include "voltaro_routing/profile/profile.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "voltaro_routing/log.h"
#include "voltaro_routing/graph/road_class.h"

namespace voltaro_routing {
namespace {

// Shorthand for the non-finite inputs and expectations below.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Loose attributes of one edge, turned into every shape a profile can cost.
struct Edge {
  // The defaults describe a 1 km edge with no toll, no country and no elevation; cases override
  // only what they vary.
  Edge(std::optional<std::string> road_class_in, std::optional<std::int16_t> speed_limit_kmh_in,
       bool is_toll_in = false, std::optional<std::string> country_in = std::nullopt,
       float distance_m_in = 1000.0f, std::optional<float> from_elevation_m_in = std::nullopt,
       std::optional<float> to_elevation_m_in = std::nullopt)
      : road_class(std::move(road_class_in)),
        speed_limit_kmh(speed_limit_kmh_in),
        is_toll(is_toll_in),
        country(std::move(country_in)),
        distance_m(distance_m_in),
        from_elevation_m(from_elevation_m_in),
        to_elevation_m(to_elevation_m_in) {}

  std::optional<std::string> road_class;
  std::optional<std::int16_t> speed_limit_kmh;
  bool is_toll = false;
  std::optional<std::string> country;
  float distance_m = 1000.0f;
  std::optional<float> from_elevation_m;
  std::optional<float> to_elevation_m;

  // Node ids and surface are the same for every edge; only the loose attributes differ between
  // cases.
  EdgeData data() const {
    EdgeData edge;
    edge.from_node = 1;
    edge.to_node = 2;
    edge.distance_m = distance_m;
    edge.highway_type = road_class;
    edge.speed_limit_kmh = speed_limit_kmh;
    edge.is_toll = is_toll;
    edge.surface = "asphalt";
    edge.country_code = country;
    edge.from_elevation_m = from_elevation_m;
    edge.to_elevation_m = to_elevation_m;
    return edge;
  }
  // The graph-file codes, or nullopt when the attributes have none (e.g. road class "path").
  std::optional<std::uint8_t> class_code() const {
    // An edge without a class is coded as 255, and an edge without a country as 0. A name the
    // tables lack gives nullopt, so that edge has no coded form.
    if (!road_class) return std::uint8_t{255};
    return road_class_code(*road_class);
  }
  std::optional<std::uint8_t> country_code() const {
    if (!country) return std::uint8_t{0};
    return country_code_of(*country);
  }
  // The initialiser order follows the EdgeAttributes fields: class, limit, toll, country,
  // distance, then both elevations.
  EdgeAttributes attributes() const {
    return {road_class, speed_limit_kmh, is_toll, country, distance_m, from_elevation_m, to_elevation_m};
  }
  // The edge as a graph file would store it, or nullopt when the file has no form for it: a road
  // class or (unless `ignore_country`, which stores none) country without code, or a posted limit
  // outside 1 to 255 km/h (0 means none there).
  std::optional<EdgeView> view(bool ignore_country = false) const {
    if (!class_code() || (!ignore_country && !country_code())) return std::nullopt;
    // A coded limit of 0 means none, so an explicit limit of 0 or a negative one cannot be stored.
    // For example, {"primary", 0} is costed only through the record and the text.
    if (speed_limit_kmh && (*speed_limit_kmh < 1 || *speed_limit_kmh > 255)) return std::nullopt;
    EdgeView edge;
    edge.road_class_code = *class_code();
    edge.country_code = ignore_country ? 0 : *country_code();
    // An absent limit is stored as 0, which the coded path reads as no limit.
    edge.max_speed_kmh = static_cast<std::uint8_t>(speed_limit_kmh.value_or(0));
    edge.toll = is_toll;
    edge.length_m = distance_m;
    // Elevation counts only when both ends are known. A single known end is still written as a
    // value but flagged absent.
    edge.has_elevation = from_elevation_m && to_elevation_m;
    edge.ele_from_m = from_elevation_m.value_or(0.0f);
    edge.ele_to_m = to_elevation_m.value_or(0.0f);
    return edge;
  }
};

// The car cost of `edge`, checked to be the same through every entry point.
float car_cost(const CarProfile& profile, const Edge& edge) {
  // Bit patterns are compared instead of float values, so inf must match inf and a NaN or a sign
  // difference in zero cannot hide behind ==.
  const float from_record = profile.compute_cost(edge.data());
  const float from_text = profile.compute_cost_inline(edge.attributes());
  EXPECT_EQ(std::bit_cast<std::uint32_t>(from_record), std::bit_cast<std::uint32_t>(from_text));
  if (const auto coded = edge.view()) {
    const float from_codes = profile.compute_cost_inline(*coded);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(from_record), std::bit_cast<std::uint32_t>(from_codes));
  }
  // Wrapping the car profile in a RoutingProfile must not change its cost.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(RoutingProfile(profile).compute_cost(edge.data())),
            std::bit_cast<std::uint32_t>(from_record));
  return from_record;
}

float ev_cost(const EvProfile& profile, const Edge& edge) {
  const float from_record = profile.compute_cost(edge.data());
  const float from_text = profile.compute_cost_inline(edge.attributes());
  EXPECT_EQ(std::bit_cast<std::uint32_t>(from_record), std::bit_cast<std::uint32_t>(from_text));
  if (const auto coded = edge.view()) {
    const float from_codes = profile.compute_cost_inline(*coded);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(from_record), std::bit_cast<std::uint32_t>(from_codes));
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(RoutingProfile(profile).compute_cost(edge.data())),
            std::bit_cast<std::uint32_t>(from_record));
  return from_record;
}

// Energy is checked against the text and coded inputs only. The coded view is built without a
// country, so edges whose country has no code are still compared.
float ev_energy(const EvProfile& profile, const Edge& edge) {
  const float from_text = profile.compute_energy_inline(edge.attributes());
  if (const auto coded = edge.view(/*ignore_country=*/true)) {
    const float from_codes = profile.compute_energy_inline(*coded);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(from_text), std::bit_cast<std::uint32_t>(from_codes));
  }
  return from_text;
}

// Costs compare as exact floats where the value is exact, else within 0.01 (values given rounded
// to two decimals).
void expect_cost(float actual, float expected) {
  // Infinite, impassable and whole-number expectations are compared as floats within a few ULPs;
  // the rest within 0.01. For example, 36.0 is compared closely, while 46.8 may differ by up to
  // 0.01.
  if (std::isinf(expected) || expected == impassable_cost || expected == std::floor(expected)) {
    EXPECT_FLOAT_EQ(actual, expected);
  } else {
    EXPECT_NEAR(actual, expected, 0.01f);
  }
}

TEST(CarProfile, CostsFollowClassSpeedLimitAndFactor) {
  const CarProfile fast = CarProfile::car_fast();
  const CarProfile shorter = CarProfile::car_short();
  // Only motorway has a speed here, so every other class uses 30 km/h. Motorway cost is 36 s × 1.5
  // = 54; trunk stays at 120; a missing class uses the "unclassified" factor 2.0, giving 120 × 2 =
  // 240.
  const CarProfile weighted("car-weighted", {{"motorway", 100.0f}},
                            {{"motorway", 1.5f}, {"unclassified", 2.0f}}, false);
  // Car-fast cost is seconds = distance / speed. A 1300 m motorway at 130 km/h takes 1300 / 36.11
  // = 36 s, and a 100 km/h limit gives 46.8 s. A 1000 m residential road at a 20 km/h limit takes
  // 180 s. car-short cost is the distance itself.
  const struct {
    const CarProfile& profile;
    Edge edge;
    float expected;
  } cases[] = {
      {fast, {"motorway", std::nullopt, false, std::nullopt, 1300.0f}, 36.0f},
      {fast, {"motorway", 100, false, std::nullopt, 1300.0f}, 46.8f},
      {fast,
       {"motorway", 150, false, std::nullopt, 1300.0f},
       36.0f},                                      // a limit never raises the speed
      {fast, {"path", std::nullopt}, 120.0f},       // unknown class: 30 km/h
      {fast, {std::nullopt, std::nullopt}, 90.0f},  // no class: "unclassified", 40 km/h
      {fast, {"Motorway", std::nullopt}, 120.0f},   // case-sensitive lookup
      {fast, {"residential", 20}, 180.0f},
      {fast, {"living_street", std::nullopt, false, std::nullopt, 0.0f}, 0.0f},
      {fast, {"primary", 0}, inf},  // limit 0: infinitely slow, dropped by callers
      {fast, {"primary", 0, false, std::nullopt, 0.0f}, impassable_cost},  // 0/0 is no cost
      {fast, {"primary", -50}, impassable_cost},                           // never a negative cost
      {shorter, {"motorway", 100, false, std::nullopt, 1234.5f}, 1234.5f},
      {shorter, {std::nullopt, std::nullopt, false, std::nullopt, 17.25f}, 17.25f},
      {shorter, {"service", 0, false, std::nullopt, -3.0f}, impassable_cost},
      {shorter, {"service", 0, false, std::nullopt, nan}, impassable_cost},
      {weighted, {"motorway", std::nullopt}, 54.0f},
      {weighted, {"trunk", std::nullopt}, 120.0f},       // empty of the class: 30 km/h, factor 1.0
      {weighted, {std::nullopt, std::nullopt}, 240.0f},  // the "unclassified" factor applies
  };
  // The index labels any failing case, since the rows carry no names.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    expect_cost(car_cost(cases[i].profile, cases[i].edge), cases[i].expected);
  }
}

TEST(CarProfile, MaxSpeedIsTheFastestClassButAtLeast30) {
  // car-fast's fastest class is 130 km/h. car-short and a table topping out at 20 km/h are both
  // raised to the 30 km/h floor.
  EXPECT_DOUBLE_EQ(CarProfile::car_fast().max_speed_ms(), 130.0 / 3.6);
  EXPECT_DOUBLE_EQ(CarProfile::car_short().max_speed_ms(), 30.0 / 3.6);
  EXPECT_DOUBLE_EQ(CarProfile("slow", {{"service", 20.0f}}, {}, false).max_speed_ms(), 30.0 / 3.6);
}

// The toll map after seeding from the configuration and applying the command-line options.
TEST(RoutingProfile, TollOverridesCombineInOrder) {
  using List = std::optional<std::vector<std::string>>;
  // Country codes are upper-cased, both when seeding and when overriding. The allow list is
  // applied after the avoid list, so a country in both ends up allowed. allow_all empties the map,
  // including seeded entries.
  const struct {
    const char* name;
    std::map<std::string, bool> configured;
    List avoid;
    List allow;
    bool allow_all;
    std::map<std::string, bool> expected;
  } cases[] = {
      {"avoid is upper-cased", {}, List{{"at"}}, std::nullopt, false, {{"AT", true}}},
      {"configured then allowed",
       {{"ch", true}},
       std::nullopt,
       List{{"CH"}},
       false,
       {{"CH", false}}},
      {"configured kept",
       {{"ch", true}, {"It", false}},
       std::nullopt,
       std::nullopt,
       false,
       {{"CH", true}, {"IT", false}}},
      {"both lists: allowed wins", {}, List{{"DE"}}, List{{"de"}}, false, {{"DE", false}}},
      {"allow all clears everything", {{"FR", true}}, List{{"DE"}}, List{{"AT"}}, true, {}},
      {"several countries",
       {},
       List{{"at", "si", "AT"}},
       List{{"hr"}},
       false,
       {{"AT", true}, {"SI", true}, {"HR", false}}},
      {"unknown codes kept as given",
       {},
       List{{"xx", "usa"}},
       std::nullopt,
       false,
       {{"XX", true}, {"USA", true}}},
  };
  // The same cases run for a car profile and an EV profile, since both carry the same toll map.
  const EvConfig vehicle;
  for (const char* profile_name : {"car-fast", "ev-default"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(profile_name) + ": " + c.name);
      RoutingProfile profile = RoutingProfile::by_name_with_config(profile_name, vehicle);
      profile.seed_toll_avoidance(c.configured);
      // with_toll_overrides consumes the profile, so the result is moved back into the same
      // variable.
      profile = std::move(profile).with_toll_overrides(c.avoid, c.allow, c.allow_all);
      // The entries are copied into a std::map, so the comparison does not depend on the order
      // entries() yields them.
      const std::map<std::string, bool> actual(profile.toll_avoidance().entries().begin(),
                                               profile.toll_avoidance().entries().end());
      EXPECT_EQ(actual, c.expected);
    }
  }
}

// An avoided country makes an edge impassable only when the edge is tolled and carries that exact
// code. Overrides are upper-cased, but edge codes are compared as written, so a tolled edge coded
// "at" stays passable.
TEST(RoutingProfile, AvoidedTollsAreImpassableOnlyWhenTolledInThatCountry) {
  const EvConfig vehicle;
  for (const char* profile_name : {"car-fast", "car-short", "ev-default", "ev-efficient"}) {
    SCOPED_TRACE(profile_name);
    RoutingProfile profile = RoutingProfile::by_name_with_config(profile_name, vehicle)
                                 .with_toll_overrides(std::vector<std::string>{"at", "li"},
                                                      std::vector<std::string>{"CH"}, false);
    const struct {
      Edge edge;
      bool impassable;
    } cases[] = {
        {{"motorway", std::nullopt, true, "AT"}, true},
        {{"residential", 30, true, "LI"}, true},
        {{"motorway", std::nullopt, false, "AT"}, false},
        {{"motorway", std::nullopt, true, std::nullopt}, false},
        {{"motorway", std::nullopt, true, "CH"}, false},  // explicitly allowed
        {{"motorway", std::nullopt, true, "DE"}, false},  // not listed
        {{"motorway", std::nullopt, true, "at"}, false},  // edge codes are matched as written
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(i);
      const Edge& edge = cases[i].edge;
      const float cost =
          profile.car() ? car_cost(*profile.car(), edge) : ev_cost(*profile.ev(), edge);
      EXPECT_EQ(cost == impassable_cost, cases[i].impassable) << cost;
    }
  }
}

// Only the four exact names select a profile. A different case, an underscore, a trailing space or
// an empty name all give car-fast.
TEST(RoutingProfile, SelectsByExactNameAndFallsBackToCarFast) {
  const EvConfig vehicle;
  const struct {
    const char* requested;
    const char* name;
    const char* unit;
  } cases[] = {
      {"car-fast", "car-fast", "time (seconds)"},
      {"car-short", "car-short", "distance (meters)"},
      {"ev-default", "ev-default", "energy (Wh)"},
      {"ev-efficient", "ev-efficient", "energy (Wh)"},
      {"Car-Fast", "car-fast", "time (seconds)"},
      {"car_short", "car-fast", "time (seconds)"},
      {"ev-default ", "car-fast", "time (seconds)"},
      {"", "car-fast", "time (seconds)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    const RoutingProfile profile = RoutingProfile::by_name_with_config(c.requested, vehicle);
    EXPECT_EQ(profile.name(), c.name);
    EXPECT_EQ(profile.cost_unit(), c.unit);
    // Only the ev- profiles expose an EvProfile.
    EXPECT_EQ(profile.ev() != nullptr, std::string(c.name).starts_with("ev-"));
  }
}

TEST(RoutingProfile, UnknownNameIsReportedOnceAsAWarning) {
  std::ostringstream out;
  // The sink writes "<level> <logger name>: <message>" into `out`. The level and the sink list are
  // restored afterwards, so other tests log as before.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(out);
  sink->set_pattern("%l %n: %v");
  spdlog::logger& logger = log::logger("voltaro_routing::profile");
  const auto previous_level = logger.level();
  // Set to info so a warning is certainly emitted, whatever level the logger had.
  logger.set_level(spdlog::level::info);
  logger.sinks().push_back(sink);
  // The unknown name must produce exactly one line, and the valid name that follows must add none.
  RoutingProfile::by_name_with_config("Car_Fast", EvConfig{});
  RoutingProfile::by_name_with_config("car-short", EvConfig{});
  logger.sinks().pop_back();
  logger.set_level(previous_level);
  EXPECT_EQ(
      out.str(),
      "warning voltaro_routing::profile: Unknown profile 'Car_Fast', falling back to car-fast\n");
}

// Vehicle defaults: 2000 kg, 180 Wh/km, regen 0.65, motor 0.9, aero 0.6, time weight 4.5.
TEST(EvProfile, RoutingCostAndEnergyOfTheDefaultVehicle) {
  const EvProfile ev = EvProfile::from_config(EvConfig{});
  // Energy is 180 Wh/km base plus drag, distance × v × 0.6 × v / 3600. At 120 km/h (33.33 m/s)
  // over 1 km, drag is 185.19. Cost adds 4.5 Wh per second of routing time and multiplies by the
  // class factor. Climbing 100 m adds 2000 × 9.81 × 100 / 3600 = 545 Wh / 0.9 = 605.56, giving
  // 970.75. Descending 100 m recovers 545 × 0.65 = 354.25, giving 10.94. A 200 m descent would go
  // negative and is floored at 0.1.
  const struct {
    Edge edge;
    float cost;
    float energy_wh;
  } cases[] = {
      // 180 + 185.19 (drag at 120 km/h) + 135 (4.5 Wh/s × 30 s)
      {{"motorway", std::nullopt}, 500.19f, 365.19f},
      // Routing at the limit 50 (above the class speed), energy at the class speed 30.
      {{"residential", 50}, 777.42f, 191.57f},  // (180 + 32.15 + 324) × 1.45 ≈ 777.4
      // The routing speed is capped at the fastest class (120); the energy speed is 120 too.
      {{"motorway", 130}, 500.19f, 365.19f},
      // A limit below the class speed slows only the energy model.
      {{"motorway", 60},
       500.19f,
       180.0f + 1000.0f * (60.0f / 3.6f) * (0.6f * 60.0f / 3.6f) / 3600.0f},
      {{"motorway", std::nullopt, false, std::nullopt, 1000.0f, 100.0f, 200.0f}, 1105.75f, 970.75f},
      {{"motorway", std::nullopt, false, std::nullopt, 1000.0f, 300.0f, 200.0f}, 145.94f, 10.94f},
      {{"motorway", std::nullopt, false, std::nullopt, 1000.0f, 400.0f, 200.0f}, 0.1f, 0.1f},
      {{"motorway", std::nullopt, false, std::nullopt, 1000.0f, 400.0f, std::nullopt},
       500.19f,
       365.19f},
      {{"motorway", std::nullopt, false, std::nullopt, 1000.0f, std::nullopt, 0.0f},
       500.19f,
       365.19f},
      // "track": 30 km/h, factor 1.6; "path": 30 km/h, factor 1.18.
      {{"track", std::nullopt}, (180.0f + 11.574f + 540.0f) * 1.6f, 191.57f},
      {{"path", std::nullopt}, (180.0f + 11.574f + 540.0f) * 1.18f, 191.57f},
      // No class: "unclassified", 40 km/h, factor 1.15.
      {{std::nullopt, std::nullopt}, (180.0f + 20.576f + 405.0f) * 1.15f, 200.58f},
      {{"service", 0, false, std::nullopt, 0.0f}, 0.1f, 0.1f},
      // A limit of 0 does not slow the routing speed (the larger one counts).
      {{"service", 0}, (180.0f + 5.144f + 810.0f) * 1.5f, 180.0f},
  };
  // Each edge's cost and energy both go through every entry point. An edge with only one elevation
  // known counts as flat.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    expect_cost(ev_cost(ev, cases[i].edge), cases[i].cost);
    expect_cost(ev_energy(ev, cases[i].edge), cases[i].energy_wh);
  }
}

TEST(EvProfile, ElevationEnergyIsDividedByMotorOrScaledByRegenEfficiency) {
  const EvProfile ev = EvProfile::from_config(EvConfig{});
  // Only the elevation differs from the flat edge. Because the routing speed is unchanged, the
  // cost difference equals the energy difference, 545 / 0.9 = 605.56. The descent difference is
  // −545 × 0.65 = −354.25.
  const Edge flat{"motorway", std::nullopt};
  const Edge up{"motorway", std::nullopt, false, std::nullopt, 1000.0f, 0.0f, 100.0f};
  const Edge down{"motorway", std::nullopt, false, std::nullopt, 1000.0f, 100.0f, 0.0f};
  EXPECT_NEAR(ev_energy(ev, up) - ev_energy(ev, flat), 605.56f, 0.01f);
  EXPECT_NEAR(ev_energy(ev, down) - ev_energy(ev, flat), -354.25f, 0.01f);
  EXPECT_NEAR(ev_cost(ev, up) - ev_cost(ev, flat), 605.56f, 0.01f);
}

TEST(EvProfile, VehicleTablesOverrideAndExtendTheDefaults) {
  EvConfig vehicle;
  // Vehicle factors replace the defaults for their classes and add new ones. A value below 1.0 or
  // NaN is raised to the 1.0 floor, so residential reads 1.0. Classes without an entry keep the
  // defaults: 1.15 for road or no class, 1.18 for unknown names.
  vehicle.road_class_factors = {
      {"residential", 0.8f}, {"motorway", 1.3f}, {"ferry", 3.0f}, {"service", nan}};
  vehicle.speed_table = {{"motorway", 140.0f}, {"track", 15.0f}};
  const EvProfile ev = EvProfile::from_config(vehicle);
  EXPECT_EQ(ev.road_class_factor("residential"), 1.0f);
  EXPECT_EQ(ev.road_class_factor("motorway"), 1.3f);
  EXPECT_EQ(ev.road_class_factor("ferry"), 3.0f);
  EXPECT_EQ(ev.road_class_factor("service"), 1.0f);  // a NaN factor counts as the floor
  EXPECT_EQ(ev.road_class_factor("trunk"), 1.0f);
  EXPECT_EQ(ev.road_class_factor("road"), 1.15f);
  EXPECT_EQ(ev.road_class_factor(std::nullopt), 1.15f);
  EXPECT_EQ(ev.road_class_factor("nowhere"), 1.18f);
  // top_speed_kmh is the fastest entry of the merged table: 140 from the vehicle here, 120 by
  // default.
  EXPECT_EQ(ev.top_speed_kmh, 140.0f);
  EXPECT_EQ(ev.speed_table().at("track"), 15.0f);
  EXPECT_EQ(ev.speed_table().at("primary"), 80.0f);  // defaults stay
  EXPECT_EQ(EvProfile::from_config(EvConfig{}).top_speed_kmh, 120.0f);

  EvConfig slow;
  slow.speed_table = {{"motorway", 25.0f}, {"trunk", 25.0f}, {"primary", 25.0f}};
  EXPECT_EQ(EvProfile::from_config(slow).top_speed_kmh, 80.0f);  // the link classes stay at 80
}

TEST(EvProfile, TimeWeightOfZeroOrLessRemovesTheTimeTerm) {
  const Edge motorway{"motorway", std::nullopt};
  // Zero and negative weights are stored as given, and both drop the 135 Wh time term, so the
  // motorway cost equals its energy, 365.19.
  for (const float weight : {0.0f, -1.0f}) {
    SCOPED_TRACE(weight);
    EvConfig vehicle;
    vehicle.time_weight = weight;
    const EvProfile ev = EvProfile::from_config(vehicle);
    EXPECT_EQ(ev.time_weight, weight);
    EXPECT_NEAR(ev_cost(ev, motorway), 365.19f, 0.01f);
  }
  EXPECT_EQ(EvProfile::from_config(EvConfig{}).time_weight, 4.5f);
}

TEST(EvProfile, EfficientVariantLowersConsumptionAndRaisesRegeneration) {
  const struct {
    float base_wh_per_km;
    float regen;
    float expected_base;
    float expected_regen;
  } cases[] = {
      {180.0f, 0.65f, 149.94f, 0.7f},
      {110.0f, 0.65f, 100.0f, 0.7f},
      {120.0f, 0.98f, 100.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_wh_per_km);
    EvConfig vehicle;
    vehicle.base_consumption_wh_per_km = c.base_wh_per_km;
    vehicle.regen_efficiency = c.regen;
    vehicle.time_weight = 2.0f;
    vehicle.speed_table = {{"motorway", 130.0f}};
    const EvProfile efficient = EvProfile::from_config_efficient(vehicle);
    const EvProfile standard = EvProfile::from_config(vehicle);
    EXPECT_EQ(efficient.name, "ev-efficient");
    EXPECT_NEAR(efficient.base_consumption_wh_per_km, c.expected_base, 0.005f);
    EXPECT_FLOAT_EQ(efficient.regen_efficiency, c.expected_regen);
    EXPECT_EQ(efficient.time_weight, 2.0f);
    EXPECT_EQ(efficient.top_speed_kmh, standard.top_speed_kmh);
    EXPECT_EQ(efficient.motor_efficiency, standard.motor_efficiency);
  }
}

TEST(EvProfile, UndefinedCostsAreImpassable) {
  EvConfig vehicle;
  vehicle.speed_table = {{"track", 0.0f}};  // rejected by the loader, but possible in code
  const EvProfile ev = EvProfile::from_config(vehicle);
  // A zero class speed over zero distance is 0/0, and a NaN distance is undefined. Both must come
  // out as impassable_cost rather than NaN.
  EXPECT_EQ(ev_cost(ev, Edge{"track", std::nullopt, false, std::nullopt, 0.0f}), impassable_cost);
  EXPECT_EQ(ev_cost(ev, Edge{"residential", std::nullopt, false, std::nullopt, nan}),
            impassable_cost);
}

// The graph-file path reads per-code tables; they must agree with the text-keyed maps for every
// byte a file can hold, with and without limits, for tables changed by the vehicle file.
TEST(RoutingProfile, CodedAndTextCostsAgreeForEveryCode) {
  // The vehicle changes speed and factor entries, so the per-code tables must take the vehicle's
  // values, not the built-in ones.
  EvConfig vehicle;
  vehicle.speed_table = {{"residential", 35.0f}, {"motorway", 140.0f}};
  vehicle.road_class_factors = {{"service", 2.5f}, {"unclassified", 1.7f}};
  const CarProfile weighted("car-weighted", {{"trunk", 90.0f}, {"unclassified", 45.0f}},
                            {{"service", 3.0f}}, false);
  const RoutingProfile profiles[] = {
      RoutingProfile::by_name_with_config("car-fast", vehicle),
      RoutingProfile::by_name_with_config("car-short", vehicle),
      RoutingProfile(weighted),
      RoutingProfile::by_name_with_config("ev-default", vehicle),
      RoutingProfile::by_name_with_config("ev-efficient", vehicle),
  };
  for (const RoutingProfile& profile : profiles) {
    // All 256 bytes are tried, including codes with no road class name, for which the text input
    // has no class either.
    for (int code = 0; code < 256; ++code) {
      const std::optional<std::string_view> name = road_class_name(static_cast<std::uint8_t>(code));
      // A limit of 0 is the coded form of no limit, so the text input leaves the limit unset for
      // it.
      for (const std::int16_t limit :
           {std::int16_t{0}, std::int16_t{25}, std::int16_t{90}, std::int16_t{200}}) {
        SCOPED_TRACE(profile.name() + " code " + std::to_string(code) + " limit " +
                     std::to_string(limit));
        // Downhill, and the same edge the other way (uphill).
        EdgeView down;
        down.road_class_code = static_cast<std::uint8_t>(code);
        down.max_speed_kmh = static_cast<std::uint8_t>(limit);
        down.length_m = 812.5f;
        down.has_elevation = true;
        down.ele_from_m = 412.0f;
        down.ele_to_m = 398.5f;
        // The uphill edge copies the downhill one with its elevations swapped: cost is checked
        // downhill and energy uphill.
        EdgeView up = down;
        std::swap(up.ele_from_m, up.ele_to_m);
        EdgeAttributes text_down{name, std::nullopt, false, std::nullopt, 812.5f, 412.0f, 398.5f};
        if (limit != 0) text_down.speed_limit_kmh = limit;
        EdgeAttributes text_up = text_down;
        std::swap(text_up.from_elevation_m, text_up.to_elevation_m);
        if (const CarProfile* car = profile.car()) {
          // Plain == on floats: the coded and text paths must give exactly the same value.
          EXPECT_EQ(car->compute_cost_inline(down), car->compute_cost_inline(text_down));
        } else {
          const EvProfile& ev = *profile.ev();
          EXPECT_EQ(ev.compute_cost_inline(down), ev.compute_cost_inline(text_down));
          EXPECT_EQ(ev.compute_energy_inline(up), ev.compute_energy_inline(text_up));
        }
      }
    }
  }
}

TEST(RoutingProfile, CodedTollRulesFollowTheCountryTable) {
  // "ch" is both avoided and allowed; allowing is applied last, so CH stays passable while AT and
  // TR become impassable.
  const RoutingProfile profile =
      RoutingProfile::by_name_with_config("car-fast", EvConfig{})
          .with_toll_overrides(std::vector<std::string>{"at", "tr", "ch"},
                               std::vector<std::string>{"ch"}, false);
  const CarProfile& car = *profile.car();
  // A tolled 100 m motorway edge in the country of `code`.
  const auto tolled_in = [](std::uint8_t code) {
    EdgeView edge;
    // Road class code 0 is motorway (see TablesMapCodesAndNamesBothWays).
    edge.road_class_code = 0;
    edge.toll = true;
    edge.country_code = code;
    edge.length_m = 100.0f;
    return edge;
  };
  // For every country byte, including 0 and codes with no name (both given as no country), the
  // coded toll rule must match the text rule.
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const std::optional<std::string_view> country =
        country_code_name(static_cast<std::uint8_t>(code));
    EXPECT_EQ(car.compute_cost_inline(tolled_in(static_cast<std::uint8_t>(code))),
              car.compute_cost_inline(
                  EdgeAttributes{std::string_view("motorway"), std::nullopt, true, country, 100.0f, std::nullopt, std::nullopt}));
  }
  EXPECT_EQ(car.compute_cost_inline(tolled_in(1)), impassable_cost);   // AT
  EXPECT_EQ(car.compute_cost_inline(tolled_in(46)), impassable_cost);  // TR
  EXPECT_LT(car.compute_cost_inline(tolled_in(3)), impassable_cost);   // CH
  // Clearing all rules clears the coded ones too.
  const RoutingProfile cleared =
      RoutingProfile(car).with_toll_overrides(std::nullopt, std::nullopt, true);
  EXPECT_LT(cleared.car()->compute_cost_inline(tolled_in(1)), impassable_cost);
}

TEST(RoadClass, TablesMapCodesAndNamesBothWays) {
  // Every code below road_class_count must map to a name and back to the same code.
  for (std::uint8_t code = 0; code < road_class_count; ++code) {
    EXPECT_EQ(road_class_code(*road_class_name(code)), code);
  }
  EXPECT_EQ(road_class_name(0), "motorway");
  EXPECT_EQ(road_class_name(13), "living_street");
  // 14 is the first code without a name. "track" appears in the EV speed tables yet has no code,
  // so graph files cannot store it.
  EXPECT_FALSE(road_class_name(14).has_value());
  EXPECT_FALSE(road_class_code("track").has_value());
  EXPECT_EQ(country_code_name(1), "AT");
  EXPECT_EQ(country_code_name(40), "LI");
  EXPECT_EQ(country_code_name(46), "TR");
  // Code 0 and codes from 47 up name no country. Lookup by name is case-sensitive: "li" has no
  // code, while "LI" has code 40.
  EXPECT_FALSE(country_code_name(0).has_value());
  EXPECT_FALSE(country_code_name(47).has_value());
  EXPECT_EQ(country_code_of("LI"), 40);
  EXPECT_FALSE(country_code_of("li").has_value());
}

}  // namespace
}  // namespace voltaro_routing
