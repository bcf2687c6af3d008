#include "voltaro_routing/search/landmarks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/graph_test_support.h"
#include "voltaro_routing/checksum.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/geo.h"
#include "voltaro_routing/graph/graph_writer.h"
#include "voltaro_routing/profile/profile.h"
#include "voltaro_routing/search/router.h"
#include "search/router_costs.h"

namespace voltaro_routing {
namespace {

namespace lf = landmark_format;
using testing::LogCapture;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// A side × side grid of nodes 100 m apart: two-way roads of several classes, some one-way, some
// discouraged, end-only or closed, and posted limits here and there. Every edge is at least as long
// as the straight line between its ends.
GraphFileContent grid_graph(std::uint32_t side, std::uint32_t seed) {
  std::mt19937 rng(seed);
  GraphFileContent content;
  for (std::uint32_t r = 0; r < side; ++r) {
    for (std::uint32_t c = 0; c < side; ++c) {
      content.nodes.push_back({5000 + std::int64_t{r} * side + c, 47.0 + 0.0009 * r, 8.0 + 0.0013 * c});
    }
  }
  const auto add = [&](NodeIndex from, NodeIndex to, std::uint8_t road_class) {
    GraphWriterEdge e;
    e.from = from;
    e.to = to;
    const auto& a = content.nodes[from];
    const auto& b = content.nodes[to];
    e.length_m = static_cast<float>(haversine_m(static_cast<float>(a.lat), static_cast<float>(a.lon),
                                                static_cast<float>(b.lat), static_cast<float>(b.lon)) *
                                        (1.05 + 0.01 * (rng() % 40)) +
                                    1.0);
    e.road_class_code = road_class;
    e.max_speed_kmh = rng() % 5 == 0 ? 30 : 0;
    e.access = rng() % 8 == 0 ? static_cast<std::uint8_t>(2 + 2 * (rng() % 3)) : 0;
    content.edges.push_back(e);
  };
  for (std::uint32_t r = 0; r < side; ++r) {
    for (std::uint32_t c = 0; c < side; ++c) {
      const NodeIndex v = r * side + c;
      const std::uint8_t road_class = r % 4 == 0 ? 4 : (c % 3 == 0 ? 8 : 11);
      for (const NodeIndex w : {c + 1 < side ? v + 1 : v, r + 1 < side ? v + side : v}) {
        if (w == v) continue;
        const bool one_way = rng() % 6 == 0;
        add(v, w, road_class);
        if (!one_way) add(w, v, road_class);
      }
    }
  }
  return content;
}

MappedGraph write_graph(const std::string& path, const GraphFileContent& content) {
  write_graph_file(path, content, GraphWriteOptions{});
  return MappedGraph::open(path);
}

RoutingProfile profile(const char* name) { return RoutingProfile::by_name_with_config(name, EvConfig{}); }

// A landmark file of 4 landmarks beside a grid graph of side × side nodes, and its bytes.
struct LandmarkFixture {
  LandmarkFixture(std::uint32_t side, std::uint32_t seed)
      : graph(write_graph(dir.file("g.bin"), grid_graph(side, seed))),
        path(landmark_path_for(graph.path())),
        layout(lf::layout(4, 2, graph.node_count())) {
    write_landmark_file(graph, path, 4);
    good = read_bytes(path);
  }

