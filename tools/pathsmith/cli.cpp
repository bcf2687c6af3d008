#include "cli.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <CLI/CLI.hpp>

namespace pathsmith {
namespace {

constexpr const char* kProgram = "pathsmith";

// CLI11's layout, except that the left column shows only the value name and a default goes to
// the end of the help text ("… [default: config]") instead of "VALUE=config".
class HelpFormatter final : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (opt->get_positional() || opt->get_type_size() == 0 || opt->get_type_name().empty()) return {};
    return " " + opt->get_type_name();
  }
  std::string make_option_desc(const CLI::Option* opt) const override {
    std::string desc = opt->get_description();
    if (!opt->get_default_str().empty()) desc += " [default: " + opt->get_default_str() + "]";
    return desc;
  }
};

// Builders for the option kinds. Each stores straight into the record field; a value that does not
// parse throws CLI11's ValidationError so that the parser reports it like any other usage error.

void text_option(CLI::App& app, const std::string& name, const std::string& value_name,
                 std::optional<std::string>& field, const std::string& help) {
  app.add_option_function<std::string>(name, [&field](const std::string& v) { field = v; }, help)
      ->type_name(value_name);
}

void text_option(CLI::App& app, const std::string& name, const std::string& value_name, std::string& field,
                 const std::string& help) {
  app.add_option_function<std::string>(name, [&field](const std::string& v) { field = v; }, help)
      ->type_name(value_name)
      ->default_str(field);
}

double float_value(const std::string& option, const std::string& text) {
  const auto value = parse_float(text);
  if (!value) throw CLI::ValidationError(option, "invalid value '" + text + "': not a decimal number");
  return *value;
}

void float_option(CLI::App& app, const std::string& name, const std::string& value_name,
                  std::optional<double>& field, const std::string& help) {
  app.add_option_function<std::string>(
         name, [&field, name](const std::string& v) { field = float_value(name, v); }, help)
      ->type_name(value_name);
}

void float_option(CLI::App& app, const std::string& name, const std::string& value_name, double& field,
                  const std::string& default_text, const std::string& help) {
  app.add_option_function<std::string>(
         name, [&field, name](const std::string& v) { field = float_value(name, v); }, help)
      ->type_name(value_name)
      ->default_str(default_text);
}

void unsigned_option(CLI::App& app, const std::string& name, const std::string& value_name,
                     std::uint64_t& field, const std::string& help) {
  app.add_option_function<std::string>(
         name,
         [&field, name](const std::string& v) {
           const auto value = parse_unsigned(v);
           if (!value) {
             throw CLI::ValidationError(name, "invalid value '" + v + "': not an unsigned 64-bit integer");
           }
           field = *value;
         },
         help)
      ->type_name(value_name)
      ->default_str(std::to_string(field));
}

