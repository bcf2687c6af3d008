/*
 * Loads the routing configuration from a directory: database.yaml, navigation.yaml, then the
 * vehicle file that navigation.yaml names. Each file is read whole into memory and parsed as a
 * single YAML document. Parsing makes two passes over yaml-cpp's node tree: a duplicate-key check
 * over the whole tree, then a per-record reader that looks keys up through Fields and small typed
 * readers that accept only plain scalars of the exact form. Every failure is an Error built by
 * fail(), carrying the dotted key path and 1-based position; load_file and load_from_dir add the
 * failing file as context. The EvConfig methods at the end judge charge values against the battery
 * while the vehicle file is read.
 */
#include "voltaro_routing/profile/config.h"

#include <fmt/format.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "input_file.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/output/format.h"

namespace voltaro_routing {
namespace {

namespace fs = std::filesystem;

// ---- reading files ----

// The whole file as text; throws the operating-system error (a directory fails with EISDIR) or
// the refusal of a file that is not a regular one.
std::string read_text(const std::string& path) {
  // open_for_reading throws on its own failures, so fd is valid from here on, and every exit below
  // closes it.
  const int fd = detail::open_for_reading(path);
  std::string text;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A read interrupted by a signal is retried rather than treated as a failure.
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it, so the thrown error is the read's
      // own.
      const int saved = errno;
      ::close(fd);
      throw os_error(saved);
    }
    // Only a zero-byte read means end of file; the loop keeps going because one read may return
    // fewer bytes than the buffer holds.
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// ---- YAML to records ----
//
// yaml-cpp builds the node tree but neither rejects duplicate keys nor checks types the way the
// files need, so the reading below does that itself. Every error names the key path and the
// position (1-based line and column) of the offending node.

// Where a node starts, for messages. Nodes without a position (an empty document) count as the
// start of the file.
std::string position(const YAML::Mark& mark) {
  if (mark.is_null()) return "at line 1 column 1";
  return fmt::format("at line {} column {}", mark.line + 1, mark.column + 1);
}

// Builds dotted key paths: ("", "route") gives "route", then ("route", "start") gives
// "route.start".
std::string join_path(std::string_view parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  return fmt::format("{}.{}", parent, key);
}

[[noreturn]] void fail(std::string_view path, std::string_view what, const YAML::Mark& mark) {
  if (path.empty()) throw Error(fmt::format("{} {}", what, position(mark)));
  throw Error(fmt::format("{}: {} {}", path, what, position(mark)));
}

// yaml-cpp gives an untagged plain scalar the tag "?" and a quoted one a different tag, so this is
// how the readers below refuse quoted numbers and booleans.
bool is_plain(const YAML::Node& node) { return node.Tag() == "?"; }

// How a node reads in a type error ("string \"abc\"", "mapping", …).
std::string describe(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null:
      return "null";
    case YAML::NodeType::Sequence:
      return "sequence";
    case YAML::NodeType::Map:
      return "mapping";
    case YAML::NodeType::Scalar:
      // Plain scalars are shown bare in backticks and quoted ones as strings, so a quoted 5 read
      // where a number is expected reports string "5".
      return is_plain(node) ? fmt::format("`{}`", node.Scalar())
                            : fmt::format("string \"{}\"", node.Scalar());
    case YAML::NodeType::Undefined:
      break;
  }
  return "nothing";
}

[[noreturn]] void invalid_type(std::string_view path, const YAML::Node& node,
                               std::string_view expected) {
  fail(path, fmt::format("invalid type: {}, expected {}", describe(node), expected), node.Mark());
}

// Rejects a key given twice in any mapping of the document, ignored parts included.
void check_duplicate_keys(const YAML::Node& node, const std::string& path) {
  // Sequence items get indexed paths such as plug_types[1]. Keys are compared by scalar text, so a
  // plain a and a quoted "a" count as the same key.
  if (node.IsSequence()) {
    std::size_t index = 0;
    for (const YAML::Node& item : node)
      check_duplicate_keys(item, fmt::format("{}[{}]", path, index++));
    return;
  }
  if (!node.IsMap()) return;
  std::unordered_set<std::string> seen;
  for (const auto& entry : node) {
    const YAML::Node& key = entry.first;
    if (key.IsScalar()) {
      if (!seen.insert(key.Scalar()).second) {
        fail(path, fmt::format("duplicate key `{}`", key.Scalar()), key.Mark());
      }
      check_duplicate_keys(entry.second, join_path(path, key.Scalar()));
    } else {
      check_duplicate_keys(entry.second, path);
    }
  }
}

// A number as YAML writes it: decimal integers, 0x/0o integers, decimals with an optional
// exponent, .inf and .nan. Quoted text is not a number.
enum class NumberForm { number, not_a_number, out_of_range };

// Returns number with out set, out_of_range when the digits are well formed but too large for T,
// and not_a_number otherwise; out is written only for number. The sign is stripped first and
// reapplied at the end, so "-0x10" gives -16.
template <typename T>
NumberForm parse_yaml_float(std::string_view text, T& out) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const T sign = negative ? T(-1) : T(1);
  if (digits == ".inf" || digits == ".Inf" || digits == ".INF") {
    out = sign * std::numeric_limits<T>::infinity();
    return NumberForm::number;
  }
  if (text == ".nan" || text == ".NaN" || text == ".NAN") {
    out = std::numeric_limits<T>::quiet_NaN();
    return NumberForm::number;
  }
  // from_chars would also take "inf" and "nan", which YAML reads as text.
  if (digits.empty() ||
      !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) {
    return NumberForm::not_a_number;
  }
  const char* const last = digits.data() + digits.size();
  // Hex and octal need at least one digit after the prefix. They are parsed as unsigned 64-bit and
  // then converted, so "0x1F" gives 31.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'o')) {
    std::uint64_t value = 0;
    const auto [end, ec] =
        std::from_chars(digits.data() + 2, last, value, digits[1] == 'x' ? 16 : 8);
    // The end position is checked before the error code. On overflow from_chars still consumes
    // every digit, so a too-long hex number passes this test and is reported as out of range,
    // while "0x1G" stops early and is not a number.
    if (end != last) return NumberForm::not_a_number;
    if (ec != std::errc()) return NumberForm::out_of_range;
    out = sign * static_cast<T>(value);
    return NumberForm::number;
  }
  T value{};
  // The general format accepts both fixed and exponent forms, such as "2.5", ".5" and "1e3".
  const auto [end, ec] = std::from_chars(digits.data(), last, value, std::chars_format::general);
  if (end != last) return NumberForm::not_a_number;
  // For example "1e400" read as a double is out of range; any other error means no digits were
  // read.
  if (ec == std::errc::result_out_of_range) return NumberForm::out_of_range;
  if (ec != std::errc()) return NumberForm::not_a_number;
  out = sign * value;
  return NumberForm::number;
}

