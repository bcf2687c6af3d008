/*
 * Tests for Config::load_from_dir, which reads database.yaml, navigation.yaml and then the vehicle
 * file named by navigation's `vehicle` key, all from one configuration directory, into a single
 * Config. The ConfigDir fixture builds that directory inside a fresh temporary directory, writes
 * YAML text into it and catches the Error thrown on failure. Tests compare every parsed field, the
 * defaults for absent or null keys, the list of files read, and the exact message and single cause
 * of each failure. The database file is read before navigation, and the first failure ends
 * loading. One test loads the sample configuration from the source tree named by
 * PATHSMITH_TEST_DATA.
 */
#include "voltaro_routing/profile/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"
#include "test_support/text_file.h"
#include "voltaro_routing/error.h"

namespace voltaro_routing {
namespace {

namespace fs = std::filesystem;

// A database file with only a `local` target. The password holds a space and a single quote inside
// a double-quoted scalar, so the first test can check that the quoting is removed and the inner
// characters are kept.
constexpr const char* valid_database = R"(local:
  host: /tmp/pathsmith-pg
  port: 5432
  user: pathsmith
  password: "p w'd"
  database: pathsmith
  sslmode: disable
)";

// The two route points use a flow mapping and a block mapping, so both YAML styles reach the same
// coordinate fields. `vehicle: test_ev` matches the vehicle file that write_valid creates.
constexpr const char* valid_navigation = R"(vehicle: test_ev
route:
  start: {latitude: 47.141, longitude: 9.5215}
  end:
    latitude: 47.165
    longitude: 9.51
)";

// A configuration directory in a fresh temporary directory, removed afterwards.
class ConfigDir : public ::testing::Test {
 protected:
  // std::ofstream does not create parent directories, so `vehicles` must exist before write() can
  // put a vehicle file into it.
  void SetUp() override { fs::create_directories(dir_ / "vehicles"); }

  // Relative paths are joined to dir_. An existing file is truncated, so later writes replace the
  // text of earlier ones.
  void write(const std::string& relative, const std::string& text) {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before any later load reads it.
    std::ofstream(dir_ / relative) << text;
  }
  // A directory whose database and navigation files load; the vehicle is `test_ev`.
  void write_valid(const std::string& vehicle_text = "{}\n") {
    write("database.yaml", valid_database);
    write("navigation.yaml", valid_navigation);
    write("vehicles/test_ev.yaml", vehicle_text);
  }
  // Expected messages are built from this string as dir() + "/database.yaml", so it must match the
  // path form the loader reports.
  std::string dir() const { return dir_.string(); }

  // The error of loading; fails the test when loading succeeds.
  Error load_error() {
    // Returns the caught Error by value. If loading succeeds, it records a non-fatal failure and
    // returns an Error with an empty message, so the caller's later checks still run and also
    // fail.
    try {
      Config::load_from_dir(dir());
    } catch (const Error& e) {
      return e;
    }
    ADD_FAILURE() << "loading succeeded";
    return Error("");
  }

  // Members are initialised in declaration order: temp_ must come first because root_ reads
  // temp_.path().
  test_support::TempDir temp_;
  const fs::path root_ = temp_.path();
  // The config directory lies one level below root_, which leaves root_ free for sibling
  // directories such as build/bin in FindsTheDirectoryTwoLevelsUp.
  const fs::path dir_ = root_ / "config";
};

