/*
 * Turns node rows and edges into a compact undirected graph and derives degree statistics,
 * connected components and the check of the start and end points from it. It renders the results
 * as a text report and as streamed JSON. NodeIndex maps each node id once to a dense 32-bit index,
 * the graph keeps its neighbours in compressed form as offsets plus one flat array, and every
 * later pass works on those indices. Components come from breadth-first searches that share one
 * order array, then are sorted by size; positions in that sorted list are what the point check and
 * the report refer to. JsonStream tracks nesting and comma state and hands its buffer on in pieces
 * of about a megabyte.
 */
#include "analysis.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "voltaro_routing/database/address.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/output/output_file.h"

namespace pathsmith {

namespace vr = voltaro_routing;
namespace fmtn = voltaro_routing::format;

namespace {

// The largest uint32 marks a free slot in NodeIndex and an unvisited node or a node in no
// component in the component arrays, so no real index may reach it.
constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

// A well-mixing hash (splitmix64 finaliser): OSM ids are dense runs, which linear probing with
// the identity hash would pile up.
std::uint64_t mix(std::int64_t id) {
  // The signed id is reinterpreted as unsigned, so negative ids are hashed like any other bit
  // pattern.
  auto x = static_cast<std::uint64_t>(id);
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// Refuses a count of kEmpty (4294967295) or more, because that index would be read as a free slot
// or an unvisited node.
std::uint32_t checked_index(std::size_t count) {
  if (count >= kEmpty) throw vr::Error("The network has too many nodes for the analysis");
  return static_cast<std::uint32_t>(count);
}

}  // namespace

NodeIndex::NodeIndex(std::size_t expected_ids) {
  // The capacity is a power of two so that slot_of can mask instead of taking a remainder. For
  // example, 100 expected ids give max(16, 200) = 200, which rounds up to 256.
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, expected_ids * 2));
  // A slot counts as free by its value, not its key, so id 0 can be stored even though every key
  // starts at 0.
  keys_.assign(capacity, 0);
  values_.assign(capacity, kEmpty);
}

std::size_t NodeIndex::slot_of(std::int64_t id) const {
  const std::size_t mask = keys_.size() - 1;
  // Linear probing stops at the slot holding id or at the first free slot, which is where id would
  // go. Because the table is kept at most half full, a free slot always ends the loop.
  std::size_t slot = mix(id) & mask;
  while (values_[slot] != kEmpty && keys_[slot] != id) slot = (slot + 1) & mask;
  return slot;
}

std::uint32_t NodeIndex::insert(std::int64_t id, std::uint32_t next) {
  std::size_t slot = slot_of(id);
  // For an id already present, its stored index is returned and next is ignored. Callers detect a
  // new id by comparing the result with next.
  if (values_[slot] != kEmpty) return values_[slot];
  // Keep the table at most half full so that probe runs stay short.
  if ((size_ + 1) * 2 > keys_.size()) {
    grow();
    // grow rehashes every entry into a table twice the size, so the slot found before is stale.
    // For example, with 16 slots the ninth insert finds (8 + 1) × 2 = 18 > 16 and grows the table
    // to 32.
    slot = slot_of(id);
  }
  keys_[slot] = id;
  values_[slot] = next;
  ++size_;
  return next;
}

std::optional<std::uint32_t> NodeIndex::find(std::int64_t id) const {
  const std::size_t slot = slot_of(id);
  // Slots are never emptied, so reaching a free slot proves the id is absent.
  if (values_[slot] == kEmpty) return std::nullopt;
  return values_[slot];
}

void NodeIndex::grow() {
  // The old arrays are moved out, and each occupied slot is reinserted under the new mask; size_
  // does not change.
  std::vector<std::int64_t> keys = std::move(keys_);
  std::vector<std::uint32_t> values = std::move(values_);
  keys_.assign(keys.size() * 2, 0);
  values_.assign(keys.size() * 2, kEmpty);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (values[i] == kEmpty) continue;
    const std::size_t slot = slot_of(keys[i]);
    keys_[slot] = keys[i];
    values_[slot] = values[i];
  }
}