// Any scalar is accepted as text, quoted or not, so port: 5432 read here yields "5432". Mappings,
// sequences and null are refused.
std::string read_text_value(const YAML::Node& node, std::string_view path) {
  if (!node.IsScalar()) invalid_type(path, node, "text");
  return node.Scalar();
}

template <typename T>
T read_float(const YAML::Node& node, std::string_view path, std::string_view expected) {
  // Quoted scalars are refused before any parsing, whatever they contain.
  if (!node.IsScalar() || !is_plain(node)) invalid_type(path, node, expected);
  T value{};
  switch (parse_yaml_float(node.Scalar(), value)) {
    case NumberForm::number:
      return value;
    case NumberForm::out_of_range:
      // fail never returns, so this case cannot fall into the next one.
      fail(path, fmt::format("invalid value: `{}`, out of range for {}", node.Scalar(), expected),
           node.Mark());
    case NumberForm::not_a_number:
      break;
  }
  // Reached only for not_a_number. invalid_type never returns, which ends the function without a
  // return statement.
  invalid_type(path, node, expected);
}

float read_f32(const YAML::Node& node, std::string_view path) {
  return read_float<float>(node, path, "a 32-bit float");
}

double read_f64(const YAML::Node& node, std::string_view path) {
  return read_float<double>(node, path, "a 64-bit float");
}

