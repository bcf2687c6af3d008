#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "voltaro_routing/database/database.h"

// Public charging stations: the record, the plug-type filter and the database loader.
namespace voltaro_routing {

struct ChargingStation {
  std::int64_t id = 0;
  std::string source;  // data source the station was imported from
  double lat = 0.0;
  double lon = 0.0;
  std::optional<float> power_kw;  // maximum charging power; absent when unknown
  std::optional<std::string> operator_name;  // the `operator` column
  std::optional<std::string> network;
  std::optional<std::string> plug_types;  // comma-separated plug names, e.g. "type2,ccs"
  bool is_fast_ac = false;
  bool is_fast_dc = false;

  bool operator==(const ChargingStation&) const = default;
};

// The station's power when it is a positive finite number; nullopt when power_kw is absent, zero,
// negative, infinite or NaN: all of these count as unknown.
std::optional<float> known_power_kw(const ChargingStation& station);

// True when one of the station's plug names equals one of `vehicle_plugs`, both compared trimmed
// of white space and with ASCII letters in lower case ("CCS" matches " ccs ", not "ccs2").
// A station without plug data has no compatible plug.
bool station_has_compatible_plug(const ChargingStation& station, std::span<const std::string> vehicle_plugs);

// The stations with a compatible plug, in their order, filtered in place. An empty
// `vehicle_plugs` keeps every station and logs nothing.
std::vector<ChargingStation> filter_by_plug_types(std::vector<ChargingStation> stations,
                                                  std::span<const std::string> vehicle_plugs);

// The statement of load_charging_stations.
std::string charging_stations_statement(const std::optional<BoundingBox>& bbox,
                                        const std::optional<float>& min_power_kw);

// The stations intersecting `bbox` with at least `min_power_kw` (either limit optional), by
// ascending id. A power that is not a positive finite number is loaded as unknown (absent), and a
// station of unknown power never passes `min_power_kw`. Throws Error "Failed to query charging stations" with the database error as cause.
std::vector<ChargingStation> load_charging_stations(PgConnection& conn, const std::optional<BoundingBox>& bbox,
                                                    const std::optional<float>& min_power_kw);

}  // namespace voltaro_routing