// Every field is set. The database gains a `master` target with the largest port (65535) and an
// explicit timeout, plus `production: ~`, which must give an empty optional rather than an error.
// The route starts from an address only, and the toll map mixes key and boolean casings.
TEST_F(ConfigDir, LoadsEveryRecordOfACompleteDirectory) {
  write("database.yaml",
        std::string(valid_database) +
            R"(master: {host: db.example, port: 65535, user: u, password: p, database: d, connect_timeout_s: 3}
production: ~
)");
  write("navigation.yaml", R"(vehicle: test_ev
route:
  start:
    address: "Städtle 1, Vaduz"
  end: {latitude: -33.5, longitude: 151}
  profile: ev-efficient
  avoid_tolls:
    at: true
    CH: False
    de: TRUE
)");
  write("vehicles/test_ev.yaml", R"(name: Test EV
vehicle_mass_kg: 1800
battery_capacity_kwh: 58.5
base_consumption_wh_per_km: 165
regen_efficiency: 0.7
motor_efficiency: 0.92
aero_factor: 0.55
time_weight: 0
road_class_factors: {residential: 1.3, track: 2}
speed_table:
  motorway: 140
initial_charge_kwh: 50
min_charge_kwh: 5.5
charge_target_pct: 0.85
max_charge_power_kw: 170
plug_types: [type2, ccs]
charging_curve: [[0, 150], [80, 60.5], [100, 10]]
forecast_drive_speed_factor: 0.9
forecast_intersection_delay_s: 2.5
forecast_intersection_min_out_degree: 3
)");
  const Config config = Config::load_from_dir(dir());

  // ASSERT stops here if `local` is absent, because the following lines dereference it.
  ASSERT_TRUE(config.database.local.has_value());
  EXPECT_EQ(config.database.local->host, "/tmp/pathsmith-pg");
  EXPECT_EQ(config.database.local->port, 5432);
  EXPECT_EQ(config.database.local->user, "pathsmith");
  EXPECT_EQ(config.database.local->password, "p w'd");
  EXPECT_EQ(config.database.local->database, "pathsmith");
  ASSERT_TRUE(config.database.master.has_value());
  EXPECT_EQ(config.database.master->port, 65535);
  // connect_timeout_s is compared with unsigned literals, since it is stored as an unsigned
  // integer.
  EXPECT_EQ(config.database.master->connect_timeout_s, 3u);
  EXPECT_EQ(config.database.local->connect_timeout_s, 10u);  // the default
  EXPECT_FALSE(config.database.production.has_value());
  // Every file read is recorded in load order: database, navigation, then the vehicle. Each path
  // is the directory string as given joined with '/'.
  EXPECT_EQ(config.files, (std::vector<std::string>{dir() + "/database.yaml", dir() + "/navigation.yaml",
                                                     dir() + "/vehicles/test_ev.yaml"}));

  const NavigationConfig& navigation = config.navigation;
  EXPECT_EQ(navigation.vehicle, "test_ev");
  // A point given only by address keeps both coordinates at 0.0; the address is stored separately.
  EXPECT_EQ(navigation.route.start.latitude, 0.0);
  EXPECT_EQ(navigation.route.start.longitude, 0.0);
  EXPECT_EQ(navigation.route.start.address, "Städtle 1, Vaduz");
  // The end point checks a negative latitude and an integer longitude (151 is read as 151.0).
  EXPECT_EQ(navigation.route.end.latitude, -33.5);
  EXPECT_EQ(navigation.route.end.longitude, 151.0);
  EXPECT_FALSE(navigation.route.end.address.has_value());
  EXPECT_EQ(navigation.route.profile, "ev-efficient");
  // Kept exactly as written: no upper-casing here.
  const std::map<std::string, bool> tolls{{"at", true}, {"CH", false}, {"de", true}};
  // `True`, `False` and `TRUE` are all accepted as booleans here, whereas `yes` is rejected (see
  // the "toll value not a boolean" case below).
  EXPECT_EQ(navigation.route.avoid_tolls, tolls);

  const EvConfig& ev = config.vehicle_config;
  EXPECT_EQ(ev.name, "Test EV");
  // Exact float comparisons hold because each YAML number is stored as the nearest float, as
  // NumbersAreStoredAsTheNearestFloatOfTheirType checks.
  EXPECT_EQ(ev.vehicle_mass_kg, 1800.0f);
  EXPECT_EQ(ev.battery_capacity_kwh, 58.5f);
  EXPECT_EQ(ev.base_consumption_wh_per_km, 165.0f);
  EXPECT_EQ(ev.regen_efficiency, 0.7f);
  EXPECT_EQ(ev.motor_efficiency, 0.92f);
  EXPECT_EQ(ev.aero_factor, 0.55f);
  EXPECT_EQ(ev.time_weight, 0.0f);
  EXPECT_EQ(ev.road_class_factors,
            (std::map<std::string, float>{{"residential", 1.3f}, {"track", 2.0f}}));
  EXPECT_EQ(ev.speed_table, (std::map<std::string, float>{{"motorway", 140.0f}}));
  EXPECT_EQ(ev.initial_charge_kwh, 50.0f);
  EXPECT_EQ(ev.min_charge_kwh, 5.5f);
  EXPECT_EQ(ev.charge_target_pct, 0.85f);
  EXPECT_EQ(ev.max_charge_power_kw, 170.0f);
  EXPECT_EQ(ev.plug_types, (std::vector<std::string>{"type2", "ccs"}));
  // Each curve point is a [state of charge %, kW] pair. The points rise in state of charge from 0
  // to 100, which the loader requires.
  EXPECT_EQ(ev.charging_curve,
            (std::vector<ChargingCurvePoint>{{0.0f, 150.0f}, {80.0f, 60.5f}, {100.0f, 10.0f}}));
  EXPECT_EQ(ev.forecast_drive_speed_factor, 0.9f);
  EXPECT_EQ(ev.forecast_intersection_delay_s, 2.5f);
  EXPECT_EQ(ev.forecast_intersection_min_out_degree, 3u);
}

