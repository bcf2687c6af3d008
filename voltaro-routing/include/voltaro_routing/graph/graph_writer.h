#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/output/output_file.h"

// Writes graph files (format versions 1 to 7) that MappedGraph::open reads: the grid, the forward
// CSR and, on request, the embedded reverse adjacency, main component and string pools are all
// computed here from a plain list of nodes and edges. Tests build their fixtures with it and the
// importer writes real files with it.
namespace voltaro_routing {

struct GraphWriterNode {
  std::int64_t osm_id = 0;
  double lat = 0.0;  // degrees; stored as 32-bit float
  double lon = 0.0;
};

struct GraphWriterEdge {
  NodeIndex from = 0;  // index into GraphFileContent::nodes
  NodeIndex to = 0;
  // Metres. Stored as stored_length_at_least(length_m): whole decimetres rounded up, and beyond
  // 6553.4 m a 32-bit float in the long-length table. In version 1 the reader adds the climb
  // between the elevations to this length, so pass the horizontal length there.
  float length_m = 0.0f;
  std::uint8_t road_class_code = 255;  // < kRoadClassCount, or anything else for unknown
  std::uint8_t max_speed_kmh = 0;      // 0 = none posted
  bool toll = false;
  bool flag_bit1 = false;
  bool flag_bit2 = false;
  std::uint8_t access = 0;             // 0..7
  std::uint8_t country_code = 0;       // 1..kCountryCount, 0 = none
  // Elevations in metres (stored as unsigned decimetres, clamped to 0..6553.5); both or none.
  std::optional<float> ele_from_m;
  std::optional<float> ele_to_m;
  std::uint32_t aux_a = 0;                // version 6 and 7
  std::array<std::uint8_t, 8> aux_b{};    // version 7
  std::uint32_t aux_c = 0;                // version 7
  std::uint8_t aux_d = 0;                 // version 7
};

// The contents of an opaque string pool section (TREF, TNAM, TDST, TJXR).
struct StringPoolContent {
  std::vector<std::uint32_t> values;
  std::string blob;
};

struct GraphFileContent {
  std::vector<GraphWriterNode> nodes;
  // Any order: the writer groups the edges by source node with a stable sort, so edges of one
  // source keep their relative order and a list already grouped by source keeps its indices.
  std::vector<GraphWriterEdge> edges;
  // Edge indices refer to `edges` as given; the writer renumbers them along with the edges.
  std::vector<RestrictionPair> restriction_pairs;
  std::vector<OsmTriple> osm_triples;
};

// A graph handed to the writer record by record, so that a large graph is written without a
// second copy of its nodes and edges (a GraphFileContent is one such source). Each record may be
// asked for several times and must come out the same each time.
class GraphSource {
 public:
  virtual ~GraphSource() = default;
  virtual std::uint64_t node_count() const = 0;
  virtual std::uint64_t edge_count() const = 0;
  // Requires: node < node_count(), edge < edge_count().
  virtual GraphWriterNode node(NodeIndex node) const = 0;
  virtual GraphWriterEdge edge(EdgeIndex edge) const = 0;
  // Edge indices as edge() numbers them.
  virtual std::span<const RestrictionPair> restriction_pairs() const = 0;
  virtual std::span<const OsmTriple> osm_triples() const = 0;
};

struct GraphWriteOptions {
  std::uint32_t version = 7;  // 1..7
  // Grid cell edge length in degrees; 0 chooses one from the node density (about 8 nodes a cell).
  float cell_size_deg = 0.0f;
  // Versions 3+: write the turn-restriction payload. Without it the header offset is 0, which the
  // reader reports as an invalid offset and opens the graph unrestricted.
  bool write_restrictions = true;
  // Versions 4+: embed the reverse adjacency ("RCSR").
  bool embed_reverse = true;
  // Versions 5+, needs embed_reverse: embed the main component bitset ("MCCM"), computed exactly
  // as the reader computes it when a file lacks it.
  bool embed_main_component = true;
  // The component to embed: (N + 7) / 8 bytes, bit i of byte i / 8 set for node i. Absent: the
  // component the reader would compute at open (compute_main_component). The importer
  // passes the largest strongly connected component here.
  std::optional<std::vector<std::uint8_t>> main_component_bits;
  // Versions 6+ (TREF) and 7 (TNAM, TDST, TJXR), need the MCCM section: the pools to write.
  std::optional<StringPoolContent> tref;
  std::optional<StringPoolContent> tnam;
  std::optional<StringPoolContent> tdst;
  std::optional<StringPoolContent> tjxr;
  // Called now and then while encoding with the work done and the total (nodes, then edges, then
  // the reverse adjacency), so that a long write can show its progress. May be empty.
  std::function<void(std::uint64_t done, std::uint64_t total)> on_progress;
};

// The length the file stores for an edge of `length_m` metres, as the reader decodes it: the
// fewest whole decimetres that read back no shorter, or, beyond what 16 bits of decimetres hold,
// the smallest 32-bit float no shorter. Rounding up, never to the nearest, keeps a stored length
// at or above the distance it was measured as, so straight-line and landmark bounds stay lower
// bounds. 0 for a length that is not positive.
float stored_length_at_least(double length_m);

// Position of (x, y) on a Hilbert curve over a 2^16 × 2^16 grid. Writers that sort nodes by it
// (over their bounding box scaled to the grid) give the file locality: nodes close on the map sit
// close in the file, so a search touches few pages.
std::uint64_t hilbert_index(std::uint32_t x, std::uint32_t y);

// The scaling writers use before hilbert_index: the bounding box of all points, scaled by its
// larger side (so the map is not distorted) onto the curve's grid. Add every point first, then
// ask for indices.
class HilbertScale {
 public:
  void add(double lat, double lon);
  // Position on the curve of (lat, lon), which lies inside the points added.
  std::uint64_t index(double lat, double lon) const;

 private:
  double min_lat_ = 90.0;
  double max_lat_ = -90.0;
  double min_lon_ = 180.0;
  double max_lon_ = -180.0;
};

// The bytes of the graph file for `content`. Throws Error when the content cannot be written
// (version outside 1..7, an edge naming a node that does not exist, a restriction naming an edge
// that does not exist, more than 2^32 - 1 nodes or edges, main component bits of the wrong size).
std::vector<std::uint8_t> encode_graph_file(const GraphFileContent& content, const GraphWriteOptions& options);

// The bytes of the graph file for `source`, handed to `write` in order, in pieces of about a
// megabyte. Every check that can fail is made before the first piece. Memory beyond the source:
// about 20 bytes a node and 4 an edge (8 more when the edges are not grouped by source, and 8
// more to compute the main component when the options do not give it), plus about 8 MB.
void encode_graph_file(const GraphSource& source, const GraphWriteOptions& options, const ChunkWriter& write);

// Writes encode_graph_file(content, options) to `path` with write_file_atomically, which refuses a
// `path` that is one of `inputs` and throws Error("Failed to write {path}") with the cause attached.
void write_graph_file(const std::string& path, const GraphFileContent& content, const GraphWriteOptions& options,
                      std::span<const std::string> inputs = {});
// The same, streamed from `source` without holding the file in memory.
void write_graph_file(const std::string& path, const GraphSource& source, const GraphWriteOptions& options,
                      std::span<const std::string> inputs = {});

}  // namespace voltaro_routing