// An unsigned integer up to `max`; fractions, negative values and larger values are errors.
std::uint64_t read_unsigned(const YAML::Node& node, std::string_view path, std::uint64_t max,
                            std::string_view expected) {
  // Accepts an optional + and a 0x or 0o prefix. A minus sign is not stripped, so from_chars
  // rejects negative values, which then get the value message below.
  if (!node.IsScalar() || !is_plain(node)) invalid_type(path, node, expected);
  std::string_view text = node.Scalar();
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o')) {
    base = text[1] == 'x' ? 16 : 8;
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // whole requires digits right up to the last character, so "12abc" stops early and fails.
  const bool whole = !text.empty() && end == text.data() + text.size();
  if (whole && ec == std::errc() && value <= max) return value;
  // A failed integer is classified again as a YAML number. "1.5", "-3" and "1e3" are numbers of
  // the wrong kind and get the value message; "abc" is no number at all and gets the type message.
  // Port 70000 parses whole but exceeds max, so it also gets the value message.
  double as_float = 0.0;
  if (parse_yaml_float(node.Scalar(), as_float) == NumberForm::not_a_number)
    invalid_type(path, node, expected);
  fail(path, fmt::format("invalid value: `{}`, expected {}", node.Scalar(), expected), node.Mark());
}

// Only these three plain spellings of each value count; yes, on and a quoted "true" are type
// errors.
bool read_bool(const YAML::Node& node, std::string_view path) {
  if (node.IsScalar() && is_plain(node)) {
    const std::string& text = node.Scalar();
    if (text == "true" || text == "True" || text == "TRUE") return true;
    if (text == "false" || text == "False" || text == "FALSE") return false;
  }
  invalid_type(path, node, "a boolean");
}

// One mapping of a record. A null node reads as an empty mapping (a key with nothing after the
// colon, an empty file); unknown keys are ignored. `where` locates the mapping for messages about
// keys it lacks.
class Fields {
 public:
  Fields(const YAML::Node& node, std::string path, YAML::Mark where)
      : node_(node), path_(std::move(path)), where_(node.IsMap() ? node.Mark() : where) {
    // Scalars and sequences are refused at construction, so the lookups below only ever see a
    // mapping or null.
    if (!node.IsMap() && !node.IsNull()) invalid_type(path_, node, "a mapping");
  }

  // The value of `key`, or nullopt when the key is absent or its value is null.
  std::optional<YAML::Node> optional(std::string_view key) const {
    const std::optional<std::pair<YAML::Node, YAML::Node>> entry = find(key);
    if (!entry || entry->second.IsNull()) return std::nullopt;
    return entry->second;
  }

  // The key and value of a required `key`; the value may be null.
  std::pair<YAML::Node, YAML::Node> required(std::string_view key) const {
    // The key and value are returned as a pair so callers can pass the key's mark on to nested
    // readers, which use it for missing-field messages when the value is null.
    std::optional<std::pair<YAML::Node, YAML::Node>> entry = find(key);
    if (!entry) fail(path_, fmt::format("missing field `{}`", key), where_);
    return *entry;
  }

  std::string path(std::string_view key) const { return join_path(path_, key); }

