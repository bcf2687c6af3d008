/*
 * Loads charging stations from PostgreSQL and narrows them to those a vehicle can plug into.
 * load_charging_stations builds its statement from the optional bounding box and minimum power,
 * then decodes the rows. It turns non-finite or non-positive powers into unknown ones and logs
 * counts. Plug filtering compares a station's comma-separated plug_types with the vehicle's plug
 * names, both normalised by normalise_plug.
 */
#include "voltaro_routing/database/charging.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>
#include <libpq-fe.h>

#include "database_rows.h"
#include "database_text.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/log.h"

namespace voltaro_routing {
namespace {

spdlog::logger& charging_log() {
  static spdlog::logger& logger = log::logger("voltaro_routing::charging");
  return logger;
}

// The compared form of a plug name: trimmed, ASCII letters in lower case, everything else as is.
std::string normalise_plug(std::string_view name) {
  // For example " Type2 " and "TYPE2" both become "type2".
  std::string out(detail::trim_unicode_whitespace(name));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Normalising the vehicle's list once lets every station test reuse it.
std::vector<std::string> normalised_plugs(std::span<const std::string> plugs) {
  std::vector<std::string> out;
  out.reserve(plugs.size());
  for (const std::string& plug : plugs) out.push_back(normalise_plug(plug));
  return out;
}

// Requires: `vehicle` normalised.
bool has_compatible_plug(const ChargingStation& station, std::span<const std::string> vehicle) {
  // A station without plug_types never counts as compatible, so filter_by_plug_types drops it.
  if (!station.plug_types) return false;
  std::vector<std::string> offered;
  std::string_view text = *station.plug_types;
  while (true) {
    // Splits on commas, with the last piece being the rest of the text. "Type2, CCS,,Chademo"
    // gives "type2", "ccs" and "chademo", and the empty piece is skipped.
    const std::size_t comma = text.find(',');
    std::string piece = normalise_plug(text.substr(0, comma));
    if (!piece.empty()) offered.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // One shared plug is enough.
  for (const std::string& plug : vehicle) {
    if (std::find(offered.begin(), offered.end(), plug) != offered.end()) return true;
  }
  return false;
}

}  // namespace

std::optional<float> known_power_kw(const ChargingStation& station) {
  // Zero, negative, NaN and infinite powers all count as unknown.
  if (station.power_kw && std::isfinite(*station.power_kw) && *station.power_kw > 0.0f) return station.power_kw;
  return std::nullopt;
}

bool station_has_compatible_plug(const ChargingStation& station, std::span<const std::string> vehicle_plugs) {
  // Normalises the vehicle plugs on each call; filter_by_plug_types does it once for all stations.
  return has_compatible_plug(station, normalised_plugs(vehicle_plugs));
}

std::vector<ChargingStation> filter_by_plug_types(std::vector<ChargingStation> stations,
                                                  std::span<const std::string> vehicle_plugs) {
  // An empty vehicle list keeps every station and logs nothing.
  if (vehicle_plugs.empty()) return stations;
  const std::vector<std::string> vehicle = normalised_plugs(vehicle_plugs);
  const std::size_t before = stations.size();
  // erase_if keeps the remaining stations in their order.
  std::erase_if(stations, [&](const ChargingStation& station) { return !has_compatible_plug(station, vehicle); });
  charging_log().info("Plug filter: {} -> {} stations (vehicle supports: {})", before, stations.size(),
                      fmt::join(vehicle_plugs, ", "));
  return stations;
}

std::string charging_stations_statement(const std::optional<BoundingBox>& bbox,
                                        const std::optional<float>& min_power_kw) {
  std::vector<std::string> conditions;
  if (bbox) conditions.push_back("ST_Intersects(geometry, " + envelope_sql(*bbox) + ")");
  // Rows whose power_kw is NULL fail this comparison and are left out by the server.
  if (min_power_kw) conditions.push_back("power_kw >= " + format::shortest(*min_power_kw));
  // Without conditions the WHERE line is left blank.
  const std::string filter = conditions.empty() ? std::string() : fmt::format("WHERE {}", fmt::join(conditions, " AND "));
  const std::string indent(8, ' ');
  // The column order here must match the types and reads in load_charging_stations.
  return "\n" + indent + "SELECT id, source, lat, lon, power_kw, operator, network, plug_types, is_fast_ac, is_fast_dc\n" +
         indent + "FROM charging_stations\n" + indent + filter + "\n" + indent + "ORDER BY id\n" + indent;
}

std::vector<ChargingStation> load_charging_stations(PgConnection& conn, const std::optional<BoundingBox>& bbox,
                                                    const std::optional<float>& min_power_kw) {
  auto& log = charging_log();
  log.info("Loading charging stations...");
  const PgResultPtr result = detail::with_context(
      "Failed to query charging stations", [&] { return conn.query(charging_stations_statement(bbox, min_power_kw)); });

  using detail::ColumnType;
  using detail::read;
  using detail::read_optional;
  std::vector<ChargingStation> stations = detail::with_context("Failed to decode charging stations", [&] {
    // Columns 0 to 9 are read in the SELECT order of charging_stations_statement; power, operator,
    // network and plug_types may be NULL.
    return detail::decode_rows<ChargingStation>(
        result.get(),
        {ColumnType::int8, ColumnType::text, ColumnType::float8, ColumnType::float8, ColumnType::float4,
         ColumnType::text, ColumnType::text, ColumnType::text, ColumnType::boolean, ColumnType::boolean},
        [](const PGresult* r, int i) {
          ChargingStation s;
          s.id = read<ColumnType::int8>(r, i, 0);
          s.source = read<ColumnType::text>(r, i, 1);
          s.lat = read<ColumnType::float8>(r, i, 2);
          s.lon = read<ColumnType::float8>(r, i, 3);
          s.power_kw = read_optional<ColumnType::float4>(r, i, 4);
          s.operator_name = read_optional<ColumnType::text>(r, i, 5);
          s.network = read_optional<ColumnType::text>(r, i, 6);
          s.plug_types = read_optional<ColumnType::text>(r, i, 7);
          s.is_fast_ac = read<ColumnType::boolean>(r, i, 8);
          s.is_fast_dc = read<ColumnType::boolean>(r, i, 9);
          // A stored power that is zero, negative or not finite becomes unknown here.
          s.power_kw = known_power_kw(s);
          return s;
        });
  });
  // The statement lets NaN pass (PostgreSQL orders it above every number) and +Infinity too; both
  // are unknown powers now, which no minimum admits.
  if (min_power_kw) std::erase_if(stations, [](const ChargingStation& s) { return !s.power_kw.has_value(); });

  log.info("Loaded {} charging stations", stations.size());
  if (!stations.empty()) {
    // Counts the stations matching a predicate, for the summary below.
    const auto count = [&](auto predicate) { return std::count_if(stations.begin(), stations.end(), predicate); };
    // The fast flags come from the table as stored; the kW figures in the text are not checked
    // here.
    log.info("  {} fast_dc (>=50kW), {} fast_ac (>=19kW), {} with known power output",
             count([](const ChargingStation& s) { return s.is_fast_dc; }),
             count([](const ChargingStation& s) { return s.is_fast_ac; }),
             count([](const ChargingStation& s) { return s.power_kw.has_value(); }));
  }
  return stations;
}

}  // namespace voltaro_routing