  TempDir dir;
  MappedGraph graph;
  std::string path;
  lf::Layout layout;
  std::vector<std::uint8_t> good;
};

// Puts the checksum of the header back after a test changed a value in it, so that the value's
// own range check is what meets it.
void seal_header(std::vector<std::uint8_t>& bytes) {
  const lf::Layout layout = lf::layout(graph_format::load_u32(bytes.data() + lf::off_landmark_count),
                                       graph_format::load_u32(bytes.data() + lf::off_table_count),
                                       graph_format::load_u32(bytes.data() + lf::off_node_count));
  graph_format::store(bytes.data() + lf::off_header_checksum,
                      checksum64(bytes.data() + lf::header_checked_from, layout.descriptors_end - lf::header_checked_from));
}

// The cheapest costs from (forward) or to (backward) `landmark` over the edges of access 0 to 4,
// a plain Dijkstra over the graph's own adjacency; infinity where there is no path.
std::vector<double> costs_of(const MappedGraph& graph, const CarProfile& metric, NodeIndex landmark, bool backward) {
  const CarCostPolicy policy(metric);
  std::vector<double> costs(graph.node_count(), std::numeric_limits<double>::infinity());
  using Entry = std::pair<double, NodeIndex>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  costs[landmark] = 0.0;
  heap.push({0.0, landmark});
  while (!heap.empty()) {
    const auto [cost, node] = heap.top();
    heap.pop();
    if (cost > costs[node]) continue;
    const auto relax = [&](const EdgeView& edge, NodeIndex next) {
      if (edge.access > 4) return;
      const double reached = cost + policy.cost(edge);
      if (reached < costs[next]) heap.push({costs[next] = reached, next});
    };
    if (backward) {
      for (const InEdge& in : graph.in_edges(node)) relax(graph.edge(in.edge), in.source);
    } else {
      const EdgeRange range = graph.out_edges(node);
      for (EdgeIndex e = range.begin; e < range.end; ++e) relax(graph.edge(e), graph.edge(e).target);
    }
  }
  return costs;
}

// Every stored value is the cheapest cost from or to its landmark rounded down to the table's
// unit, the unit spreads the largest finite cost over the 16-bit range, and "no path" marks
// exactly the nodes without one (one-way streets and closed roads leave some).
TEST(LandmarkTables, HoldTheCheapestCostsFromAndToEachLandmark) {
  TempDir dir;
  const MappedGraph graph = write_graph(dir.file("g.bin"), grid_graph(12, 5));
  const std::string path = landmark_path_for(graph.path());
  write_landmark_file(graph, path, 4);
  const std::optional<LandmarkFile> file = LandmarkFile::open_for(graph, path);
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->landmark_count(), 4u);
  int unreachable = 0;
  for (const auto& [metric, metric_profile] : {std::pair{LandmarkMetric::time, CarProfile::car_fast()},
                                               std::pair{LandmarkMetric::length, CarProfile::car_short()}}) {
    const LandmarkTable& table = *file->table(metric);
    for (std::uint32_t k = 0; k < 4; ++k) {
      for (const bool backward : {false, true}) {
        SCOPED_TRACE(::testing::Message() << metric_profile.name() << ", landmark " << k << (backward ? " backward" : " forward"));
        const std::vector<double> costs = costs_of(graph, metric_profile, file->landmark(k), backward);
        const double unit = backward ? table.backward_unit(k) : table.forward_unit(k);
        double largest = 0.0;
        for (const double cost : costs) largest = std::isfinite(cost) ? std::max(largest, cost) : largest;
        EXPECT_DOUBLE_EQ(unit, largest / lf::max_value);
        for (NodeIndex v = 0; v < graph.node_count(); ++v) {
          const std::uint16_t value = backward ? table.backward_value(v, k) : table.forward_value(v, k);
          if (!std::isfinite(costs[v])) {
            EXPECT_EQ(value, lf::no_value) << v;
            ++unreachable;
            continue;
          }
          EXPECT_LE(value * unit, costs[v]) << v;
          EXPECT_GT((value + 1.0) * unit, costs[v] * (1.0 - 1e-12)) << v;
        }
      }
    }
  }
  EXPECT_GT(unreachable, 0);
}

// Damage anywhere in a landmark file never changes a route: each single flipped byte either
// fails opening or the search that reads it, or leaves the file unused with a log line, or
// changes nothing. A flipped stored value is always caught, as the queries read every block.
TEST(LandmarkIntegrity, EveryFlippedByteIsAnErrorAFallbackOrTheRouteWithoutTheFile) {
  const LandmarkFixture fixture(8, 3);
  const auto& [dir, graph, path, layout, good] = fixture;
  ASSERT_EQ(good.size(), layout.file_size);

  const RoutingProfile profiles[] = {profile("car-fast"), profile("car-short")};
  const std::pair<NodeIndex, NodeIndex> trips[] = {{0, 63}, {63, 0}, {7, 56}, {20, 45}};
  std::vector<RouteOutcome> plain;
  for (const RoutingProfile& p : profiles) {
    for (const auto& [from, to] : trips) plain.push_back(find_route(graph, p, {from, to, 1'000'000, {}}));
  }
  // The byte is changed in place: rewriting the file each time would cost far more.
  std::fstream file_bytes(path, std::ios::in | std::ios::out | std::ios::binary);
  const auto put = [&](std::size_t at, std::uint8_t value) {
    file_bytes.seekp(static_cast<std::streamoff>(at));
    file_bytes.put(static_cast<char>(value));
    file_bytes.flush();
  };
  LogCapture log("voltaro_routing::router");
  int errors = 0;
  int fallbacks = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    SCOPED_TRACE(::testing::Message() << "byte " << at);
    if (at > 0) put(at - 1, good[at - 1]);
    put(at, good[at] ^ 0x80);
    log.clear();
    try {
      const std::optional<LandmarkFile> file = LandmarkFile::open_for(graph, path);
      if (!file) {
        ++fallbacks;
        EXPECT_FALSE(log.messages(spdlog::level::info).empty());
        continue;
      }
      std::size_t i = 0;
      for (const RoutingProfile& p : profiles) {
        for (const auto& [from, to] : trips) {
          const RouteOutcome route = find_route(graph, p, {from, to, 1'000'000, {}}, &*file);
          ASSERT_EQ(route.has_value(), plain[i].has_value());
          if (route) {
            EXPECT_EQ(route.value().path, plain[i].value().path);
            EXPECT_EQ(route.value().total_cost, plain[i].value().total_cost);
          }
          ++i;
        }
      }
      const bool stored_value = at >= layout.values && at < layout.checksums &&
                                (at - layout.values) % layout.table_bytes < graph.node_count() * layout.row_bytes;
      EXPECT_FALSE(stored_value) << "a damaged value went unnoticed";
    } catch (const Error& error) {
      ++errors;
      EXPECT_EQ(std::string(error.what()).rfind("Corrupt landmark file " + path + ": ", 0), 0u) << error.what();
    }
  }
  EXPECT_GT(errors, static_cast<int>(good.size() / 2));
  EXPECT_GT(fallbacks, 0);  // the version field
}