// Four vehicle files must all give the defaults: an empty mapping, an empty file, a comment-only
// file, and one with nulls. In the last, the unknown key vehicle_mass is ignored, and `~`, `null`
// and an empty value all count as absent, even for vehicle_mass_kg, which still gets 2000.
TEST_F(ConfigDir, EmptyOrNullVehicleValuesTakeTheDefaults) {
  const char* const vehicle_files[] = {
      "{}\n",
      "",
      "# only a comment\n",
      "vehicle_mass: 900\nname: ~\ntime_weight:\nvehicle_mass_kg: null\nplug_types: ~\n",
  };
  for (const char* text : vehicle_files) {
    // The same assertions run for every file, so the trace labels any failure with the file text.
    SCOPED_TRACE(text);
    // write_valid rewrites all three files on each pass, so nothing carries over between
    // iterations.
    write_valid(text);
    const EvConfig ev = Config::load_from_dir(dir()).vehicle_config;
    EXPECT_FALSE(ev.name.has_value());
    EXPECT_EQ(ev.vehicle_mass_kg, 2000.0f);
    EXPECT_EQ(ev.battery_capacity_kwh, 75.0f);
    EXPECT_EQ(ev.base_consumption_wh_per_km, 180.0f);
    EXPECT_EQ(ev.regen_efficiency, 0.65f);
    EXPECT_EQ(ev.motor_efficiency, 0.9f);
    EXPECT_EQ(ev.aero_factor, 0.6f);
    EXPECT_FALSE(ev.time_weight.has_value());
    EXPECT_TRUE(ev.road_class_factors.empty());
    EXPECT_TRUE(ev.speed_table.empty());
    EXPECT_FALSE(ev.initial_charge_kwh.has_value());
    EXPECT_FALSE(ev.min_charge_kwh.has_value());
    // With the 75 kWh default battery, the 0.8 default target gives the 60.0 kWh charge target
    // quoted in the "reserve above the target" failure message.
    EXPECT_EQ(ev.charge_target_pct, 0.8f);
    EXPECT_FALSE(ev.max_charge_power_kw.has_value());
    EXPECT_TRUE(ev.plug_types.empty());
    EXPECT_TRUE(ev.charging_curve.empty());
    EXPECT_FALSE(ev.forecast_drive_speed_factor.has_value());
    EXPECT_FALSE(ev.forecast_intersection_delay_s.has_value());
    EXPECT_FALSE(ev.forecast_intersection_min_out_degree.has_value());
  }
}