// One value per occurrence, split at every comma; the pieces of all occurrences are appended in
// command-line order. Empty pieces are kept as typed ("CH," gives "CH" and "").
void list_option(CLI::App& app, const std::string& name, const std::string& value_name,
                 std::optional<std::vector<std::string>>& field, const std::string& help) {
  app.add_option_function<std::vector<std::string>>(
         name,
         [&field](const std::vector<std::string>& occurrences) {
           std::vector<std::string> pieces;
           for (const std::string& value : occurrences) {
             std::size_t begin = 0;
             while (true) {
               const std::size_t comma = value.find(',', begin);
               pieces.push_back(value.substr(begin, comma - begin));
               if (comma == std::string::npos) break;
               begin = comma + 1;
             }
           }
           field = std::move(pieces);
         },
         help)
      ->type_name(value_name)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void flag(CLI::App& app, const std::string& name, bool& field, const std::string& help) {
  app.add_flag(name, field, help)->disable_flag_override();
}

// The help texts in which the two route commands differ.
struct RouteOptionTexts {
  std::string target;
  bool points_override;        // "Override start latitude" rather than "Start latitude"
  std::string address_search;  // what follows "Override start point with an address"
  std::string avoid_tolls;
  std::string allow_all_tolls;
  std::string output;
};

// --config-dir, --target, the coordinates and the addresses of the two points.
void add_route_points(CLI::App& app, RouteOptions& r, const RouteOptionTexts& t) {
  text_option(app, "--config-dir", "CONFIG_DIR", r.config_dir, "Path to shared config directory");
  text_option(app, "-t,--target", "TARGET", r.target, t.target);
  const auto help = [&t](const char* overriding, const char* plain) -> std::string {
    return t.points_override ? overriding : plain;
  };
  float_option(app, "--start-lat", "START_LAT", r.start_lat, help("Override start latitude", "Start latitude"));
  float_option(app, "--start-lon", "START_LON", r.start_lon, help("Override start longitude", "Start longitude"));
  float_option(app, "--end-lat", "END_LAT", r.end_lat, help("Override end latitude", "End latitude"));
  float_option(app, "--end-lon", "END_LON", r.end_lon, help("Override end longitude", "End longitude"));
  text_option(app, "--start-address", "START_ADDRESS", r.start_address,
              "Override start point with an address" + t.address_search);
  text_option(app, "--end-address", "END_ADDRESS", r.end_address,
              "Override end point with an address" + t.address_search);
}

// --allow-all-tolls, the EV charges and the outputs.
void add_route_rest(CLI::App& app, RouteOptions& r, const RouteOptionTexts& t) {
  flag(app, "--allow-all-tolls", r.allow_all_tolls, t.allow_all_tolls);
  float_option(app, "--initial-charge", "INITIAL_CHARGE", r.initial_charge,
               "Initial battery charge in kWh (EV profiles only, default: battery capacity)");
  float_option(app, "--min-charge", "MIN_CHARGE", r.min_charge,
               "Minimum battery reserve in kWh -- never route below this (EV profiles only, default: 10% capacity)");
  text_option(app, "-o,--output", "OUTPUT", r.output, t.output);
  text_option(app, "--map", "MAP", r.map,
              "Also write the route as a self-contained HTML page: map, markers, elevation and battery charts");
  text_option(app, "--gpx", "GPX", r.gpx,
              "Also write the route as GPX 1.1: one track, waypoints for start, stops and end");
}

void add_calculate(CLI::App& app, Calculate& c) {
  const RouteOptionTexts texts{
      "Target database: master or local",
      true,
      " / POI / station search (resolved via `addresses` view)",
      "Countries where tolls should be avoided (comma-separated ISO codes, overrides config)",
      "Allow tolls everywhere (ignore config defaults)",
      "Output file path for route (GeoJSON format). Includes geometry, elevation profile, and route metadata"};
  add_route_points(app, c, texts);
  float_option(app, "--bbox-margin", "BBOX_MARGIN", c.bbox_margin, "0.1",
               "Use bounding box around route (degrees) to limit data loading");
  text_option(app, "--profile", "PROFILE", c.profile, "Routing profile: car-fast, car-short");
  list_option(app, "--avoid-tolls", "AVOID_TOLLS", c.avoid_tolls, texts.avoid_tolls);
  list_option(app, "--allow-tolls", "ALLOW_TOLLS", c.allow_tolls,
              "Countries where tolls should be allowed (comma-separated ISO codes, overrides config)");
  add_route_rest(app, c, texts);
}

void add_calculate_fast(CLI::App& app, CalculateFast& c) {
  const RouteOptionTexts texts{"Target database (only used for address resolution)",
                               false,
                               " search",
                               "Countries where tolls should be avoided (comma-separated ISO codes)",
                               "Allow tolls everywhere",
                               "Output file path for route (GeoJSON format)"};
  text_option(app, "-g,--graph-file", "GRAPH_FILE", c.graph_file, "Path to the binary graph file");
  add_route_points(app, c, texts);
  text_option(app, "--profile", "PROFILE", c.profile, "Routing profile: car-fast, car-short, ev-default, ev-efficient");
  list_option(app, "--avoid-tolls", "AVOID_TOLLS", c.avoid_tolls, texts.avoid_tolls);
  add_route_rest(app, c, texts);
  unsigned_option(app, "--max-steps", "MAX_STEPS", c.max_steps, "Maximum search steps (default: 50 million)");
}

void add_analyse(CLI::App& app, Analyse& c) {
  text_option(app, "--config-dir", "CONFIG_DIR", c.config_dir, "Path to shared config directory");
  text_option(app, "-t,--target", "TARGET", c.target, "Target database: master or local");
  float_option(app, "--bbox-margin", "BBOX_MARGIN", c.bbox_margin,
               "Use bounding box around route (degrees) to limit data loading. If not specified, analyzes entire "
               "database");
  text_option(app, "-o,--output", "OUTPUT", c.output, "Optional output file path for detailed results (JSON format)");
}

// The usage line of `app` as its help shows it, with the program name in front for subcommands.
std::string usage_of(const CLI::Formatter& formatter, const CLI::App& app) {
  const std::string name = app.get_parent() == nullptr ? kProgram : std::string(kProgram) + " " + app.get_name();
  return formatter.make_usage(&app, name);
}

ParserExit usage_error(const CLI::Formatter& formatter, const CLI::App& context, const std::string& message) {
  return command_line::usage_error(usage_of(formatter, context), message);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

ParserExit usage_error_in(const Cli& cli, const std::string& message) {
  // The subcommand's options make its usage line; the records they would fill are scratch.
  CLI::App app("", kProgram);
  const auto formatter = std::make_shared<HelpFormatter>();
  app.formatter(formatter);
  Calculate calculate;
  CalculateFast calculate_fast;
  Analyse analyse;
  CLI::App* sub = nullptr;
  if (std::holds_alternative<Calculate>(cli.command)) {
    add_calculate(*(sub = app.add_subcommand("calculate")), calculate);
  } else if (std::holds_alternative<CalculateFast>(cli.command)) {
    add_calculate_fast(*(sub = app.add_subcommand("calculate-fast")), calculate_fast);
  } else {
    add_analyse(*(sub = app.add_subcommand("analyse")), analyse);
  }
  return usage_error(*formatter, *sub, message);
}

std::optional<double> parse_float(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  if (!(iequals(body, "inf") || iequals(body, "infinity") || iequals(body, "nan"))) {
    // digits [. digits] [e|E [sign] digits], with at least one mantissa digit.
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    auto digits = [&] {
      std::size_t n = 0;
      while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++n;
      return n;
    };
    mantissa_digits += digits();
    if (i < body.size() && body[i] == '.') {
      ++i;
      mantissa_digits += digits();
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
      ++i;
      if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
      if (digits() == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
  }
  // The text is now known to be a plain decimal form, for which strtod gives the correctly rounded
  // value (±inf beyond the range, as the standard conversion does). The program never changes the
  // "C" locale, so the decimal point is '.'.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::variant<Cli, ParserExit> parse_cli(std::span<const std::string> args) {
  const std::string version = std::string(kProgram) + " " + PATHSMITH_VERSION;
  // CLI11 checks for the required subcommand before it acts on the version flag.
  if (!args.empty() && args.front() == "--version") return ParserExit{0, version + "\n", ""};

  Calculate calculate;
  CalculateFast calculate_fast;
  Analyse analyse;
  std::string help_topic;

  CLI::App app("Calculate routes using Postgres Master DB and gridnav", kProgram);
  const auto formatter = std::make_shared<HelpFormatter>();
  app.formatter(formatter);
  app.require_subcommand(1);
  app.set_version_flag("--version", version);
  // A subcommand gets its options only when its name is among the arguments: only then can it run
  // or be asked for its help (the overview lists names and descriptions), and building every
  // option of every subcommand cost more than the rest of a short run.
  const auto named = [&args](std::string_view name) {
    return std::find(args.begin(), args.end(), name) != args.end();
  };
  CLI::App* calculate_cmd = app.add_subcommand("calculate", "Calculate route from config file");
  if (named("calculate")) add_calculate(*calculate_cmd, calculate);
  CLI::App* fast_cmd =
      app.add_subcommand("calculate-fast", "Calculate route using the binary graph file (fast, no database needed)");
  if (named("calculate-fast")) add_calculate_fast(*fast_cmd, calculate_fast);
  CLI::App* analyse_cmd =
      app.add_subcommand("analyse", "Analyze the routing graph to diagnose connectivity issues");
  if (named("analyse")) add_analyse(*analyse_cmd, analyse);
  CLI::App* help_cmd = app.add_subcommand("help", "Print this message or the help of the given subcommand");
  help_cmd->add_option("SUBCOMMAND", help_topic, "The subcommand whose help to print")->type_name("SUBCOMMAND");

  // Without any argument the user gets the overview, but as a usage error: nothing was asked for.
  if (args.empty()) return ParserExit{2, "", app.help()};

  // CLI11 would report a mistyped subcommand as a missing one; name it instead.
  const CLI::App* const subcommands[] = {calculate_cmd, fast_cmd, analyse_cmd, help_cmd};
  const auto find_subcommand = [&subcommands](const std::string& name) -> const CLI::App* {
    for (const CLI::App* sub : subcommands) {
      if (sub->get_name() == name) return sub;
    }
    return nullptr;
  };
  if (!args.front().empty() && args.front().front() != '-' && find_subcommand(args.front()) == nullptr) {
    return usage_error(*formatter, app, "unrecognized subcommand '" + args.front() + "'");
  }

  // A usage error shows the usage line of the subcommand in use.
  const auto usage = [&] {
    const CLI::App* context = &app;
    for (const CLI::App* sub : app.get_subcommands()) context = sub;
    return usage_of(*formatter, *context);
  };
  if (auto exit = command_line::parse(app, args, usage)) return *exit;

  if (calculate_cmd->parsed()) return Cli{calculate};
  if (fast_cmd->parsed()) return Cli{calculate_fast};
  if (analyse_cmd->parsed()) return Cli{analyse};

  // `help [SUBCOMMAND]`
  // (app.help() would describe the selected subcommand, which is `help` itself.)
  if (help_topic.empty()) return ParserExit{0, formatter->make_help(&app, kProgram, CLI::AppFormatMode::Normal), ""};
  if (const CLI::App* sub = find_subcommand(help_topic)) return ParserExit{0, sub->help(kProgram), ""};
  return usage_error(*formatter, *help_cmd, "unrecognized subcommand '" + help_topic + "'");
}

}  // namespace pathsmith