// A damaged header or descriptor is an error at open: its checksum catches any change, and
// every count, index, speed and unit is range-checked on its own (checked here with the checksum
// put right again).
TEST(LandmarkIntegrity, DamagedHeaderIsAnError) {
  const LandmarkFixture fixture(10, 2);
  const auto& [dir, graph, path, layout, good] = fixture;
  using Bytes = std::vector<std::uint8_t>;
  const auto u32 = [](Bytes& b, std::uint64_t at, std::uint32_t value) { graph_format::store(b.data() + at, value); };
  const auto f64 = [](Bytes& b, std::uint64_t at, double value) { graph_format::store(b.data() + at, value); };
  const std::uint64_t time_desc = layout.descriptor(0, 4);
  const std::uint64_t length_desc = layout.descriptor(1, 4);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool seal;
    const char* message;
  };
  const Case cases[] = {
      {"too small for the header", [](Bytes& b) { b.resize(100); }, false, "100 bytes, too small for the header"},
      {"truncated", [](Bytes& b) { b.pop_back(); }, false, "bytes, expected"},
      {"magic", [](Bytes& b) { b[0] = 'X'; }, false, "invalid magic bytes"},
      {"a flipped descriptor byte", [&](Bytes& b) { b[time_desc + lf::desc_units + 3] ^= 1; }, false,
       "the header does not match its checksum"},
      {"no landmarks", [&](Bytes& b) { u32(b, lf::off_landmark_count, 0); }, true, "0 landmarks"},
      {"too many landmarks", [&](Bytes& b) { u32(b, lf::off_landmark_count, 33); }, true, "33 landmarks"},
      {"three tables", [&](Bytes& b) { u32(b, lf::off_table_count, 3); }, true, "3 tables"},
      {"other blocks", [&](Bytes& b) { u32(b, lf::off_block_nodes, 128); }, true, "blocks of 128 nodes"},
      {"graph time", [&](Bytes& b) { u32(b, lf::off_mtime_ns, 1'000'000'000); }, true, "invalid graph file time"},
      {"landmark beyond the nodes", [&](Bytes& b) { u32(b, layout.landmarks + 4, 100); }, true,
       "landmark 1 is node 100"},
      {"unknown metric", [&](Bytes& b) { u32(b, length_desc + lf::desc_metric, 7); }, true, "metric 7"},
      {"two time tables", [&](Bytes& b) { std::copy_n(b.begin() + time_desc, lf::desc_units, b.begin() + length_desc); },
       true, "two tables of one metric"},
      {"speed not a number", [&](Bytes& b) { graph_format::store(b.data() + time_desc + lf::desc_speeds, NAN); }, true,
       "road class slot 0"},
      {"speed in a length table", [&](Bytes& b) { graph_format::store(b.data() + length_desc + lf::desc_speeds, 50.0f); },
       true, "road class slot 0"},
      {"negative unit", [&](Bytes& b) { f64(b, time_desc + lf::desc_units, -1.0); }, true, "unit of landmark 0"},
      {"huge unit", [&](Bytes& b) { f64(b, length_desc + lf::desc_units + 8 * 5, 1e300); }, true,
       "unit of landmark 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    c.damage(bytes);
    if (c.seal) seal_header(bytes);
    write_bytes(path, bytes);
    try {
      LandmarkFile::open_for(graph, path);
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("Corrupt landmark file " + path + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

// Landmarks of another graph are never used, however close the graphs are: other counts, other
// sampled bytes, or an edit the sample misses in a graph file written again at the same path (a
// new import), and a file of an older format. A copy of the graph and its landmarks keeps them:
// the content is the same though the copy's time is not.
TEST(LandmarkIdentity, OnlyTheGraphTheFileWasBuiltForUsesIt) {
  TempDir dir;
  const GraphFileContent content = grid_graph(16, 1);
  const std::string graph_path = dir.file("g.bin");
  const std::string path = landmark_path_for(graph_path);
  std::optional<MappedGraph> graph = write_graph(graph_path, content);
  write_landmark_file(*graph, path, 4);
  const std::vector<std::uint8_t> original = read_bytes(graph_path);

  // The same graph with one posted limit changed where the fingerprint does not look.
  std::optional<GraphFileContent> edited;
  const std::uint64_t block = 64;
  const auto sampled = [&](std::uint64_t at) {
    if (at < 64) return true;
    for (std::uint64_t i = 0; i < 16; ++i) {
      const std::uint64_t start = (original.size() - block) / 15 * i;
      if (at >= start && at < start + block) return true;
    }
    return false;
  };
  for (std::size_t e = 0; e < content.edges.size() && !edited; ++e) {
    GraphFileContent candidate = content;
    candidate.edges[e].max_speed_kmh = 90;
    const std::vector<std::uint8_t> bytes = [&] {
      write_graph_file(dir.file("candidate.bin"), candidate, GraphWriteOptions{});
      return read_bytes(dir.file("candidate.bin"));
    }();
    bool differs_unseen = bytes.size() == original.size();
    bool differs = false;
    for (std::size_t i = 0; differs_unseen && i < bytes.size(); ++i) {
      if (bytes[i] == original[i]) continue;
      differs = true;
      differs_unseen = !sampled(i);
    }
    if (differs && differs_unseen) edited = candidate;
  }
  ASSERT_TRUE(edited.has_value());

  struct Case {
    const char* name;
    std::function<std::string()> prepare;  // returns the graph to open it for
    const char* log;                       // nullptr: the file is used
  };
  const Case cases[] = {
      {"its own graph", [&] { return graph_path; }, nullptr},
      {"a copy of both files", [&] {
         std::filesystem::copy_file(graph_path, dir.file("copy.bin"));
         std::filesystem::copy_file(path, landmark_path_for(dir.file("copy.bin")));
         return dir.file("copy.bin");
       },
       nullptr},
      {"fewer nodes", [&] {
         write_graph_file(dir.file("small.bin"), grid_graph(15, 1), GraphWriteOptions{});
         std::filesystem::copy_file(path, landmark_path_for(dir.file("small.bin")));
         return dir.file("small.bin");
       },
       "built for 256 nodes"},
      {"moved nodes", [&] {
         GraphFileContent moved = content;
         for (auto& node : moved.nodes) node.lat += 0.01;
         write_graph_file(dir.file("moved.bin"), moved, GraphWriteOptions{});
         std::filesystem::copy_file(path, landmark_path_for(dir.file("moved.bin")));
         return dir.file("moved.bin");
       },
       "size or sampled content differs"},
      {"imported again with an edit", [&] {
         write_graph_file(graph_path, *edited, GraphWriteOptions{});
         return graph_path;
       },
       "has changed since they were built"},
      {"an older format", [&] {
         std::vector<std::uint8_t> bytes = read_bytes(path);
         graph_format::store(bytes.data() + lf::off_version, std::uint32_t{1});
         write_bytes(landmark_path_for(dir.file("copy.bin")), bytes);
         return dir.file("copy.bin");
       },
       "has format version 1, this program reads version 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = c.prepare();
    graph.reset();
    graph = MappedGraph::open(target);
    LogCapture log("voltaro_routing::router");
    const std::optional<LandmarkFile> file = LandmarkFile::open_for(*graph, landmark_path_for(target));
    EXPECT_EQ(file.has_value(), c.log == nullptr);
    if (c.log == nullptr) continue;
    const std::vector<std::string> lines = log.messages(spdlog::level::info);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.log), std::string::npos) << lines[0];
  }
  EXPECT_FALSE(LandmarkFile::open_for(*graph, dir.file("none.landmarks")).has_value());
}

}  // namespace
}  // namespace voltaro_routing
