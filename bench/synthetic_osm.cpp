// Writes the synthetic road network of bench_search (bench/synthetic_graph.h) as an OpenStreetMap
// file, so that gridnav-import and other importers read the same input, and prints fixed trips
// over it (name and start/end coordinates, one per line) for the whole-process comparisons.
//
//   synthetic_osm --side N --output FILE.osm.pbf [--seed S] [--trips FILE]
//
// Every grid position becomes a node with the generator's id and position. Consecutive links of
// one grid line with the same attributes become one way, tagged with the line's road class,
// `maxspeed`, `toll`, `oneway` and `access` as gridnav-import reads them (discouraged links:
// access=delivery, end-only: access=private, closed: access=no). Every way says `oneway=yes` or
// `oneway=no`: the generator's motorways run both ways, which importers do not assume for a
// motorway without the tag. (Not two one-way carriageways over the same nodes: an importer may
// merge duplicate segments into one.) What the OSM file cannot carry: the edge
// lengths (importers measure the straight line between the nodes, the generator adds 2–17 % of
// detour) and the country (the file has no boundaries).
#include "synthetic_graph.h"

#include <osmium/builder/attr.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/xml_output.hpp>
#include <osmium/io/writer.hpp>
#include <osmium/memory/buffer.hpp>
#include <osmium/osm/box.hpp>
#include <osmium/osm/location.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "voltaro_routing/geo.h"
#include "voltaro_routing/graph/road_class.h"

namespace {

namespace vr = voltaro_routing;
using pathsmith_bench::SyntheticGraphOptions;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "synthetic_osm: %s\n", message.c_str());
  std::exit(1);
}

// What a way carries; consecutive links of a grid line with equal attributes share one way.
struct LinkTags {
  std::uint8_t road_class = 255;
  std::uint8_t max_speed_kmh = 0;
  bool toll = false;
  std::uint8_t access = 0;
  bool forward = false;   // passable from the lower to the higher grid position
  bool backward = false;  // passable from the higher to the lower

  bool operator==(const LinkTags&) const = default;
};

// The generated network in row-major order: node i is grid position i, and the out-edges of a
// node are stored together (grouped by source, as the generator adds them).
class SyntheticGrid {
 public:
  explicit SyntheticGrid(SyntheticGraphOptions options) : side_(options.side) {
    options.node_order = pathsmith_bench::NodeOrder::row_major;
    options.turn_restrictions = false;
    content_ = pathsmith_bench::make_synthetic_road_network(options);
    first_edge_.assign(content_.nodes.size() + 1, 0);
    for (const vr::GraphWriterEdge& e : content_.edges) ++first_edge_[e.from + 1];
    for (std::size_t v = 0; v < content_.nodes.size(); ++v) first_edge_[v + 1] += first_edge_[v];
  }

  std::uint32_t side() const { return side_; }
  const std::vector<vr::GraphWriterNode>& nodes() const { return content_.nodes; }

  // Attributes of the link between neighbouring grid positions low < high.
  LinkTags link(std::uint64_t low, std::uint64_t high) const {
    const vr::GraphWriterEdge* forward = edge(low, high);
    const vr::GraphWriterEdge* backward = edge(high, low);
    const vr::GraphWriterEdge* any = forward != nullptr ? forward : backward;
    if (any == nullptr) fail("a grid link has no edge in either direction");
    return {any->road_class_code, any->max_speed_kmh, any->toll, any->access, forward != nullptr, backward != nullptr};
  }

 private:
  const vr::GraphWriterEdge* edge(std::uint64_t from, std::uint64_t to) const {
    for (std::uint32_t e = first_edge_[from]; e < first_edge_[from + 1]; ++e) {
      if (content_.edges[e].to == to) return &content_.edges[e];
    }
    return nullptr;
  }

  std::uint32_t side_;
  vr::GraphFileContent content_;
  std::vector<std::uint32_t> first_edge_;
};

const char* access_value(std::uint8_t access) {
  if (access == 0) return nullptr;
  if (access <= 3) return "delivery";  // discouraged
  if (access == 4) return "private";   // only at the ends of a route
  return "no";                         // closed
}

class OsmWriter {
 public:
  OsmWriter(const std::string& path, const osmium::Box& box) : writer_(path, make_header(box), osmium::io::overwrite::allow) {}

  void node(const vr::GraphWriterNode& n) {
    using namespace osmium::builder::attr;
    osmium::builder::add_node(buffer_, _id(n.osm_id), _version(1), _location(osmium::Location{n.lon, n.lat}));
    flush_if_full();
  }

  // One way over `refs` in travel order; one-way when `one_way`.
  void way(const std::vector<osmium::object_id_type>& refs, const LinkTags& tags, bool one_way) {
    using namespace osmium::builder::attr;
    std::vector<std::pair<std::string, std::string>> kv;
    kv.emplace_back("highway", std::string(vr::road_class_name(tags.road_class).value_or("road")));
    if (tags.max_speed_kmh != 0) kv.emplace_back("maxspeed", std::to_string(tags.max_speed_kmh));
    if (tags.toll) kv.emplace_back("toll", "yes");
    if (const char* access = access_value(tags.access)) kv.emplace_back("access", access);
    kv.emplace_back("oneway", one_way ? "yes" : "no");
    osmium::builder::add_way(buffer_, _id(++last_way_id_), _version(1), _nodes(refs), _tags(kv));
    flush_if_full();
  }

