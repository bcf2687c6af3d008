#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_line.h"

// The command line of pathsmith: one record per subcommand, filled by `parse_cli`.
namespace pathsmith {

// What both route commands take: the configuration and database, the two points, the toll
// countries to avoid, the EV charges and the outputs.
struct RouteOptions {
  std::string config_dir = "config";
  std::string target = "master";
  std::optional<double> start_lat;
  std::optional<double> start_lon;
  std::optional<double> end_lat;
  std::optional<double> end_lon;
  std::optional<std::string> start_address;
  std::optional<std::string> end_address;
  // Country codes as typed; absent means "no list", which differs from an empty list.
  std::optional<std::vector<std::string>> avoid_tolls;
  bool allow_all_tolls = false;
  std::optional<double> initial_charge;  // kWh
  std::optional<double> min_charge;      // kWh
  std::optional<std::string> output;
  std::optional<std::string> map;  // the HTML page of the route
  std::optional<std::string> gpx;

  bool operator==(const RouteOptions&) const = default;
};

// `pathsmith calculate`: a route over the network loaded from the database.
struct Calculate : RouteOptions {
  double bbox_margin = 0.1;  // degrees
  std::optional<std::string> profile;  // absent: the configured profile
  std::optional<std::vector<std::string>> allow_tolls;

  bool operator==(const Calculate&) const = default;
};

// `pathsmith calculate-fast`: a route over the binary graph file.
struct CalculateFast : RouteOptions {
  std::string graph_file = "routing_graph.bin";
  std::string profile = "car-fast";
  std::uint64_t max_steps = 50'000'000;

  bool operator==(const CalculateFast&) const = default;
};

// `pathsmith analyse`: connectivity diagnosis of the network in the database.
struct Analyse {
  std::string config_dir = "config";
  std::string target = "master";
  std::optional<double> bbox_margin;  // degrees; absent: the whole database
  std::optional<std::string> output;

  bool operator==(const Analyse&) const = default;
};

using Commands = std::variant<Calculate, CalculateFast, Analyse>;

struct Cli {
  Commands command;

  bool operator==(const Cli&) const = default;
};

// A run that the parser ends by itself: a help or version request (status 0, text for standard
// output) or a usage error (status 2, text for standard error).
using command_line::ParserExit;

// Parses the arguments after the program name. Never throws for anything the user typed.
std::variant<Cli, ParserExit> parse_cli(std::span<const std::string> args);

// A command-line value that a flow finds wrong once it knows more than the parser, for instance a
// charge above the vehicle's battery. It ends the run like a usage error of the parser.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The usage error `message` of the subcommand `cli` ran, as the parser reports its own (status 2,
// the message and the subcommand's usage line on standard error).
ParserExit usage_error_in(const Cli& cli, const std::string& message);

// The value rules of the options, exposed for tests. Both return nothing when `text` is not a
// complete value of the kind.
//
// A decimal float: optional sign, digits with an optional point and exponent, or one of the words
// inf, infinity, nan in any case. Hexadecimal floats and blanks are rejected, though strtod takes
// them, because the options are documented as decimal numbers.
std::optional<double> parse_float(std::string_view text);
// An unsigned decimal integer that fits in 64 bits, with an optional leading "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

}  // namespace pathsmith
