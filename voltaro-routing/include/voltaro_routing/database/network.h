#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "voltaro_routing/database/database.h"
#include "voltaro_routing/edge_data.h"

// The road network as the route and the analysis work on it: decoded straight from the rows into
// flat arrays, with every node id translated once into a dense index.
namespace voltaro_routing {

// Node id → dense index: open addressing with linear probing in one flat array, each id beside
// its index so that a lookup touches one cache line.
class IdIndex {
 public:
  explicit IdIndex(std::size_t expected_ids = 0);

  // The index of `id`, giving it `next` when it has none yet.
  std::uint32_t insert(std::int64_t id, std::uint32_t next);
  std::optional<std::uint32_t> find(std::int64_t id) const;

 private:
  struct Slot {
    std::int64_t id = 0;
    std::uint32_t index = free;
  };
  static constexpr std::uint32_t free = 0xFFFFFFFF;

  std::size_t slot_of(std::int64_t id) const;
  void grow();

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// The texts of one column that repeat over many rows (road classes, surfaces, countries), each
// stored once: a row holds its text's code, 0 standing for NULL.
class TextCodes {
 public:
  static constexpr std::uint16_t null_code = 0;

  // The code of `text`, given to it on its first appearance. Throws Error beyond 65,535 texts.
  std::uint16_t code_of(std::string_view text);
  // The text of a code; none for null_code.
  std::optional<std::string_view> text(std::uint16_t code) const {
    if (code == null_code) return std::nullopt;
    return texts_[code - 1];
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  std::vector<std::string> texts_;  // code - 1 → text
  std::unordered_map<std::string, std::uint16_t, Hash, std::equal_to<>> codes_;
  std::uint16_t last_code_ = null_code;  // rows come in runs of the same text
};

// One routing_edges row. Optional columns carry a flag; texts are codes of the network's
// TextCodes.
struct EdgeRow {
  enum Flag : std::uint8_t {
    has_way_id = 1,
    has_speed_limit = 2,
    is_toll = 4,
    has_from_elevation = 8,
    has_to_elevation = 16,
  };

  std::int64_t from_node = 0;
  std::int64_t to_node = 0;
  std::int64_t way_id = 0;
  float distance_m = 0.0f;
  float from_elevation_m = 0.0f;
  float to_elevation_m = 0.0f;
  std::int16_t speed_limit_kmh = 0;
  std::uint16_t highway_type = TextCodes::null_code;
  std::uint16_t surface = TextCodes::null_code;
  std::uint16_t country_code = TextCodes::null_code;
  std::uint8_t flags = 0;

  bool has(Flag flag) const { return (flags & flag) != 0; }
};

// The two ends of an edge as dense indices.
struct EdgeEnds {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

struct NetworkRows {
  std::vector<NodeRow> nodes;  // ascending id
  std::vector<EdgeRow> edges;  // in the database's order
  TextCodes highway_types;
  TextCodes surfaces;
  TextCodes country_codes;

  // Every id, numbered densely: the node rows' ids in row order first (a repeated id keeps its
  // first number), then the edge ends that are not among the rows, in edge order.
  IdIndex index;
  std::vector<std::int64_t> ids;         // dense index → id
  std::vector<std::uint32_t> row_index;  // node row → dense index
  std::uint32_t row_id_count = 0;        // dense indices below it belong to node rows
  std::vector<EdgeEnds> ends;            // per edge

  // The full record of edge `e`.
  EdgeData edge_data(std::size_t e) const;
  // Numbers every node row and edge end (run once, after loading).
  void number_ids();
};

// The statement texts of the two network loaders, with or without a rectangle.
std::string nodes_statement(const std::optional<BoundingBox>& bbox);
std::string edges_statement(const std::optional<BoundingBox>& bbox);

// The nodes that start or end at least one edge (inside `bbox`, border included), by ascending
// id. Throws Error "Failed to query nodes" with the database error as cause.
std::vector<NodeRow> load_nodes(PgConnection& conn, const std::optional<BoundingBox>& bbox);

// The directed edges (with both end nodes inside `bbox`), in the database's order. Throws Error
// "Failed to query routing edges" with the database error as cause.
std::vector<EdgeData> load_edges(PgConnection& conn, const std::optional<BoundingBox>& bbox);

// The nodes and the edges inside `bbox` (everything without one), loaded side by side: the edge
// statement on `conn`, the node statement on a second connection opened while the edges are being
// read (on `conn` after the edges when none can be opened). Logs like load_nodes and load_edges.
// Throws their errors, the nodes' first. With `row_by_row`, the edges are decoded as they arrive
// and never held all at once by the client library.
NetworkRows load_network(PgConnection& conn, const std::optional<BoundingBox>& bbox, bool row_by_row);

// Whether routing_edges holds no row at all: tells an empty database from an empty rectangle.
// Throws Error "Failed to query routing edges" with the database error as cause.
bool network_is_empty(PgConnection& conn);

}  // namespace voltaro_routing
