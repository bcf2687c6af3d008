/*
 * Renders an AnalysisResult in two forms: a text report built as one string, and a pretty-printed
 * JSON document streamed out in chunks through a callback. The text report reads the graph,
 * component, way and one-way statistics and the optional coordinate analysis, then derives its
 * issues and recommendations from the same figures. JsonStream tracks the nesting depth and
 * whether the current container is still empty, so callers pair every open with a close and call
 * key or element before each value. save_results_to_file streams the JSON into an atomic file
 * write and rewords the errors of that write.
 */
#include "voltaro_routing/analysis/analysis_report.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include <fmt/format.h>

#include "voltaro_routing/error.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/output/output_file.h"

namespace voltaro_routing::analysis {

namespace fmtn = voltaro_routing::format;

// ---------------------------------------------------------------------------------------------
// The report

namespace {

// A percentage with one decimal; a zero whole gives 0.0 instead of a division by zero: 3 of 8
// gives 37.5.
std::string pct(double part, double whole) { return fmtn::fixed(whole == 0.0 ? 0.0 : part / whole * 100.0, 1); }

// Converts integer counts to double; the call inside then resolves to the non-template overload,
// which is preferred on an exact match.
template <typename Part, typename Whole>
std::string pct(Part part, Whole whole) {
  return pct(static_cast<double>(part), static_cast<double>(whole));
}

void coordinate_lines(std::string& out, const AnalysisResult& r, const CoordinateAnalysis& c) {
  // An absent position prints "Not found", a position past the end of the list prints nothing, and
  // otherwise the component is named by its position in the size-sorted list.
  const auto component_line = [&](const char* which, const std::optional<std::uint64_t>& position) {
    if (!position) {
      out += fmt::format("  {} point component: Not found in any component\n", which);
    } else if (*position < r.components.list.size()) {
      out += fmt::format("  {} point component: Component {} ({} nodes)\n", which, *position,
                         fmtn::grouped(r.components.list[*position].size));
    }
  };
  out += "\nCoordinate Analysis:\n";
  out += fmt::format("  Start point nodes found: {}\n", c.start_node_count);
  out += fmt::format("  End point nodes found: {}\n", c.end_node_count);
  component_line("Start", c.start_component_id);
  component_line("End", c.end_component_id);
  out += c.same_component ? "  Start and end points are in the same component (route should be possible)\n"
                          : "  Start and end points are in DIFFERENT components (route NOT possible)\n";
}

void issue_lines(std::string& out, const AnalysisResult& r) {
  const std::uint64_t component_count = r.components.list.size();
  // Counts only when a coordinate analysis exists and says the points are apart.
  const bool points_apart = r.coordinate_analysis && !r.coordinate_analysis->same_component;
  const std::int64_t unconnected_ways = r.way_stats.ways_with_no_connections;
  out += "\nIssues Found:\n";
  // The length before the issue lines shows whether any were written; only when none were does the
  // "No major issues" line follow.
  const std::size_t before = out.size();
  // A single component is not reported as an issue.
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
  // The row count is the denominator for every node percentage below.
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
    // The list is sorted largest first, so front() is the largest component.
    out += fmt::format("  Largest component: {} nodes ({}%)\n", fmtn::grouped(components.front().size),
                       pct(components.front().size, n));
  }
  // Counts every component of fewer than 10 nodes, the largest included when it is that small.
  const auto small = std::count_if(components.begin(), components.end(), [](const Component& c) { return c.size < 10; });
  out += fmt::format("  Isolated components (< 10 nodes): {}\n", fmtn::grouped(static_cast<std::uint64_t>(small)));
  // The top five appear only when there are at least two components, numbered from 1 here.
  if (components.size() >= 2) {
    out += "\n  Top 5 largest components:\n";
    for (std::size_t i = 0; i < std::min<std::size_t>(components.size(), 5); ++i) {
      out += fmt::format("    Component {}: {} nodes ({}%)\n", i + 1, fmtn::grouped(components[i].size),
                         pct(components[i].size, n));
    }
  }

  const WayStatistics& w = r.way_stats;
  out += "\nWay Connectivity:\n";
  out += fmt::format("  Total ways/road segments: {}\n", fmtn::grouped(w.total_ways));
  out += fmt::format("  Average nodes per way: {}\n", fmtn::fixed(w.avg_nodes_per_way, 1));
  out += fmt::format("  Ways with no connections: {} ({}%)\n", fmtn::grouped(w.ways_with_no_connections),
                     pct(w.ways_with_no_connections, w.total_ways));

