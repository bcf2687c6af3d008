#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "voltaro_routing/graph/graph_writer.h"
#include "voltaro_routing/output/output_file.h"

#include "network.h"
#include "progress.h"

// The graph file written from a `Network`: a thin adapter onto the library's graph writer, which
// owns the byte layout, the grid and the embedded reverse adjacency; the main component it embeds
// is the network's largest strongly connected component.
namespace gridnav_import {

// `network` as the writer reads it in format `version` (1..7), record by record, so that the
// network is written without a copy. Version 1 stores horizontal lengths (its reader adds the
// climb); later versions store the length including the climb.
class NetworkGraphSource final : public voltaro_routing::GraphSource {
 public:
  NetworkGraphSource(const Network& network, std::uint32_t version);
  std::uint64_t node_count() const override { return network_.node_count(); }
  std::uint64_t edge_count() const override { return network_.edge_count(); }
  voltaro_routing::GraphWriterNode node(voltaro_routing::NodeIndex v) const override;
  voltaro_routing::GraphWriterEdge edge(voltaro_routing::EdgeIndex i) const override;
  std::span<const voltaro_routing::RestrictionPair> restriction_pairs() const override {
    return network_.restriction_pairs;
  }
  std::span<const voltaro_routing::OsmTriple> osm_triples() const override { return network_.osm_triples; }

 private:
  // The source of edge i; remembers the last one, as the writer asks for the edges in order.
  std::uint32_t source_of(voltaro_routing::EdgeIndex i) const;

  const Network& network_;
  std::uint32_t version_;
  mutable std::uint32_t source_ = 0;
  std::vector<std::uint8_t> country_codes_;  // by index into Network::country_names
};

// The graph file written in full under a temporary name, put in place by `file.commit()`.
struct StagedGraph {
  voltaro_routing::StagedFile file;
  std::uint64_t bytes = 0;
  std::uint64_t digest = 0;  // checksum64 of the file, computed while it was written
};

// Writes the graph file beside `path` without putting it in place yet, showing the encoding's
// progress on `progress` (in a phase the caller opened); refuses a `path` that is the
// OpenStreetMap `input` itself.
StagedGraph stage_graph(const std::string& path, const Network& network, std::uint32_t version,
                        const std::string& input, Progress& progress);

}  // namespace gridnav_import