 private:
  // A linear scan for a scalar key with equal text; non-scalar keys never match. There is at most
  // one match, because parse_document rejects duplicates before any reader runs.
  std::optional<std::pair<YAML::Node, YAML::Node>> find(std::string_view key) const {
    if (!node_.IsMap()) return std::nullopt;
    for (const auto& entry : node_) {
      if (entry.first.IsScalar() && entry.first.Scalar() == key) {
        return std::make_pair(entry.first, entry.second);
      }
    }
    return std::nullopt;
  }

  YAML::Node node_;
  std::string path_;
  // The position that missing-field errors point at; see the constructor.
  YAML::Mark where_;
};

// A mapping from text keys to values read by `read_value`; null reads as empty.
template <typename Value, typename ReadValue>
std::map<std::string, Value> read_text_map(const YAML::Node& node, const std::string& path,
                                           ReadValue read_value) {
  std::map<std::string, Value> out;
  // A key given with null yields an empty map rather than a type error.
  if (node.IsNull()) return out;
  if (!node.IsMap()) invalid_type(path, node, "a mapping");
  for (const auto& entry : node) {
    const std::string key = read_text_value(entry.first, path);
    // Keys may be any scalar, plain or quoted. A value's errors name it under its key, for example
    // route.avoid_tolls.DE.
    out.insert_or_assign(key, read_value(entry.second, join_path(path, key)));
  }
  return out;
}

DatabaseConnection read_connection(const YAML::Node& node, const std::string& path,
                                   const YAML::Mark& key_mark) {
  const Fields fields(node, path, key_mark);
  DatabaseConnection connection;
  connection.host = read_text_value(fields.required("host").second, fields.path("host"));
  // The cast is exact because read_unsigned has already capped the value at 65535.
  connection.port = static_cast<std::uint16_t>(read_unsigned(
      fields.required("port").second, fields.path("port"), 65535, "a port number from 0 to 65535"));
  connection.user = read_text_value(fields.required("user").second, fields.path("user"));
  connection.password =
      read_text_value(fields.required("password").second, fields.path("password"));
  connection.database =
      read_text_value(fields.required("database").second, fields.path("database"));
  if (const auto value = fields.optional("connect_timeout_s")) {
    // Zero would mean "wait forever" to the client library, which is what the timeout prevents.
    constexpr std::string_view expected = "a number of seconds from 1 to 86400";
    const std::string path = fields.path("connect_timeout_s");
    connection.connect_timeout_s = static_cast<std::uint32_t>(read_unsigned(*value, path, 86400, expected));
    // read_unsigned allows 0, so zero is turned away here, with the same wording as the range
    // message.
    if (connection.connect_timeout_s == 0) {
      fail(path, fmt::format("invalid value: `{}`, expected {}", value->Scalar(), expected), value->Mark());
    }
  }
  return connection;
}

DatabaseConfig read_database_config(const YAML::Node& root) {
  // Each of the three connections is optional. A key given with null counts as absent, so master:
  // with nothing after it yields no connection.
  const Fields fields(root, "", YAML::Mark::null_mark());
  DatabaseConfig config;
  const auto target = [&](std::string_view key) -> std::optional<DatabaseConnection> {
    const std::optional<YAML::Node> value = fields.optional(key);
    if (!value) return std::nullopt;
    return read_connection(*value, fields.path(key), value->Mark());
  };
  config.master = target("master");
  config.production = target("production");
  config.local = target("local");
  return config;
}

Coordinate read_coordinate(const YAML::Node& node, const std::string& path,
                           const YAML::Mark& key_mark) {
  const Fields fields(node, path, key_mark);
  Coordinate coordinate;
  // All three coordinate fields are optional and keep Coordinate's defaults when absent, so an
  // empty start: is accepted.
  if (const auto value = fields.optional("latitude"))
    coordinate.latitude = read_f64(*value, fields.path("latitude"));
  if (const auto value = fields.optional("longitude"))
    coordinate.longitude = read_f64(*value, fields.path("longitude"));
  if (const auto value = fields.optional("address"))
    coordinate.address = read_text_value(*value, fields.path("address"));
  return coordinate;
}