  std::int64_t way_count() const { return last_way_id_; }

  void close() {
    writer_(std::move(buffer_));
    writer_.close();
  }

 private:
  static osmium::io::Header make_header(const osmium::Box& box) {
    osmium::io::Header header;
    header.set("generator", "pathsmith synthetic_osm");
    header.add_box(box);
    return header;
  }

  void flush_if_full() {
    if (buffer_.committed() < flush_bytes) return;
    writer_(std::move(buffer_));
    buffer_ = osmium::memory::Buffer{initial_bytes, osmium::memory::Buffer::auto_grow::yes};
  }

  static constexpr std::size_t initial_bytes = 1 << 22;
  static constexpr std::size_t flush_bytes = 1 << 21;
  osmium::io::Writer writer_;
  osmium::memory::Buffer buffer_{initial_bytes, osmium::memory::Buffer::auto_grow::yes};
  std::int64_t last_way_id_ = 0;
};

// Writes the ways of one grid line, `count` positions from `first` in steps of `stride`.
void write_line(const SyntheticGrid& grid, OsmWriter& out, std::uint64_t first, std::uint64_t stride,
                std::uint32_t count) {
  const auto id = [&](std::uint32_t k) { return grid.nodes()[first + k * stride].osm_id; };
  std::uint32_t run_start = 0;
  LinkTags run = grid.link(first, first + stride);
  const auto emit = [&](std::uint32_t end) {  // the run's links join positions run_start..end
    std::vector<osmium::object_id_type> refs;
    for (std::uint32_t k = run_start; k <= end; ++k) refs.push_back(id(k));
    const std::vector<osmium::object_id_type> reversed(refs.rbegin(), refs.rend());
    if (run.forward && run.backward) {
      out.way(refs, run, false);
    } else {
      out.way(run.forward ? refs : reversed, run, true);
    }
  };
  for (std::uint32_t k = 1; k + 1 < count; ++k) {
    const LinkTags next = grid.link(first + k * stride, first + (k + 1) * stride);
    if (next == run) continue;
    emit(k);
    run_start = k;
    run = next;
  }
  emit(count - 1);
}

struct Trip {
  std::string name;
  double start_lat, start_lon, end_lat, end_lon;
};

// Grid positions in degrees before the jitter, as the generator places them.
double row_lat(double row) { return 47.0 + row * 0.0009; }
double column_lon(double column) { return 8.0 + column * 0.0013; }

// Fixed trips: the 10 and 50 km trips lie inside the smallest grid they are made for (side 1000),
// so both sizes have them at the same places; the corner trip spans the whole grid.
std::vector<Trip> trips(std::uint32_t side) {
  const auto trip = [](std::string name, double r1, double c1, double r2, double c2) {
    return Trip{std::move(name), row_lat(r1), column_lon(c1), row_lat(r2), column_lon(c2)};
  };
  std::vector<Trip> list = {
      trip("10km-a", 111, 77, 111, 177),   // along a row, as bench/calculate_fast.sh
      trip("10km-b", 400, 400, 460, 480),  // diagonal
      trip("50km-a", 100, 100, 400, 500),
      trip("50km-b", 800, 150, 500, 550),
  };
  if (side < 1000) list.clear();
  const double last = side - 1;
  list.push_back(trip("corner", 0, 0, last, last));
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  SyntheticGraphOptions options;
  std::string output;
  std::string trips_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--side") == 0) {
      options.side = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      options.seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--output") == 0) {
      output = argv[i + 1];
    } else if (std::strcmp(argv[i], "--trips") == 0) {
      trips_path = argv[i + 1];
    } else {
      fail(std::string("unknown option ") + argv[i]);
    }
  }
  if (output.empty() || options.side < 2 || argc % 2 == 0) {
    fail("usage: synthetic_osm --side N --output FILE.osm.pbf|FILE.osm [--seed S] [--trips FILE]");
  }

  const SyntheticGrid grid(options);
  const std::uint32_t side = grid.side();
  osmium::Box box;
  for (const vr::GraphWriterNode& n : grid.nodes()) box.extend(osmium::Location{n.lon, n.lat});
  OsmWriter out(output, box);
  for (const vr::GraphWriterNode& n : grid.nodes()) out.node(n);  // ids ascend with the grid position
  for (std::uint32_t r = 0; r < side; ++r) write_line(grid, out, std::uint64_t{r} * side, 1, side);
  for (std::uint32_t c = 0; c < side; ++c) write_line(grid, out, c, side, side);
  out.close();
  std::fprintf(stderr, "synthetic_osm: %s: %zu nodes, %lld ways\n", output.c_str(), grid.nodes().size(),
               static_cast<long long>(out.way_count()));

  std::ofstream trips_file;
  if (!trips_path.empty()) trips_file.open(trips_path);
  for (const Trip& t : trips(side)) {
    char line[200];
    std::snprintf(line, sizeof line, "%s %.6f %.6f %.6f %.6f %.1f\n", t.name.c_str(), t.start_lat, t.start_lon, t.end_lat,
                  t.end_lon, vr::haversine_m(t.start_lat, t.start_lon, t.end_lat, t.end_lon) / 1000.0);
    std::cout << line;
    if (trips_file) trips_file << line;
  }
  if (!trips_path.empty() && !trips_file) fail("cannot write " + trips_path);
  return 0;
}
