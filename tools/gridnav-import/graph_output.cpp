#include "graph_output.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "voltaro_routing/checksum.h"

namespace gridnav_import {

NetworkGraphSource::NetworkGraphSource(const Network& network, std::uint32_t version)
    : network_(network), version_(version), country_codes_(network.country_names.size()) {
  for (std::size_t i = 0; i < country_codes_.size(); ++i) country_codes_[i] = country_code(network.country_names[i]);
}

voltaro_routing::GraphWriterNode NetworkGraphSource::node(voltaro_routing::NodeIndex v) const {
  const LatLon p = network_.position(v);
  return {network_.osm_id[v], p.lat, p.lon};
}

std::uint32_t NetworkGraphSource::source_of(voltaro_routing::EdgeIndex i) const {
  const std::vector<std::uint32_t>& first_out = network_.first_out;
  if (i < first_out[source_]) {
    source_ = network_.edge_source(i);  // a new pass over the edges
  } else {
    while (i >= first_out[source_ + 1]) ++source_;  // ends: i < edge_count() = first_out[N]
  }
  return source_;
}

voltaro_routing::GraphWriterEdge NetworkGraphSource::edge(voltaro_routing::EdgeIndex i) const {
  const NetworkEdge& e = network_.edges[i];
  const std::uint32_t source = source_of(i);
  const WayInput& way = network_.ways[e.way];
  voltaro_routing::GraphWriterEdge out;
  out.from = source;
  out.to = e.target;
  // The router's distance bound measures between the stored 32-bit coordinates, which may lie a
  // little farther apart than the coordinates the length was measured on.
  const auto stored = [](double degrees) { return static_cast<double>(static_cast<float>(degrees)); };
  const LatLon a = network_.position(source);
  const LatLon b = network_.position(e.target);
  const double stored_distance = haversine_m(stored(a.lat), stored(a.lon), stored(b.lat), stored(b.lon));
  const double horizontal = std::max<double>(network_.edge_length_m(source, i), stored_distance);
  out.length_m = voltaro_routing::stored_length_at_least(horizontal);
  out.road_class_code = way.road_class;
  out.max_speed_kmh = way.max_speed_kmh;
  out.toll = way.toll;
  out.access = way.access;
  out.country_code = country_codes_[network_.country[source]];
  const float ele_from = network_.elevation_at(source);
  const float ele_to = network_.elevation_at(e.target);
  if (!std::isnan(ele_from) && !std::isnan(ele_to)) {
    out.ele_from_m = ele_from;
    out.ele_to_m = ele_to;
    if (version_ >= 2) {
      const double climb = double(ele_to) - ele_from;
      out.length_m = voltaro_routing::stored_length_at_least(std::sqrt(horizontal * horizontal + climb * climb));
    }
  }
  return out;
}

StagedGraph stage_graph(const std::string& path, const Network& network, std::uint32_t version,
                        const std::string& input, Progress& progress) {
  voltaro_routing::GraphWriteOptions options;
  options.version = version;
  // The file's main component is the one the import summary reports.
  options.main_component_bits = network.main_component.bits;
  // The string pools carry nothing the router reads; versions 6 and 7 get them present but empty
  // so that every section of those versions is in the file.
  if (version >= 6) options.tref = voltaro_routing::StringPoolContent{};
  if (version >= 7) {
    options.tnam = voltaro_routing::StringPoolContent{};
    options.tdst = voltaro_routing::StringPoolContent{};
    options.tjxr = voltaro_routing::StringPoolContent{};
  }
  options.on_progress = [&progress](std::uint64_t done, std::uint64_t total) {
    progress.set_total(total);
    progress.update(done);
  };
  voltaro_routing::Checksum64 digest;
  std::uint64_t bytes = 0;
  const NetworkGraphSource source(network, version);
  voltaro_routing::StagedFile file(
      path,
      [&](const voltaro_routing::ChunkWriter& write) {
        voltaro_routing::encode_graph_file(source, options, [&](std::string_view chunk) {
          digest.add(chunk);
          bytes += chunk.size();
          write(chunk);
        });
      },
      {&input, 1});
  return {std::move(file), bytes, digest.value()};
}

}  // namespace gridnav_import