RouteConfig read_route_config(const YAML::Node& node, const std::string& path,
                              const YAML::Mark& key_mark) {
  const Fields fields(node, path, key_mark);
  RouteConfig route;
  // start and end must be present but may be null; the key's mark lets messages about a null
  // coordinate point at the key.
  const auto [start_key, start] = fields.required("start");
  route.start = read_coordinate(start, fields.path("start"), start_key.Mark());
  const auto [end_key, end] = fields.required("end");
  route.end = read_coordinate(end, fields.path("end"), end_key.Mark());
  if (const auto value = fields.optional("profile"))
    route.profile = read_text_value(*value, fields.path("profile"));
  if (const auto value = fields.optional("avoid_tolls")) {
    // Toll choices keyed by text, each a plain boolean; the country codes are kept exactly as
    // written here.
    route.avoid_tolls = read_text_map<bool>(*value, fields.path("avoid_tolls"), read_bool);
  }
  return route;
}

NavigationConfig read_navigation_config(const YAML::Node& root) {
  const Fields fields(root, "", YAML::Mark::null_mark());
  NavigationConfig navigation;
  if (const auto value = fields.optional("vehicle"))
    navigation.vehicle = read_text_value(*value, "vehicle");
  const auto [route_key, route] = fields.required("route");
  navigation.route = read_route_config(route, "route", route_key.Mark());
  return navigation;
}

// The values a vehicle number may take: finite, and within its bounds. Values that would make the
// EV costs infinite, negative or undefined, or a charge plan meaningless, are refused at the file
// rather than surfacing later as routes through impassable or free edges.
struct Range {
  // low and high are the bounds; each _included flag decides whether that bound itself is allowed.
  double low = 0.0;
  bool low_included = false;
  double high = std::numeric_limits<double>::infinity();
  bool high_included = false;
  std::string expected;  // the allowed values in words, for the message

  bool contains(double value) const {
    // NaN and both infinities fail before the bound tests, so an infinite high still rejects .inf.
    // With above_zero, 0 fails and 0.001 passes; with share, 1 passes and 1.0001 fails.
    if (!std::isfinite(value)) return false;
    if (low_included ? value < low : value <= low) return false;
    return high_included ? value <= high : value < high;
  }
};

const Range above_zero{0.0, false, std::numeric_limits<double>::infinity(), false, "a finite number above 0"};
const Range not_below_zero{0.0, true, std::numeric_limits<double>::infinity(), false,
                           "a finite number not below 0"};
const Range share{0.0, false, 1.0, true, "a number above 0 and at most 1"};

void require(const YAML::Node& node, const std::string& path, double value, const Range& range) {
  if (!range.contains(value)) {
    // The message quotes the scalar as written, so `0.0` appears as the file has it, not as a
    // reformatted float.
    fail(path, fmt::format("invalid value: `{}`, expected {}", node.Scalar(), range.expected), node.Mark());
  }
}

float read_f32_in(const YAML::Node& node, const std::string& path, const Range& range) {
  // The range is tested on the value after conversion to float, widened to double.
  const float value = read_f32(node, path);
  require(node, path, value, range);
  return value;
}