AnalysisGraph build_analysis_graph(std::span<const vr::NodeRow> nodes, std::span<const vr::EdgeData> edges) {
  // The hash table is sized for the node rows, and edge_count is simply the number of edges passed
  // in.
  AnalysisGraph g{NodeIndex(nodes.size()), {}, {}, {}, {}, edges.size()};
  // A new id receives the next dense index, g.ids.size(), so equality with that value means insert
  // added it, and appending keeps ids[index] == id. A repeated id gets back its earlier index and
  // appends nothing.
  const auto index_of = [&g](std::int64_t id) {
    const std::uint32_t index = g.index.insert(id, checked_index(g.ids.size()));
    if (index == g.ids.size()) g.ids.push_back(id);
    return index;
  };
  g.ids.reserve(nodes.size());
  g.row_index.reserve(nodes.size());
  // row_index has one entry per row, duplicates included, so its length is the row count rather
  // than the distinct id count.
  for (const vr::NodeRow& row : nodes) g.row_index.push_back(index_of(row.id));

  // Compressed adjacency in two passes: count the ends per node, then fill in edge order, which
  // keeps every neighbour list in the order the edges came.
  std::vector<std::uint32_t> from(edges.size());
  std::vector<std::uint32_t> to(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) {
    // Edge ends not among the rows receive fresh indices here, after all row ids, in edge order.
    from[e] = index_of(edges[e].from_node);
    to[e] = index_of(edges[e].to_node);
  }
  // offsets[i + 1] first counts the edge ends at node i; the prefix sum then turns it into the end
  // of i's slice. With edges (0,1) and (1,2), the counts [0,1,2,1] become [0,1,3,4], so node 1's
  // neighbours fill slots 1 and 2.
  g.offsets.assign(g.ids.size() + 1, 0);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    // A self-loop adds both of its ends to the same node, giving that node a degree of 2 and
    // itself as a neighbour twice.
    ++g.offsets[from[e] + 1];
    ++g.offsets[to[e] + 1];
  }
  std::partial_sum(g.offsets.begin(), g.offsets.end(), g.offsets.begin());
  g.neighbours.resize(2 * edges.size());
  // This is one write cursor per node, starting at its offset; after the loop each cursor has
  // reached offsets[i + 1].
  std::vector<std::uint64_t> fill(g.offsets.begin(), g.offsets.end() - 1);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    g.neighbours[fill[from[e]]++] = to[e];
    g.neighbours[fill[to[e]]++] = from[e];
  }
  return g;
}

GraphStatistics calculate_graph_statistics(const AnalysisGraph& graph) {
  GraphStatistics s;
  // The node total counts rows, while the degree loop below counts distinct ids.
  s.total_nodes = graph.row_index.size();
  s.total_edges = graph.edge_count;
  // Each edge contributes two ends, so 10 rows and 12 edges give an average of 2.4.
  s.avg_node_degree =
      s.total_nodes == 0 ? 0.0 : 2.0 * static_cast<double>(s.total_edges) / static_cast<double>(s.total_nodes);

  // Ids at edge ends count once each; node rows without an edge count once per row.
  std::vector<std::uint64_t> ids_by_degree(1, 0);
  // The dense histogram is indexed by degree and grows on demand to the highest degree plus one.
  // Degree 0 is skipped here and filled in from the rows below.
  for (std::uint32_t node = 0; node < graph.ids.size(); ++node) {
    const std::uint64_t degree = graph.degree(node);
    if (degree == 0) continue;
    if (degree >= ids_by_degree.size()) ids_by_degree.resize(degree + 1, 0);
    ++ids_by_degree[degree];
    if (degree == 1) ++s.dead_ends;
    // A degree above 4 means five or more edge ends.
    if (degree > 4) ++s.highly_connected_nodes;
  }
  // Isolated nodes are counted per row, so an id with no edge that appears in three rows counts
  // three times.
  for (const std::uint32_t node : graph.row_index) {
    if (graph.degree(node) == 0) ++s.isolated_nodes;
  }
  ids_by_degree[0] = s.isolated_nodes;
  for (std::uint64_t degree = 0; degree < ids_by_degree.size(); ++degree) {
    // Only degrees that occur become map entries, and the map keeps them in ascending order.
    if (ids_by_degree[degree] != 0) s.degree_distribution.emplace(degree, ids_by_degree[degree]);
  }
  return s;
}

