// Fuzzes opening a graph file and reading every node, edge, incoming entry and grid cell of it.
// A damaged file may be refused with voltaro_routing::Error; anything else (a crash, a read
// outside the mapping, undefined behaviour, a hang) is a finding.
//
// With PATHSMITH_FUZZ_WRITE_SEEDS=DIR set, the binary instead writes a seed corpus of writer
// output (every version, with and without restrictions and embedded sections) into DIR and exits.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "voltaro_routing/error.h"
#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/graph/graph_writer.h"
#include "voltaro_routing/log.h"
#include "voltaro_routing/graph/spatial.h"

namespace {

using namespace voltaro_routing;  // NOLINT: a fuzz driver, not a header

GraphFileContent seed_content(unsigned variant) {
  GraphFileContent content;
  const unsigned nodes = 3 + variant % 5;
  for (unsigned i = 0; i < nodes; ++i) {
    content.nodes.push_back({static_cast<std::int64_t>(100 + i), 47.0 + 0.002 * (i % 3), 8.0 + 0.003 * (i / 3)});
  }
  for (unsigned i = 0; i < nodes; ++i) {
    GraphWriterEdge forward;
    forward.from = i;
    forward.to = (i + 1) % nodes;
    forward.length_m = i == 1 ? 12000.0f : 40.0f + static_cast<float>(i);
    forward.road_class_code = static_cast<std::uint8_t>((i + variant) % 15);
    forward.country_code = static_cast<std::uint8_t>((i * 7 + variant) % 48);
    forward.access = static_cast<std::uint8_t>(i % 8);
    if (i % 2 == 0) {
      forward.ele_from_m = 400.0f;
      forward.ele_to_m = 410.0f + static_cast<float>(i);
    }
    forward.aux_a = i;
    content.edges.push_back(forward);
    if (i % 2 == 1) {
      GraphWriterEdge back = forward;
      std::swap(back.from, back.to);
      content.edges.push_back(back);
    }
  }
  content.restriction_pairs = {{0, 1}, {2, 1}};
  content.osm_triples = {{100, 101, 102}};
  return content;
}

void write_seeds(const std::string& dir) {
  int written = 0;
  for (std::uint32_t version = 1; version <= 7; ++version) {
    for (unsigned variant = 0; variant < 4; ++variant) {
      GraphWriteOptions options;
      options.version = version;
      options.write_restrictions = variant != 1;
      options.embed_reverse = variant != 2;
      options.embed_main_component = variant != 3;
      if (version >= 6 && variant == 0) options.tref = StringPoolContent{{1, 2}, "ab"};
      if (version == 7 && variant == 0) {
        options.tnam = StringPoolContent{{3}, "name"};
        options.tdst = StringPoolContent{{}, ""};
        options.tjxr = StringPoolContent{{4, 5}, "jx"};
      }
      const std::string path = dir + "/v" + std::to_string(version) + "-" + std::to_string(variant) + ".bin";
      write_graph_file(path, seed_content(variant + version), options);
      ++written;
    }
  }
  std::fprintf(stderr, "wrote %d seeds to %s\n", written, dir.c_str());
}

// The input goes into an in-memory file that open() maps through its /proc path, so each run
// costs no disk I/O.
int scratch_fd() {
  static const int fd = ::memfd_create("pathsmith-graph-fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

volatile std::uint64_t sink;  // keeps the reads from being optimised away

void touch_everything(const MappedGraph& graph) {
  std::uint64_t sum = 0;
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    const LatLon32 at = graph.node_coord(node);
    sum += static_cast<std::uint64_t>(at.lat != at.lon);
    sum += static_cast<std::uint64_t>(graph.osm_id(node));
    const EdgeRange out = graph.out_edges(node);
    for (EdgeIndex edge = out.begin; edge < out.end; ++edge) sum += graph.edge_target(edge);
    const EdgeRange in = graph.in_edge_positions(node);
    for (std::uint32_t p = in.begin; p < in.end; ++p) sum += graph.in_edge_at(p).edge;
    sum += graph.in_main_component(node) ? 1 : 0;
    sum += graph.incoming_edge_idx_from_source_osm(node, 101).value_or(0);
  }
  for (EdgeIndex edge = 0; edge < graph.edge_count(); ++edge) {
    const EdgeView view = graph.edge(edge);
    sum += view.target + static_cast<std::uint64_t>(view.length_m > 1.0f) + view.aux_a;
    sum += view.road_class() ? view.road_class()->size() : 0;
    sum += view.country() ? view.country()->size() : 0;
  }
  const GridInfo grid = graph.grid();
  const std::uint64_t cells = std::uint64_t{grid.rows} * grid.cols;
  for (std::uint64_t cell = 0; cell < cells; ++cell) {
    const EdgeRange range = graph.cell_range(static_cast<std::uint32_t>(cell));
    for (std::uint32_t p = range.begin; p < range.end; ++p) sum += graph.cell_node(p);
  }
  if (graph.node_count() > 0) {
    const LatLon32 at = graph.node_coord(0);
    sum += find_within(graph, NodePredicate::routable, at.lat, at.lon, 500.0).size();
    sum += find_nearest(graph, NodePredicate::routable_with_local_access, at.lat + 0.001, at.lon, 2000.0).has_value();
  }
  sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("PATHSMITH_FUZZ_WRITE_SEEDS")) {
    try {
      write_seeds(dir);
    } catch (const Error& e) {
      std::fprintf(stderr, "%s\n", error_report(e).c_str());
      std::exit(1);
    }
    std::exit(0);
  }
  log::logger("voltaro_routing::graph").set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = scratch_fd();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (::ftruncate(fd, 0) != 0) std::abort();
  if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  try {
    const MappedGraph graph = MappedGraph::open(path);
    touch_everything(graph);
  } catch (const Error&) {
    // A refused file is a correct answer.
  }
  return 0;
}