// Without a `vehicle` key, the loader reads vehicles/urban_ev.yaml. `start:` with no value is
// accepted as an empty point, and `profile: ~` falls back to car-fast.
TEST_F(ConfigDir, NavigationDefaultsApplyToAbsentKeys) {
  write("database.yaml", "local: {host: h, port: 1, user: u, password: p, database: d}\n");
  write("navigation.yaml", "route:\n  start:\n  end: {address: Schaan}\n  profile: ~\n");
  write("vehicles/urban_ev.yaml", "battery_capacity_kwh: 42\n");
  const Config config = Config::load_from_dir(dir());
  EXPECT_EQ(config.navigation.vehicle, "urban_ev");
  EXPECT_EQ(config.vehicle_config.battery_capacity_kwh, 42.0f);  // vehicles/urban_ev.yaml was read
  EXPECT_EQ(config.navigation.route.profile, "car-fast");
  EXPECT_TRUE(config.navigation.route.avoid_tolls.empty());
  EXPECT_EQ(config.navigation.route.start.latitude, 0.0);
  EXPECT_FALSE(config.navigation.route.start.address.has_value());
  EXPECT_EQ(config.navigation.route.end.address, "Schaan");
  EXPECT_FALSE(config.database.master.has_value());
}

// Hex (0x10 → 16) and exponent (1e-1 → 0.1) forms are accepted. Vehicle values are rounded to
// float, so 0.65 must equal 0.65f, while coordinates stay double and must equal 0.1 exactly.
TEST_F(ConfigDir, NumbersAreStoredAsTheNearestFloatOfTheirType) {
  write_valid(
      "regen_efficiency: 0.65\naero_factor: 1e-1\nvehicle_mass_kg: 0x10\ntime_weight: 2.1\n");
  write("navigation.yaml",
        "vehicle: test_ev\nroute: {start: {latitude: 0.1}, end: {longitude: 1}}\n");
  const Config config = Config::load_from_dir(dir());
  EXPECT_EQ(config.vehicle_config.regen_efficiency, 0.65f);
  EXPECT_EQ(config.vehicle_config.aero_factor, 0.1f);
  EXPECT_EQ(config.vehicle_config.vehicle_mass_kg, 16.0f);
  EXPECT_EQ(config.vehicle_config.time_weight, 2.1f);
  EXPECT_EQ(config.navigation.route.start.latitude, 0.1);  // 64-bit, not rounded through float
  EXPECT_EQ(config.navigation.route.end.longitude, 1.0);
}

// From root_/build/bin, the relative path "config" does not exist, so the loader must find
// root_/config through its ../../ fallback.
TEST_F(ConfigDir, FindsTheDirectoryTwoLevelsUp) {
  write_valid();
  const fs::path nested = root_ / "build" / "bin";
  fs::create_directories(nested);
  const fs::path previous = fs::current_path();
  // The process working directory is changed. It is restored two lines down, before any assertion
  // on the result, so later tests run from the previous directory even if loading threw.
  fs::current_path(nested);
  // Default-constructed so that it can be assigned inside EXPECT_NO_THROW and read after it.
  Config config;
  EXPECT_NO_THROW(config = Config::load_from_dir("config"));
  fs::current_path(previous);
  EXPECT_EQ(config.navigation.vehicle, "test_ev");
}

// A relative path gets "../../" prepended for the second try. An absolute path is tried unchanged,
// so both quoted paths are the same. No cause is attached in either case.
TEST(ConfigDirectory, MissingDirectoryNamesBothPaths) {
  const struct {
    std::string dir;
    std::string message;
  } cases[] = {
      {"no-such-config-dir",
       "Config directory not found: 'no-such-config-dir' (also tried '../../no-such-config-dir')"},
      {"/no/such/dir", "Config directory not found: '/no/such/dir' (also tried '/no/such/dir')"},
  };
  for (const auto& c : cases) {
    try {
      Config::load_from_dir(c.dir);
      // Reached only when loading did not throw; the directory name labels the failure.
      ADD_FAILURE() << c.dir;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_TRUE(e.causes().empty());
    }
  }
}