Components find_connected_components(const AnalysisGraph& graph) {
  Components result;
  // The queue of each search is its component's visiting order, so one array of dense indices
  // serves as every queue and, translated to ids, as every node list.
  std::vector<std::uint32_t> order;
  order.reserve(graph.ids.size());
  // Each entry is kEmpty until its node is visited, then holds the discovery number of the node's
  // component.
  std::vector<std::uint32_t> discovery_of_node(graph.ids.size(), kEmpty);
  // Searches start only from row nodes, in row order; a root already reached by an earlier search,
  // including a repeated row, is skipped.
  for (const std::uint32_t root : graph.row_index) {
    if (discovery_of_node[root] != kEmpty) continue;
    const auto discovery = static_cast<std::uint32_t>(result.list.size());
    const std::size_t first = order.size();
    discovery_of_node[root] = discovery;
    order.push_back(root);
    // head walks only this search's part of order. Each push extends the bound, so the loop ends
    // once no unvisited neighbour remains.
    for (std::size_t head = first; head < order.size(); ++head) {
      const std::uint32_t node = order[head];
      for (std::uint64_t i = graph.offsets[node]; i < graph.offsets[node + 1]; ++i) {
        const std::uint32_t next = graph.neighbours[i];
        if (discovery_of_node[next] != kEmpty) continue;
        discovery_of_node[next] = discovery;
        order.push_back(next);
      }
    }
    // The component's size is the number of nodes this search added, and first is their offset in
    // order, which is also their offset in node_ids.
    result.list.push_back(Component{discovery, order.size() - first, first});
  }

  result.node_ids.resize(order.size());
  // node_ids stays in discovery order, so sorting list afterwards leaves every first/size slice
  // valid.
  std::transform(order.begin(), order.end(), result.node_ids.begin(),
                 [&graph](std::uint32_t node) { return graph.ids[node]; });

  // Component::id keeps its discovery number, while its index in list becomes its sorted position.
  std::stable_sort(result.list.begin(), result.list.end(),
                   [](const Component& a, const Component& b) { return a.size > b.size; });
  // This inverts the sort: if discovery 2 is the largest component, position_of_discovery[2]
  // becomes 0.
  std::vector<std::uint32_t> position_of_discovery(result.list.size());
  for (std::size_t position = 0; position < result.list.size(); ++position) {
    position_of_discovery[result.list[position].id] = static_cast<std::uint32_t>(position);
  }
  // Ids reachable from no node row stay outside every component.
  result.position_of_node.resize(graph.ids.size());
  for (std::size_t node = 0; node < graph.ids.size(); ++node) {
    const std::uint32_t discovery = discovery_of_node[node];
    result.position_of_node[node] = discovery == kEmpty ? kEmpty : position_of_discovery[discovery];
  }
  return result;
}

namespace {

// The position of the largest component among `nodes`, if any of them is in one.
std::optional<std::uint64_t> largest_component_of(const AnalysisGraph& graph, const Components& components,
                                                  std::span<const vr::NodeRow> nodes,
                                                  std::vector<std::uint32_t>& positions) {
  // positions is cleared and returned to the caller, which uses it afterwards for the
  // shared-component test.
  positions.clear();
  for (const vr::NodeRow& n : nodes) {
    const std::optional<std::uint32_t> node = graph.index.find(n.id);
    // Nearby nodes missing from the graph, or in no component, are skipped.
    if (!node || components.position_of_node[*node] == kEmpty) continue;
    positions.push_back(components.position_of_node[*node]);
  }
  if (positions.empty()) return std::nullopt;
  // Sorted largest first, so the largest component has the smallest position.
  return *std::min_element(positions.begin(), positions.end());
}

}  // namespace