// `charging_curve`: a sequence of [state of charge in %, kW] pairs, at least two, with rising
// states of charge.
std::vector<ChargingCurvePoint> read_charging_curve(const YAML::Node& node) {
  const std::string path = "charging_curve";
  if (!node.IsSequence()) invalid_type(path, node, "a sequence of [state of charge %, kW] pairs");
  // The range is closed at both ends, so 0 and 100 are allowed.
  const Range soc{0.0, true, 100.0, true, "a state of charge from 0 to 100 (%)"};
  std::vector<ChargingCurvePoint> curve;
  std::size_t index = 0;
  for (const YAML::Node& item : node) {
    const std::string at = fmt::format("{}[{}]", path, index++);
    if (!item.IsSequence() || item.size() != 2) invalid_type(at, item, "a [state of charge %, kW] pair");
    ChargingCurvePoint point{read_f32_in(item[0], at + "[0]", soc), read_f32_in(item[1], at + "[1]", above_zero)};
    // Each state of charge must be strictly above the previous one, so [[10, 50], [10, 60]] fails
    // at charging_curve[1].
    if (!curve.empty() && !(point.soc_pct > curve.back().soc_pct)) {
      fail(at, fmt::format("invalid value: `{}`, expected a state of charge above the previous point's {}",
                           item[0].Scalar(), curve.back().soc_pct),
           item[0].Mark());
    }
    curve.push_back(point);
  }
  // The point count is checked after the loop, so a one-point curve reports the count at the
  // position of the whole sequence.
  if (curve.size() < 2) fail(path, "expected at least two points", node.Mark());
  return curve;
}

// The checks that compare values with the battery: charges within it, a reserve below it and not
// above the charge target.
void check_charges(const Fields& fields, const EvConfig& ev) {
  // problem_of returns nullopt when the value fits, and otherwise the allowed values in words. A
  // key missing from the file is skipped, and a present key was read into value earlier, so the
  // dereference only runs on a filled optional.
  const auto check = [&](std::string_view key, std::optional<float> value, auto problem_of) {
    const auto node = fields.optional(key);
    if (!node) return;
    if (const auto problem = problem_of(*value)) {
      fail(key, fmt::format("invalid value: `{}`, expected {}", node->Scalar(), *problem), node->Mark());
    }
  };
  check("initial_charge_kwh", ev.initial_charge_kwh, [&](double kwh) { return ev.initial_charge_problem(kwh); });
  check("min_charge_kwh", ev.min_charge_kwh, [&](double kwh) { return ev.reserve_problem(kwh); });
  // Without min_charge_kwh, the default reserve must still leave room below the target.
  const auto target = fields.optional("charge_target_pct");
  // The default reserve is checked only when the file sets charge_target_pct, and the message
  // points at that key.
  if (target && !ev.min_charge_kwh && ev.reserve_problem(ev.reserve_kwh())) {
    fail("charge_target_pct",
         fmt::format("invalid value: `{}`, the charge target lies below the default reserve of {} kWh (a tenth of "
                     "the battery)",
                     target->Scalar(), format::fixed(ev.reserve_kwh(), 1)),
         target->Mark());
  }
}

