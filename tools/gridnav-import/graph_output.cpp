#include "graph_output.h"

#include <cmath>

namespace gridnav_import {

voltaro_routing::GraphFileContent graph_content(const Network& network, std::uint32_t version) {
  voltaro_routing::GraphFileContent content;
  const std::uint32_t n = network.node_count();
  content.nodes.resize(n);
  for (std::uint32_t v = 0; v < n; ++v) {
    content.nodes[v] = {network.osm_id[v], network.lat[v], network.lon[v]};
  }
  std::vector<std::uint8_t> country_codes(network.country_names.size());
  for (std::size_t i = 0; i < country_codes.size(); ++i) country_codes[i] = country_code(network.country_names[i]);

  content.edges.resize(network.edge_count());
  for (std::uint32_t i = 0; i < network.edge_count(); ++i) {
    const NetworkEdge& e = network.edges[i];
    const WayInput& way = network.ways[e.way];
    voltaro_routing::GraphWriterEdge& out = content.edges[i];
    out.from = e.source;
    out.to = e.target;
    out.length_m = e.length_m;
    out.road_class_code = way.road_class;
    out.max_speed_kmh = way.max_speed_kmh;
    out.toll = way.toll;
    out.access = way.access;
    out.country_code = country_codes[network.country[e.source]];
    const float ele_from = network.elevation_m[e.source];
    const float ele_to = network.elevation_m[e.target];
    if (!std::isnan(ele_from) && !std::isnan(ele_to)) {
      out.ele_from_m = ele_from;
      out.ele_to_m = ele_to;
      if (version >= 2) {
        const double climb = double(ele_to) - ele_from;
        out.length_m = static_cast<float>(std::sqrt(double(e.length_m) * e.length_m + climb * climb));
      }
    }
  }
  content.restriction_pairs = network.restriction_pairs;
  content.osm_triples = network.osm_triples;
  return content;
}

void write_graph(const std::string& path, const Network& network, std::uint32_t version, const std::string& input,
                 Progress& progress) {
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
  voltaro_routing::write_graph_file(path, graph_content(network, version), options, {&input, 1});
}

}  // namespace gridnav_import