CoordinateAnalysis analyze_coordinate_nodes(const AnalysisGraph& graph, const Components& components,
                                            std::span<const vr::NodeRow> start_nodes,
                                            std::span<const vr::NodeRow> end_nodes) {
  CoordinateAnalysis a;
  a.start_node_count = start_nodes.size();
  a.end_node_count = end_nodes.size();
  std::vector<std::uint32_t> start_positions;
  std::vector<std::uint32_t> end_positions;
  a.start_component_id = largest_component_of(graph, components, start_nodes, start_positions);
  a.end_component_id = largest_component_of(graph, components, end_nodes, end_positions);
  // Only the start positions are sorted, because binary search needs only them sorted.
  std::sort(start_positions.begin(), start_positions.end());
  // This is true when any end node shares a component with any start node, not only the largest
  // ones; an empty list on either side gives false. For example, start positions {0, 3} and end
  // positions {3} give start 0, end 3 and same_component true.
  a.same_component = std::any_of(end_positions.begin(), end_positions.end(), [&](std::uint32_t p) {
    return std::binary_search(start_positions.begin(), start_positions.end(), p);
  });
  return a;
}

CoordinateAnalysis analyze_coordinates(vr::PgConnection& conn, const AnalysisGraph& graph,
                                       const Components& components, double start_lat, double start_lon,
                                       double end_lat, double end_lon, const std::optional<vr::BoundingBox>& bbox) {
  // Both points are searched with the same radius, inside the same optional rectangle.
  constexpr double kSearchRadiusM = 30.0;
  const std::vector<vr::NodeRow> start_nodes =
      vr::find_routable_nodes_near(conn, start_lat, start_lon, kSearchRadiusM, bbox);
  const std::vector<vr::NodeRow> end_nodes = vr::find_routable_nodes_near(conn, end_lat, end_lon, kSearchRadiusM, bbox);
  return analyze_coordinate_nodes(graph, components, start_nodes, end_nodes);
}

// ---------------------------------------------------------------------------------------------
// The report

namespace {

// A whole of zero gives 0.0 instead of a division, and the result keeps one decimal, so 1 of 3
// gives "33.3".
std::string pct(double part, double whole) { return fmtn::fixed(whole == 0.0 ? 0.0 : part / whole * 100.0, 1); }

// Any pair of counts, signed or unsigned, is converted to double and passed to the overload above.
template <typename Part, typename Whole>
std::string pct(Part part, Whole whole) {
  return pct(static_cast<double>(part), static_cast<double>(whole));
}

void coordinate_lines(std::string& out, const AnalysisResult& r, const CoordinateAnalysis& c) {
  const auto component_line = [&](const char* which, const std::optional<std::uint64_t>& position) {
    if (!position) {
      out += fmt::format("  {} point component: Not found in any component\n", which);
    } else if (*position < r.components.list.size()) {
      // The printed component number is the sorted position, which counts from 0.
      out += fmt::format("  {} point component: Component {} ({} nodes)\n", which, *position,
                         fmtn::grouped(r.components.list[*position].size));
    }
  };
  out += "\nCoordinate Analysis:\n";
  out += fmt::format("  Start point nodes found: {}\n", c.start_node_count);
  out += fmt::format("  End point nodes found: {}\n", c.end_node_count);
  component_line("Start", c.start_component_id);
  component_line("End", c.end_component_id);
  // The verdict rests on same_component alone, so when no node is found near a point it reports
  // different components.
  out += c.same_component ? "  Start and end points are in the same component (route should be possible)\n"
                          : "  Start and end points are in DIFFERENT components (route NOT possible)\n";
}

void issue_lines(std::string& out, const AnalysisResult& r) {
  const std::uint64_t component_count = r.components.list.size();
  // This holds only when the coordinate check ran and found the points apart.
  const bool points_apart = r.coordinate_analysis && !r.coordinate_analysis->same_component;
  const std::int64_t unconnected_ways = r.way_stats.ways_with_no_connections;
  out += "\nIssues Found:\n";
  // Recording the length lets the code append the placeholder line when no issue line was added.
  const std::size_t before = out.size();
  if (component_count >= 2) out += fmt::format("  Graph has {} disconnected components\n", component_count);
  if (r.graph_stats.isolated_nodes > 0) {
    out += fmt::format("  {} isolated nodes (degree 0)\n", fmtn::grouped(r.graph_stats.isolated_nodes));
  }
  if (unconnected_ways > 0) {
    out += fmt::format("  {} ways are not connected to other ways ({}%)\n", fmtn::grouped(unconnected_ways),
                       pct(unconnected_ways, r.way_stats.total_ways));
  }
  if (points_apart) out += "  Start and end points are in different components - route calculation will fail\n";
  if (out.size() == before) out += "  No major issues detected\n";

  out += "\nRecommendations:\n";
  if (component_count >= 2) {
    out += "  - Check for missing road segments that should connect components\n";
    out += "  - Verify OSM data completeness in the area\n";
  }
  if (unconnected_ways > 0) {
    out += "  - Review ways with no connections - they may be isolated or need additional segments\n";
  }
  if (points_apart) {
    out += "  - Start and end points are disconnected - try different coordinates or check data coverage\n";
  }
}

}  // namespace