EvConfig read_ev_config(const YAML::Node& root) {
  // Keys may appear in any order. Single values are range-checked as they are read; checks that
  // relate several values run last in check_charges, once capacity and target are final. Absent
  // keys keep EvConfig's defaults.
  const Fields fields(root, "", YAML::Mark::null_mark());
  EvConfig ev;
  // f32 overwrites a default; optional_f32 fills an optional that stays empty when the key is
  // absent or null.
  const auto f32 = [&](std::string_view key, float& out, const Range& range) {
    if (const auto value = fields.optional(key)) out = read_f32_in(*value, fields.path(key), range);
  };
  const auto optional_f32 = [&](std::string_view key, std::optional<float>& out, const Range& range) {
    if (const auto value = fields.optional(key)) out = read_f32_in(*value, fields.path(key), range);
  };
  // Both maps accept any class name as a key; each value must be above zero.
  const auto positive_map = [&](std::string_view key, std::map<std::string, float>& out) {
    if (const auto value = fields.optional(key)) {
      out = read_text_map<float>(*value, std::string(key), [](const YAML::Node& node, const std::string& path) {
        return read_f32_in(node, path, above_zero);
      });
    }
  };
  if (const auto value = fields.optional("name")) ev.name = read_text_value(*value, "name");
  f32("vehicle_mass_kg", ev.vehicle_mass_kg, not_below_zero);
  f32("battery_capacity_kwh", ev.battery_capacity_kwh, above_zero);
  f32("base_consumption_wh_per_km", ev.base_consumption_wh_per_km, above_zero);
  f32("regen_efficiency", ev.regen_efficiency, share);
  f32("motor_efficiency", ev.motor_efficiency, share);
  f32("aero_factor", ev.aero_factor, not_below_zero);
  optional_f32("time_weight", ev.time_weight, not_below_zero);
  positive_map("road_class_factors", ev.road_class_factors);
  positive_map("speed_table", ev.speed_table);
  // Checked against the capacity below.
  optional_f32("initial_charge_kwh", ev.initial_charge_kwh, not_below_zero);
  optional_f32("min_charge_kwh", ev.min_charge_kwh, not_below_zero);
  // Read with the share range, (0, 1]: 0.8 is accepted and 80 is refused.
  f32("charge_target_pct", ev.charge_target_pct, share);
  optional_f32("max_charge_power_kw", ev.max_charge_power_kw, above_zero);
  if (const auto value = fields.optional("plug_types")) {
    if (!value->IsSequence()) invalid_type("plug_types", *value, "a sequence");
    std::size_t index = 0;
    for (const YAML::Node& item : *value) {
      ev.plug_types.push_back(read_text_value(item, fmt::format("plug_types[{}]", index++)));
    }
  }
  if (const auto value = fields.optional("charging_curve")) ev.charging_curve = read_charging_curve(*value);
  if (const auto value = fields.optional("forecast_drive_speed_factor")) {
    ev.forecast_drive_speed_factor = read_f32(*value, "forecast_drive_speed_factor");
  }
  if (const auto value = fields.optional("forecast_intersection_delay_s")) {
    ev.forecast_intersection_delay_s = read_f32(*value, "forecast_intersection_delay_s");
  }
  if (const auto value = fields.optional("forecast_intersection_min_out_degree")) {
    // Capped at the 32-bit maximum, so the cast is exact.
    ev.forecast_intersection_min_out_degree = static_cast<std::uint32_t>(
        read_unsigned(*value, "forecast_intersection_min_out_degree",
                      std::numeric_limits<std::uint32_t>::max(), "an unsigned 32-bit integer"));
  }
  check_charges(fields, ev);
  return ev;
}

// Parses `text` as one YAML document and reads it with `read`; every problem becomes an Error
// whose message names the key and its position.
template <typename Record, typename Read>
Record parse_document(const std::string& text, Read read) {
  try {
    // LoadAll splits the text into documents. An empty file yields none, and a second document is
    // reported at the position where it starts.
    const std::vector<YAML::Node> documents = YAML::LoadAll(text);
    if (documents.size() > 1) {
      throw Error(
          fmt::format("more than one YAML document in one file {}", position(documents[1].Mark())));
    }
    // With no document the root is a null node, which every reader's Fields treats as an empty
    // mapping.
    const YAML::Node root = documents.empty() ? YAML::Node() : documents.front();
    // Runs over the whole tree before reading, including keys no reader looks at, so Fields::find
    // can take the first match it finds.
    check_duplicate_keys(root, "");
    return read(root);
  } catch (const YAML::Exception& e) {
    // yaml-cpp syntax errors become an Error carrying yaml-cpp's own message.
    throw Error(e.what());
  }
}

template <typename Record, typename Read>
Record load_file(const std::string& path, Read read) {
  std::string text;
  try {
    // Reading and parsing are wrapped separately, so the context says which step failed: "Failed
    // to read …" or "Failed to parse …".
    text = read_text(path);
  } catch (const Error& e) {
    throw e.context(fmt::format("Failed to read {}", path));
  }
  try {
    return parse_document<Record>(text, read);
  } catch (const Error& e) {
    throw e.context(fmt::format("Failed to parse {}", path));
  }
}

}  // namespace