// Every failure: which file is broken, the message, and a piece of the cause (the YAML reader's
// text names the key and its position).
TEST_F(ConfigDir, FailuresNameTheFileAndTheirCause) {
  // One broken configuration: which files exist, their text, and the expected report.
  struct Case {
    const char* name;
    const char* database;    // nullptr: no file
    const char* navigation;  // nullptr: no file
    const char* vehicle;     // nullptr: no file
    // The temporary directory is unknown when the table is written, so {dir} is replaced at run
    // time, once per occurrence.
    std::string message;     // with {dir} for the directory
    // Matched as a substring, so a case may give only the start of the parser's text, such as
    // "yaml-cpp" or "os error 2".
    std::string cause;       // substring of the single cause
  };
  // Short names for the valid files, so each case varies only the file it breaks.
  const char* nav = valid_navigation;
  const char* db = valid_database;
  // The cases cover a missing or unparsable database, navigation and vehicle file in turn, then
  // each vehicle range check. Several messages quote values derived from the default 75 kWh
  // battery. A reserve of 61 exceeds the 0.8 × 75 = 60 kWh target. A target of 0.05 gives 3.75
  // kWh, which is below the default reserve of 7.5 kWh. A 42.5 kWh initial charge exceeds a 42 kWh
  // battery.
  const Case cases[] = {
      {"database missing", nullptr, nav, "{}", "Failed to read {dir}/database.yaml",
       "No such file or directory (os error 2)"},
      {"password missing", "local: {host: h, port: 1, user: u, database: d}\n", nav, "{}",
       "Failed to parse {dir}/database.yaml", "local: missing field `password` at line 1 column 8"},
      {"port too large", "local: {host: h, port: 65536, user: u, password: p, database: d}\n", nav,
       "{}", "Failed to parse {dir}/database.yaml", "local.port: invalid value: `65536`"},
      {"port negative", "local: {host: h, port: -1, user: u, password: p, database: d}\n", nav,
       "{}", "Failed to parse {dir}/database.yaml", "local.port: invalid value: `-1`"},
      {"port is text", "local: {host: h, port: \"5432\", user: u, password: p, database: d}\n", nav,
       "{}", "Failed to parse {dir}/database.yaml", "local.port: invalid type: string \"5432\""},
      {"no connect timeout", "local: {host: h, port: 1, user: u, password: p, database: d, connect_timeout_s: 0}\n",
       nav, "{}", "Failed to parse {dir}/database.yaml",
       "local.connect_timeout_s: invalid value: `0`, expected a number of seconds from 1 to 86400"},
      {"duplicate target key", "local:\n  host: a\n  host: b\n", nav, "{}",
       "Failed to parse {dir}/database.yaml", "local: duplicate key `host` at line 3 column 3"},
      {"yaml syntax", "local: [1, 2\n", nav, "{}", "Failed to parse {dir}/database.yaml",
       "yaml-cpp: error at line 2"},
      {"database is a list", "- local\n", nav, "{}", "Failed to parse {dir}/database.yaml",
       "invalid type: sequence, expected a mapping at line 1 column 1"},
      {"two documents", "local: ~\n---\nmaster: ~\n", nav, "{}",
       "Failed to parse {dir}/database.yaml", "more than one YAML document in one file at line 3"},
      // The first failure ends loading: the broken database file wins over the missing navigation.
      {"order of files", "local: [\n", nullptr, nullptr, "Failed to parse {dir}/database.yaml",
       "yaml-cpp"},
      {"navigation missing", db, nullptr, "{}", "Failed to read {dir}/navigation.yaml",
       "No such file or directory (os error 2)"},
      {"route missing", db, "vehicle: test_ev\n", "{}", "Failed to parse {dir}/navigation.yaml",
       "missing field `route` at line 1 column 1"},
      {"navigation empty", db, "", "{}", "Failed to parse {dir}/navigation.yaml",
       "missing field `route` at line 1 column 1"},
      {"navigation null", db, "~\n", "{}", "Failed to parse {dir}/navigation.yaml",
       "missing field `route`"},
      {"start missing", db, "route:\n  end: {}\n", "{}", "Failed to parse {dir}/navigation.yaml",
       "route: missing field `start` at line 2 column 3"},
      {"duplicate top key", db, "route: {start: {}, end: {}}\nvehicle: a\nvehicle: b\n", "{}",
       "Failed to parse {dir}/navigation.yaml", "duplicate key `vehicle` at line 3 column 1"},
      {"duplicate toll country", db,
       "route: {start: {}, end: {}, avoid_tolls: {AT: true, AT: false}}\n", "{}",
       "Failed to parse {dir}/navigation.yaml", "route.avoid_tolls: duplicate key `AT`"},
      {"toll value not a boolean", db, "route: {start: {}, end: {}, avoid_tolls: {AT: yes}}\n",
       "{}", "Failed to parse {dir}/navigation.yaml",
       "route.avoid_tolls.AT: invalid type: `yes`, expected a boolean"},
      {"latitude is text", db, "route: {start: {latitude: north}, end: {}}\n", "{}",
       "Failed to parse {dir}/navigation.yaml", "route.start.latitude: invalid type: `north`"},
      {"vehicle missing", db, "vehicle: nope\nroute: {start: {}, end: {}}\n", nullptr,
       "Failed to read vehicle config '{dir}/vehicles/nope.yaml'. Available vehicles are in "
       "{dir}/vehicles/",
       "No such file or directory (os error 2)"},
      {"default vehicle missing", db, "route: {start: {}, end: {}}\n", nullptr,
       "Failed to read vehicle config '{dir}/vehicles/urban_ev.yaml'. Available vehicles are in "
       "{dir}/vehicles/",
       "os error 2"},
      {"out degree negative", db, nav, "forecast_intersection_min_out_degree: -1\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "forecast_intersection_min_out_degree: invalid value: `-1`"},
      {"out degree fractional", db, nav, "forecast_intersection_min_out_degree: 2.5\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "forecast_intersection_min_out_degree: invalid value: `2.5`"},
      {"mass quoted", db, nav, "vehicle_mass_kg: \"2000\"\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "vehicle_mass_kg: invalid type: string \"2000\", expected a 32-bit float at line 1 column "
       "18"},
      {"plug types not a list", db, nav, "plug_types: ccs\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "plug_types: invalid type: `ccs`"},
      {"vehicle duplicate key", db, nav, "speed_table:\n  motorway: 100\n  motorway: 120\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "speed_table: duplicate key `motorway` at line 3 column 3"},
      {"float overflow", db, nav, "aero_factor: 1e39\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "aero_factor: invalid value: `1e39`, out of range"},
      // Values that would make the EV costs infinite, negative or undefined, or a charge plan
      // meaningless.
      {"motor efficiency zero", db, nav, "motor_efficiency: 0\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "motor_efficiency: invalid value: `0`, expected a number above 0 and at most 1 at line 1 column 19"},
      {"motor efficiency nan", db, nav, "motor_efficiency: .nan\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "motor_efficiency: invalid value: `.nan`"},
      {"regen efficiency negative", db, nav, "regen_efficiency: -0.5\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "regen_efficiency: invalid value: `-0.5`"},
      {"class speed zero", db, nav, "speed_table: {residential: 0}\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "speed_table.residential: invalid value: `0`, expected a finite number above 0"},
      {"mass negative", db, nav, "vehicle_mass_kg: -1500\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "vehicle_mass_kg: invalid value: `-1500`, expected a finite number not below 0"},
      {"battery negative", db, nav, "battery_capacity_kwh: -1\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "battery_capacity_kwh: invalid value: `-1`"},
      {"battery infinite", db, nav, "battery_capacity_kwh: .inf\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "battery_capacity_kwh: invalid value: `.inf`, expected a finite number above 0"},
      {"battery zero", db, nav, "battery_capacity_kwh: 0\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "battery_capacity_kwh: invalid value: `0`, expected a finite number above 0"},
      {"consumption negative", db, nav, "base_consumption_wh_per_km: -600\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "base_consumption_wh_per_km: invalid value: `-600`, expected a finite number above 0"},
      {"regen above one", db, nav, "regen_efficiency: 1.5\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "regen_efficiency: invalid value: `1.5`, expected a number above 0 and at most 1"},
      {"aero negative", db, nav, "aero_factor: -5\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "aero_factor: invalid value: `-5`, expected a finite number not below 0"},
      {"time weight negative", db, nav, "time_weight: -1000\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "time_weight: invalid value: `-1000`, expected a finite number not below 0"},
      {"time weight nan", db, nav, "time_weight: .nan\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "time_weight: invalid value: `.nan`, expected a finite number not below 0"},
      {"class factor zero", db, nav, "road_class_factors: {residential: 0}\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "road_class_factors.residential: invalid value: `0`, expected a finite number above 0"},
      {"class factor negative", db, nav, "road_class_factors: {motorway: -1}\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "road_class_factors.motorway: invalid value: `-1`"},
      {"class factor nan", db, nav, "road_class_factors: {track: .NaN}\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "road_class_factors.track: invalid value: `.NaN`"},
      {"class speed infinite", db, nav, "speed_table: {motorway: .inf}\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "speed_table.motorway: invalid value: `.inf`"},
      {"charging power zero", db, nav, "max_charge_power_kw: 0\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "max_charge_power_kw: invalid value: `0`, expected a finite number above 0"},
      {"charging power negative", db, nav, "max_charge_power_kw: -50\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "max_charge_power_kw: invalid value: `-50`"},
      {"target negative", db, nav, "charge_target_pct: -1\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "charge_target_pct: invalid value: `-1`, expected a number above 0 and at most 1"},
      {"target above the battery", db, nav, "charge_target_pct: 5\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "charge_target_pct: invalid value: `5`, expected a number above 0 and at most 1"},
      {"target below the default reserve", db, nav, "charge_target_pct: 0.05\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "charge_target_pct: invalid value: `0.05`, the charge target lies below the default reserve of 7.5 kWh (a tenth of the battery)"},
      {"initial charge above the battery", db, nav, "battery_capacity_kwh: 42\ninitial_charge_kwh: 42.5\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "initial_charge_kwh: invalid value: `42.5`, expected a charge from 0 to the battery capacity of 42 kWh at line 2"},
      {"initial charge negative", db, nav, "initial_charge_kwh: -3\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "initial_charge_kwh: invalid value: `-3`"},
      {"reserve nan", db, nav, "min_charge_kwh: .nan\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "min_charge_kwh: invalid value: `.nan`"},
      {"reserve of the whole battery", db, nav, "min_charge_kwh: 75\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "min_charge_kwh: invalid value: `75`, expected a reserve from 0 to below the battery capacity of 75 kWh"},
      {"reserve above the target", db, nav, "min_charge_kwh: 61\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "min_charge_kwh: invalid value: `61`, expected a reserve not above the charge target of 60.0 kWh (charge_target_pct 0.8 of the battery)"},
      {"curve of one point", db, nav, "charging_curve: [[50, 100]]\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "charging_curve: expected at least two points"},
      {"curve not rising", db, nav, "charging_curve: [[10, 100], [80, 50], [80, 20]]\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "charging_curve[2]: invalid value: `80`, expected a state of charge above the previous point's 80"},
      {"curve beyond a full battery", db, nav, "charging_curve: [[10, 100], [120, 20]]\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "charging_curve[1][0]: invalid value: `120`, expected a state of charge from 0 to 100 (%)"},
      {"curve power zero", db, nav, "charging_curve: [[10, 100], [100, 0]]\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "charging_curve[1][1]: invalid value: `0`, expected a finite number above 0"},
      {"curve point not a pair", db, nav, "charging_curve: [[10, 100], 50]\n",
       "Failed to parse vehicle config: {dir}/vehicles/test_ev.yaml",
       "charging_curve[1]: invalid type: `50`, expected a [state of charge %, kW] pair"},
  };
  // Each case starts from an empty directory: remove_all and recreate, so no file from the
  // previous case remains. A nullptr member leaves that file absent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "vehicles");
    if (c.database) write("database.yaml", c.database);
    if (c.navigation) write("navigation.yaml", c.navigation);
    // The vehicle file is always named test_ev.yaml, so cases whose navigation names another
    // vehicle (nope, or the urban_ev default) find no vehicle file.
    if (c.vehicle) write("vehicles/test_ev.yaml", c.vehicle);
    const Error e = load_error();
    std::string message = c.message;
    // Replaces every "{dir}"; 5 is its length. The vehicle messages contain it twice.
    for (std::size_t at; (at = message.find("{dir}")) != std::string::npos;)
      message.replace(at, 5, dir());
    EXPECT_EQ(e.message(), message);
    // ASSERT returns from the whole test body, so a wrong cause count ends all remaining cases as
    // well, not just this one.
    ASSERT_EQ(e.causes().size(), 1u);
    // The full cause is printed when the expected substring is absent.
    EXPECT_NE(e.causes().front().find(c.cause), std::string::npos) << e.causes().front();
  }
}

// A directory now sits where database.yaml was, so reading it fails with the operating system's
// error. The cause carries the system text and error number.
TEST_F(ConfigDir, UnreadableFileReportsTheOperatingSystemError) {
  write_valid();
  fs::remove(dir_ / "database.yaml");
  fs::create_directory(dir_ / "database.yaml");
  const Error e = load_error();
  EXPECT_EQ(e.message(), "Failed to read " + dir() + "/database.yaml");
  ASSERT_EQ(e.causes().size(), 1u);
  EXPECT_EQ(e.causes().front(), "Is a directory (os error 21)");
}

// Opening a FIFO for reading blocks until a writer opens it, so the loader must reject it by file
// type before reading. Otherwise this test would hang rather than fail.
TEST_F(ConfigDir, AFifoIsRefusedInsteadOfWaitedOn) {
  write_valid();
  fs::remove(dir_ / "navigation.yaml");
  // Mode 0600 limits access to the owner. ASSERT because, without the FIFO, the rest of the test
  // checks nothing.
  ASSERT_EQ(::mkfifo((dir_ / "navigation.yaml").c_str(), 0600), 0);
  const Error e = load_error();
  EXPECT_EQ(e.message(), "Failed to read " + dir() + "/navigation.yaml");
  EXPECT_EQ(e.causes(), std::vector<std::string>{"not a regular file (a FIFO)"});
}

// Loads the sample configuration shipped in the source tree, then each other sample vehicle.
TEST(SampleConfig, TheRepositoryConfigurationLoads) {
  const char* source = std::getenv("PATHSMITH_TEST_DATA");
  ASSERT_NE(source, nullptr) << "PATHSMITH_TEST_DATA must name the source tree";
  const Config config = Config::load_from_dir(std::string(source) + "/config");
  ASSERT_TRUE(config.database.local.has_value());
  // The default target works with the sample: it names the same cluster as `local`.
  ASSERT_TRUE(config.database.master.has_value());
  // The default target and `local` must produce the same connection string.
  EXPECT_EQ(config.database.master->connection_string(), config.database.local->connection_string());
  EXPECT_EQ(config.navigation.vehicle, "urban_ev");
  EXPECT_GT(config.vehicle_config.battery_capacity_kwh, 0.0f);
  EXPECT_FALSE(config.vehicle_config.plug_types.empty());
  // Each other sample vehicle is loaded by copying the whole configuration into a fresh temporary
  // directory and rewriting its vehicle line, so the source tree is never modified.
  for (const char* vehicle : {"compact_ev", "large_ev"}) {
    SCOPED_TRACE(vehicle);
    const fs::path sample = fs::path(source) / "config";
    const test_support::TempDir temp;
    const fs::path copy = temp.path();
    fs::copy(sample, copy, fs::copy_options::recursive);
    std::string navigation = test_support::read_text_file(copy / "navigation.yaml");
    // ASSERT because replace() below needs a valid position.
    const std::size_t at = navigation.find("vehicle: urban_ev");
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of "vehicle: urban_ev" (9 + 8 characters).
    navigation.replace(at, 17, std::string("vehicle: ") + vehicle);
    // The stream is a temporary, so the file is flushed and closed before the load below reads it.
    std::ofstream(copy / "navigation.yaml") << navigation;
    // Default-constructed so that it can be assigned inside EXPECT_NO_THROW.
    EvConfig ev;
    EXPECT_NO_THROW(ev = Config::load_from_dir(copy.string()).vehicle_config);
    EXPECT_TRUE(ev.max_charge_power_kw.has_value());
    EXPECT_FALSE(ev.plug_types.empty());
  }
}

}  // namespace
}  // namespace voltaro_routing