std::string analysis_report(const AnalysisResult& r) {
  const GraphStatistics& g = r.graph_stats;
  const std::vector<Component>& components = r.components.list;
  // The node percentages in the first section use the row count as their whole.
  const std::uint64_t n = g.total_nodes;
  std::string out = "\n=== Graph Analysis Results ===\n\n";
  out += "Graph Statistics:\n";
  out += fmt::format("  Total nodes: {}\n", fmtn::grouped(n));
  out += fmt::format("  Total edges: {}\n", fmtn::grouped(g.total_edges));
  out += fmt::format("  Average node degree: {}\n", fmtn::fixed(g.avg_node_degree, 2));
  out += fmt::format("  Isolated nodes (degree 0): {} ({}%)\n", fmtn::grouped(g.isolated_nodes), pct(g.isolated_nodes, n));
  out += fmt::format("  Dead ends (degree 1): {} ({}%)\n", fmtn::grouped(g.dead_ends), pct(g.dead_ends, n));
  out += fmt::format("  Highly connected nodes (degree > 4): {} ({}%)\n", fmtn::grouped(g.highly_connected_nodes),
                     pct(g.highly_connected_nodes, n));

  out += "\nConnected Components:\n";
  out += fmt::format("  Total components: {}\n", fmtn::grouped(std::uint64_t{components.size()}));
  if (!components.empty()) {
    out += fmt::format("  Largest component: {} nodes ({}%)\n", fmtn::grouped(components.front().size),
                       pct(components.front().size, n));
  }
  // The count covers every component under 10 nodes, including the largest one if it is that
  // small.
  const auto small = std::count_if(components.begin(), components.end(), [](const Component& c) { return c.size < 10; });
  out += fmt::format("  Isolated components (< 10 nodes): {}\n", fmtn::grouped(static_cast<std::uint64_t>(small)));
  // The top list appears only with two or more components, is numbered from 1 and stops at 5.
  if (components.size() >= 2) {
    out += "\n  Top 5 largest components:\n";
    for (std::size_t i = 0; i < std::min<std::size_t>(components.size(), 5); ++i) {
      out += fmt::format("    Component {}: {} nodes ({}%)\n", i + 1, fmtn::grouped(components[i].size),
                         pct(components[i].size, n));
    }
  }

  const vr::WayStatistics& w = r.way_stats;
  out += "\nWay Connectivity:\n";
  out += fmt::format("  Total ways/road segments: {}\n", fmtn::grouped(w.total_ways));
  out += fmt::format("  Average nodes per way: {}\n", fmtn::fixed(w.avg_nodes_per_way, 1));
  out += fmt::format("  Ways with no connections: {} ({}%)\n", fmtn::grouped(w.ways_with_no_connections),
                     pct(w.ways_with_no_connections, w.total_ways));

  const vr::OneWayStatistics& o = r.oneway_stats;
  out += "\nOne-way Roads:\n";
  // The one-way split uses the sum of its two counts as its whole, not o.total_edges; when that
  // sum is 0, the section prints only its heading.
  const std::int64_t directed = o.oneway_edges + o.bidirectional_edges;
  if (directed > 0) {
    out += fmt::format("  One-way edges: {} ({}%)\n", fmtn::grouped(o.oneway_edges), pct(o.oneway_edges, directed));
    out += fmt::format("  Bidirectional edges: {} ({}%)\n", fmtn::grouped(o.bidirectional_edges),
                       pct(o.bidirectional_edges, directed));
  }

  out += "\nIntersections:\n";
  out += fmt::format("  Nodes shared by multiple ways: {}\n", fmtn::grouped(r.intersection_count));
  if (r.coordinate_analysis) coordinate_lines(out, r, *r.coordinate_analysis);
  issue_lines(out, r);
  return out;
}