double EvConfig::reserve_kwh() const {
  const double capacity = battery_capacity_kwh;
  // An explicit min_charge_kwh wins; otherwise the reserve is default_reserve_share of the
  // capacity.
  return min_charge_kwh ? static_cast<double>(*min_charge_kwh) : capacity * default_reserve_share;
}

double EvConfig::charge_target_kwh() const {
  // The target is a share of capacity: 60 kWh at 0.8 gives 48 kWh.
  return static_cast<double>(battery_capacity_kwh) * static_cast<double>(charge_target_pct);
}

std::optional<std::string> EvConfig::initial_charge_problem(double kwh) const {
  const double capacity = battery_capacity_kwh;
  // A full battery is allowed, while NaN, infinities and negative values fail. With 60 kWh, 60
  // passes and 60.5 fails.
  if (std::isfinite(kwh) && kwh >= 0.0 && kwh <= capacity) return std::nullopt;
  return fmt::format("a charge from 0 to the battery capacity of {} kWh", format::shortest(battery_capacity_kwh));
}

std::optional<std::string> EvConfig::reserve_problem(double kwh) const {
  const double capacity = battery_capacity_kwh;
  // There are two tests in order: the reserve must lie in [0, capacity), then it must not exceed
  // the charge target. With 60 kWh and a target of 0.8, a 50 kWh reserve passes the first test and
  // fails the second against 48 kWh; 48 itself passes.
  if (!(std::isfinite(kwh) && kwh >= 0.0 && kwh < capacity)) {
    return fmt::format("a reserve from 0 to below the battery capacity of {} kWh",
                       format::shortest(battery_capacity_kwh));
  }
  if (kwh > charge_target_kwh()) {
    return fmt::format("a reserve not above the charge target of {} kWh (charge_target_pct {} of the battery)",
                       format::fixed(charge_target_kwh(), 1), format::shortest(charge_target_pct));
  }
  return std::nullopt;
}

// Files load in the order database, navigation, vehicle, because the vehicle file's name comes
// from navigation.yaml. The first failure throws and nothing is returned.
Config Config::load_from_dir(const std::string& config_dir) {
  fs::path dir = config_dir;
  std::error_code ignored;
  // Errors from the directory check are ignored, so a path that cannot be examined counts as not a
  // directory.
  if (!fs::is_directory(dir, ignored)) {
    // Running from a build directory two levels below the checkout still finds `config/`.
    const fs::path alternative = fs::path("../..") / config_dir;
    if (!fs::is_directory(alternative, ignored)) {
      throw Error(fmt::format("Config directory not found: '{}' (also tried '{}')", config_dir,
                              alternative.string()));
    }
    dir = alternative;
  }

  Config config;
  // Each path is pushed to files before it is loaded, and load_file reads it back from
  // files.back().
  config.files.push_back((dir / "database.yaml").string());
  config.database = load_file<DatabaseConfig>(config.files.back(), read_database_config);
  config.files.push_back((dir / "navigation.yaml").string());
  config.navigation = load_file<NavigationConfig>(config.files.back(), read_navigation_config);

  // The vehicle name is used as written (it comes from the user's own navigation.yaml).
  const std::string vehicle_path =
      (dir / "vehicles").string() + "/" + config.navigation.vehicle + ".yaml";
  config.files.push_back(vehicle_path);
  std::string text;
  try {
    // A vehicle file that cannot be read gets a context pointing at the vehicles directory to
    // choose from.
    text = read_text(vehicle_path);
  } catch (const Error& e) {
    throw e.context(
        fmt::format("Failed to read vehicle config '{}'. Available vehicles are in {}/vehicles/",
                    vehicle_path, dir.string()));
  }
  try {
    config.vehicle_config = parse_document<EvConfig>(text, read_ev_config);
  } catch (const Error& e) {
    throw e.context(fmt::format("Failed to parse vehicle config: {}", vehicle_path));
  }
  return config;
}

}  // namespace voltaro_routing