  const OneWayStatistics& o = r.oneway_stats;
  out += "\nOne-way Roads:\n";
  // The one-way shares use the sum of one-way and bidirectional edges as the whole, not
  // total_edges; the lines are left out when that sum is zero.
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

// ---------------------------------------------------------------------------------------------
// The JSON document

namespace {

// Writes the pretty-printed document into a buffer that is handed on whenever it passes a
// megabyte. Members are opened and closed explicitly, so the layout (one member or element per
// line, two blanks per level, "[]" and "{}" when empty) is spelled out here.
class JsonStream {
 public:
  explicit JsonStream(const std::function<void(std::string_view)>& write) : write_(write) {
    // Reserves headroom past the flush threshold, so the buffer does not need to grow before a
    // flush.
    buffer_.reserve(kFlushAt + 4096);
  }

  // `"key": ` on a new line, after a comma unless it is the first member.
  void key(std::string_view name) {
    next_item();
    fmt::format_to(std::back_inserter(buffer_), "\"{}\": ", name);
  }
  // The start of an array element.
  void element() { next_item(); }

  // Written straight after key's ": ", or after element's indent; first_ = true keeps the comma
  // off the container's first item.
  void open(char bracket) {
    buffer_.push_back(bracket);
    ++depth_;
    first_ = true;
  }
  // Depth drops before the newline, so the bracket lines up with its opener's line; an empty
  // container (first_ still true) closes on the same line as "[]" or "{}". first_ = false makes
  // the enclosing container's next item start with a comma.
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
    open('[');
    for (const std::int64_t v : values) {
      element();
      append_integer(v);
      if (buffer_.size() >= kFlushAt) flush();
    }
    close(']');
  }

  // An empty buffer is not handed on, so `write_` never gets an empty chunk. Flushes happen only
  // at closes and inside integers, so the caller must flush once at the end.
  void flush() {
    if (buffer_.empty()) return;
    write_(buffer_);
    buffer_.clear();
  }

 private:
  // The flush threshold is 1 MiB.
  static constexpr std::size_t kFlushAt = std::size_t{1} << 20;

  void next_item() {
    if (!first_) buffer_.push_back(',');
    first_ = false;
    new_line();
  }
  // Indents two blanks per nesting level.
  void new_line() {
    buffer_.push_back('\n');
    buffer_.append(2 * static_cast<std::size_t>(depth_), ' ');
  }
  template <typename T>
  void append_integer(T v) {
    // 24 chars hold any 64-bit integer, sign included: at most 20 digits, or 19 digits and a minus
    // sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    buffer_.append(digits, end);
  }

  // Held by reference, so the callback must outlive the stream.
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
  // JSON keys must be strings, so each degree is converted; entries follow the map's order.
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
    // The id is the discovery number, not the position in the sorted list.
    json.member("id", c.id);
    json.member("size", c.size);
    json.key("node_ids");
    // The component's ids go out as one integer array, which can flush in the middle.
    json.integers(components.node_ids_of(c));
    json.close('}');
  }
  json.close(']');
}

void write_statistics(JsonStream& json, const WayStatistics& w, const OneWayStatistics& o) {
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

// The key is always written; a missing analysis becomes null.
void write_coordinate_analysis(JsonStream& json, const std::optional<CoordinateAnalysis>& c) {
  json.key("coordinate_analysis");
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

// The final flush hands on the last part of the buffer, which is under a megabyte and so is not
// flushed by any close.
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
  // Gathers every chunk into a single string.
  write_analysis_json(result, [&out](std::string_view chunk) { out += chunk; });
  return out;
}

void save_results_to_file(const AnalysisResult& result, const std::string& path) {
  // The writer creates its temporary file before it asks for content, so an error before the
  // first piece means the file could not be created.
  bool created = false;
  try {
    // Set on the first call of the content callback, which the writer makes only once its
    // temporary file exists.
    write_file_atomically(path, [&](const ChunkWriter& write) {
      created = true;
      write_analysis_json(result, write);
    });
  } catch (const Error& e) {
    // These messages name the path already, so the writer's own "Failed to write {path}" gives
    // way to its cause (the system's error text); an error without cause is kept whole.
    std::vector<std::string> causes = e.causes().empty() ? std::vector<std::string>{e.message()} : e.causes();
    // The prefix tells creation failures apart from write failures, and the causes go along
    // unchanged.
    throw Error((created ? "Failed to write to file: " : "Failed to create output file: ") + path,
                    std::move(causes));
  }
}

}  // namespace voltaro_routing::analysis