void display_results(const AnalysisResult& result) {
  const std::string report = analysis_report(result);
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// The JSON document

namespace {

// Writes the pretty-printed document into a buffer that is handed on whenever it passes a
// megabyte. Members are opened and closed explicitly, so the layout (one member or element per
// line, two blanks per level, "[]" and "{}" when empty) is spelled out here.
class JsonStream {
 public:
  // The buffer is reserved past the flush threshold, because flushing is checked only after a
  // close or an integer. write_ is kept by reference, so the callable must outlive the stream.
  explicit JsonStream(const std::function<void(std::string_view)>& write) : write_(write) {
    buffer_.reserve(kFlushAt + 4096);
  }

  // `"key": ` on a new line, after a comma unless it is the first member.
  void key(std::string_view name) {
    next_item();
    fmt::format_to(std::back_inserter(buffer_), "\"{}\": ", name);
  }
  // The start of an array element.
  void element() { next_item(); }

  // Opening resets first_ so that the first member inside gets no comma.
  void open(char bracket) {
    buffer_.push_back(bracket);
    ++depth_;
    first_ = true;
  }
  // An empty container closes right after its opening bracket, giving "[]" or "{}"; otherwise the
  // closing bracket goes on a new line at the outer indent. Setting first_ to false makes the next
  // sibling take a comma.
  void close(char bracket) {
    --depth_;
    if (!first_) new_line();
    buffer_.push_back(bracket);
    first_ = false;
    if (buffer_.size() >= kFlushAt) flush();
  }

  void value(std::int64_t v) { append_integer(v); }
  void value(std::uint64_t v) { append_integer(v); }
  void value(double v) { buffer_ += fmtn::json_number(v); }
  void value(bool v) { buffer_ += v ? "true" : "false"; }
  void null() { buffer_ += "null"; }
  template <typename T>
  void value(const std::optional<T>& v) {
    // An empty optional is written as null.
    v ? value(*v) : null();
  }

  template <typename T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

  // A long array of integers without a flush check per element.
  void integers(std::span<const std::int64_t> values) {
    // A size check follows every id, so a component with millions of nodes is handed on in pieces
    // instead of growing the buffer whole.
    open('[');
    for (const std::int64_t v : values) {
      element();
      append_integer(v);
      if (buffer_.size() >= kFlushAt) flush();
    }
    close(']');
  }

  void flush() {
    // An empty buffer is never handed to write_.
    if (buffer_.empty()) return;
    write_(buffer_);
    buffer_.clear();
  }

 private:
  // The threshold is 1,048,576 bytes.
  static constexpr std::size_t kFlushAt = std::size_t{1} << 20;

  void next_item() {
    // A comma comes before every item except the first in its container, and each item starts on
    // its own indented line.
    if (!first_) buffer_.push_back(',');
    first_ = false;
    new_line();
  }
  void new_line() {
    buffer_.push_back('\n');
    buffer_.append(2 * static_cast<std::size_t>(depth_), ' ');
  }
  template <typename T>
  void append_integer(T v) {
    // 24 characters hold any 64-bit integer with its sign, which needs at most 20.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    buffer_.append(digits, end);
  }

  const std::function<void(std::string_view)>& write_;
  std::string buffer_;
  int depth_ = 0;
  bool first_ = true;
};

void write_graph_stats(JsonStream& json, const GraphStatistics& g) {
  json.key("graph_stats");
  json.open('{');
  json.member("total_nodes", g.total_nodes);
  json.member("total_edges", g.total_edges);
  json.member("avg_node_degree", g.avg_node_degree);
  json.member("isolated_nodes", g.isolated_nodes);
  json.member("dead_ends", g.dead_ends);
  json.member("highly_connected_nodes", g.highly_connected_nodes);
  json.key("degree_distribution");
  json.open('{');
  // Degrees become member names because JSON names are strings; they come out in ascending order.
  for (const auto& [degree, count] : g.degree_distribution) json.member(std::to_string(degree), count);
  json.close('}');
  json.close('}');
}

void write_components(JsonStream& json, const Components& components) {
  json.key("components");
  json.open('[');
  for (const Component& c : components.list) {
    json.element();
    json.open('{');
    json.member("id", c.id);
    json.member("size", c.size);
    json.key("node_ids");
    // Each component lists its slice of node ids, in visiting order.
    json.integers(components.node_ids_of(c));
    json.close('}');
  }
  json.close(']');
}

void write_statistics(JsonStream& json, const vr::WayStatistics& w, const vr::OneWayStatistics& o) {
  json.key("way_stats");
  json.open('{');
  json.member("total_ways", w.total_ways);
  json.member("total_road_segments", w.total_road_segments);
  json.member("avg_nodes_per_way", w.avg_nodes_per_way);
  json.member("ways_with_no_connections", w.ways_with_no_connections);
  json.close('}');
  json.key("oneway_stats");
  json.open('{');
  json.member("oneway_edges", o.oneway_edges);
  json.member("bidirectional_edges", o.bidirectional_edges);
  json.member("total_edges", o.total_edges);
  json.close('}');
}

void write_coordinate_analysis(JsonStream& json, const std::optional<CoordinateAnalysis>& c) {
  json.key("coordinate_analysis");
  // The key is always present, with null when the check did not run.
  if (!c) {
    json.null();
    return;
  }
  json.open('{');
  json.member("start_component_id", c->start_component_id);
  json.member("end_component_id", c->end_component_id);
  json.member("same_component", c->same_component);
  json.member("start_node_count", c->start_node_count);
  json.member("end_node_count", c->end_node_count);
  json.close('}');
}

}  // namespace

// Members follow a fixed order, and the final flush hands on whatever remains under a megabyte.
void write_analysis_json(const AnalysisResult& result, const std::function<void(std::string_view)>& write) {
  JsonStream json(write);
  json.open('{');
  write_graph_stats(json, result.graph_stats);
  write_components(json, result.components);
  write_statistics(json, result.way_stats, result.oneway_stats);
  json.member("intersection_count", result.intersection_count);
  write_coordinate_analysis(json, result.coordinate_analysis);
  json.close('}');
  json.flush();
}

std::string analysis_json(const AnalysisResult& result) {
  std::string out;
  write_analysis_json(result, [&out](std::string_view chunk) { out += chunk; });
  return out;
}

void save_results_to_file(const AnalysisResult& result, const std::string& path) {
  // The writer creates its temporary file before it asks for content, so an error before the
  // first piece means the file could not be created.
  bool created = false;
  try {
    vr::write_file_atomically(path, [&](const vr::ChunkWriter& write) {
      // This is set on the first call of the content callback, so it separates failures before
      // content from failures during writing.
      created = true;
      write_analysis_json(result, write);
    });
  } catch (const vr::Error& e) {
    // These messages name the path already, so the writer's own "Failed to write {path}" gives
    // way to its cause (the system's error text); an error without cause is kept whole.
    std::vector<std::string> causes = e.causes().empty() ? std::vector<std::string>{e.message()} : e.causes();
    // The prefix follows created; an error before the first callback, for example, gives "Failed
    // to create output file: " followed by the path.
    throw vr::Error((created ? "Failed to write to file: " : "Failed to create output file: ") + path,
                    std::move(causes));
  }
}

}  // namespace pathsmith
