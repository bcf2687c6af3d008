/*
 * Reads an OpenStreetMap file in two passes over the same file. The first pass reads only
 * relations: RestrictionCollector turns car turn restrictions into RestrictionInput records and
 * skip counters in RoadInput, while a multipolygon manager remembers administrative boundary
 * relations. The second pass reads nodes and ways: the location handler attaches node locations to
 * each way's node references before FeatureCollector turns roads, charging stations and address
 * points into OsmData, and the manager's area handler assembles boundaries into the country index.
 * The boundary manager has to see the relations before the second pass, so the pass order is
 * fixed.
 */
#include "osm_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <malloc.h>

#include <fmt/format.h>
#include <osmium/area/assembler.hpp>
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/osm.hpp>
#include <osmium/tags/tags_filter.hpp>
#include <osmium/visitor.hpp>

#include <voltaro_routing/error.h>

#include "tags.h"

namespace gridnav_import {
namespace {

using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
using LocationHandler = osmium::handler::NodeLocationsForWays<Index>;

// Maps an absent tag (a null pointer from the tag list) to an empty string, so every AddressInput
// text field is set either way.
std::string tag_or_empty(const osmium::TagList& tags, const char* key) {
  const char* v = tags[key];
  return v == nullptr ? std::string() : std::string(v);
}

// Only the exact values "yes", "true" and "1" count; an absent tag, "no" or any other value is
// false.
bool is_yes(const char* value) {
  return value != nullptr && (std::strcmp(value, "yes") == 0 || std::strcmp(value, "true") == 0 || std::strcmp(value, "1") == 0);
}

// Pass 1: turn restrictions.
class RestrictionCollector : public osmium::handler::Handler {
 public:
  explicit RestrictionCollector(RoadInput& roads) : roads_(roads) {}

  void relation(const osmium::Relation& rel) {
    const auto& tags = rel.tags();
    if (!tags.has_tag("type", "restriction")) return;
    // A car-specific kind takes precedence, so a relation tagged both restriction:motorcar and
    // restriction uses the car value.
    const char* kind = tags["restriction:motorcar"];
    if (kind == nullptr) kind = tags["restriction"];
    if (kind == nullptr) return;  // a restriction for other vehicles only (restriction:hgv, …)
    // A substring match, so an except value such as "psv;motorcar" also drops the relation, and it
    // is not counted as broken.
    if (const char* except = tags["except"]; except != nullptr && std::strstr(except, "motorcar") != nullptr) return;
    const std::string_view k(kind);
    RestrictionInput r;
    r.relation_id = rel.id();
    // "no_left_turn" gives only = false and "only_straight_on" gives only = true; any other kind
    // is counted as broken.
    if (k.starts_with("no_")) {
      r.only = false;
    } else if (k.starts_with("only_")) {
      r.only = true;
    } else {
      ++roads_.restrictions_broken;
      return;
    }
    // r.via_node keeps the last via node seen, but more than one via node is rejected below.
    int via_nodes = 0;
    bool via_way = false;
    for (const auto& m : rel.members()) {
      const std::string_view role(m.role());
      if (role == "from" && m.type() == osmium::item_type::way) r.from_ways.push_back(m.ref());
      if (role == "to" && m.type() == osmium::item_type::way) r.to_ways.push_back(m.ref());
      if (role == "via") {
        if (m.type() == osmium::item_type::node) {
          r.via_node = m.ref();
          ++via_nodes;
        } else {
          via_way = true;
        }
      }
    }
    // Checked before the broken case, so a relation with a via way and no from member counts only
    // as via way.
    if (via_way) {
      ++roads_.restrictions_via_way;
      return;
    }
    // An only_* restriction needs exactly one to way, because resolve_restrictions forbids every
    // exit from the via node that is not on a to way.
    if (via_nodes != 1 || r.from_ways.empty() || r.to_ways.empty() || (r.only && r.to_ways.size() != 1)) {
      ++roads_.restrictions_broken;
      return;
    }
    roads_.restrictions.push_back(std::move(r));
  }

 private:
  RoadInput& roads_;
};

// Pass 2: roads, stations and address points (node locations come from the location handler).
class FeatureCollector : public osmium::handler::Handler {
 public:
  explicit FeatureCollector(OsmData& data) : data_(data) {}

  // Untagged nodes and nodes without a valid location are skipped. One tagged node can yield both
  // a station and an address point.
  void node(const osmium::Node& node) {
    const auto& tags = node.tags();
    if (tags.empty() || !node.location().valid()) return;
    const double lat = node.location().lat();
    const double lon = node.location().lon();
    if (tags.has_tag("amenity", "charging_station")) add_station(tags, station_id('n', node.id()), lat, lon);
    add_address(tags, node.id(), 'n', lat, lon);
  }

  // A highway way tagged area=yes is not a road, and a highway value for which road_class_code
  // gives no class is dropped. The address check runs separately, so one way can become both a
  // road and an address point.
  void way(const osmium::Way& way) {
    const auto& tags = way.tags();
    const char* highway = tags["highway"];
    if (highway != nullptr && !tags.has_tag("area", "yes")) {
      if (const auto cls = road_class_code(highway)) add_road(way, *cls, highway);
    }
    if (tags.has_key("amenity") || tags.has_key("shop") || tags.has_key("tourism") || tags.has_key("addr:housenumber") ||
        tags.has_key("addr:street")) {
      if (const auto c = centroid(way)) {
        if (tags.has_tag("amenity", "charging_station")) add_station(tags, station_id('w', way.id()), c->lat, c->lon);
        add_address(tags, way.id(), 'w', c->lat, c->lon);
      }
    }
  }

 private:
  // Appends the way's node ids and locations to the shared parallel arrays and records the way's
  // range in them. A node with no location (errors are ignored for nodes outside the extract) gets
  // an absent WayNodeLocation, which keeps the two arrays parallel. y() and x() are libosmium's
  // fixed-point latitude and longitude in units of 10^-7 degrees.
  void add_road(const osmium::Way& way, std::uint8_t cls, const char* highway) {
    const auto& tags = way.tags();
    RoadInput& roads = data_.roads;
    WayInput w;
    w.id = way.id();
    w.road_class = cls;
    if (const char* ms = tags["maxspeed"]) w.max_speed_kmh = parse_maxspeed(ms);
    w.toll = is_yes(tags["toll"]);
    w.access = access_class(tags["access"], tags["vehicle"], tags["motor_vehicle"], tags["motorcar"]);
    w.direction = way_direction(highway, tags["oneway"], tags["junction"]);
    if (const char* surface = tags["surface"]) w.surface = roads.surfaces.intern(surface);
    w.first_node = static_cast<std::uint32_t>(roads.way_node_ids.size());
    for (const auto& nr : way.nodes()) {
      roads.way_node_ids.push_back(nr.ref());
      if (nr.location().valid()) {
        roads.way_node_locations.emplace_back(nr.location().y(), nr.location().x());
      } else {
        roads.way_node_locations.emplace_back();
      }
    }
    w.node_count = static_cast<std::uint32_t>(roads.way_node_ids.size()) - w.first_node;
    roads.ways.push_back(std::move(w));
  }

  // The plain mean of the node coordinates, not an area centroid. A closed square has 5 references
  // with first equal to last, so 4 are averaged and the shared corner is weighted once. Nodes
  // without a location are skipped, and if no node has one there is no point, so no station or
  // address is added.
  static std::optional<LatLon> centroid(const osmium::Way& way) {
    const auto& nodes = way.nodes();
    std::size_t count = nodes.size();
    if (count == 0) return std::nullopt;
    if (count > 1 && nodes.front().ref() == nodes.back().ref()) --count;  // closed ring: count the corner once
    double lat = 0, lon = 0;
    std::size_t valid = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const auto& loc = nodes[i].location();
      if (!loc.valid()) continue;
      lat += loc.lat();
      lon += loc.lon();
      ++valid;
    }
    if (valid == 0) return std::nullopt;
    return LatLon{lat / static_cast<double>(valid), lon / static_cast<double>(valid)};
  }

  // Copies the tags into plain string pairs so station_from_tags can run without libosmium, as the
  // tests use it.
  void add_station(const osmium::TagList& tags, std::int64_t id, double lat, double lon) {
    TagPairs pairs;
    for (const auto& t : tags) pairs.emplace_back(t.key(), t.value());
    StationInput s = station_from_tags(pairs);
    s.id = id;
    s.lat = lat;
    s.lon = lon;
    data_.stations.push_back(std::move(s));
  }

  // Keeps a point that has an address tag, or a category together with a name, brand or operator.
  // The category is taken from amenity, then shop, then tourism; addr:place stands in for a
  // missing addr:street.
  void add_address(const osmium::TagList& tags, std::int64_t id, char type, double lat, double lon) {
    const char* category = tags["amenity"];
    if (category == nullptr) category = tags["shop"];
    if (category == nullptr) category = tags["tourism"];
    const bool has_address = tags.has_key("addr:housenumber") || tags.has_key("addr:street");
    const bool named_place =
        category != nullptr && (tags.has_key("name") || tags.has_key("brand") || tags.has_key("operator"));
    if (!has_address && !named_place) return;
    AddressInput a;
    a.osm_id = id;
    a.osm_type = type;
    a.lat = lat;
    a.lon = lon;
    a.name = tag_or_empty(tags, "name");
    a.street = tag_or_empty(tags, "addr:street");
    if (a.street.empty()) a.street = tag_or_empty(tags, "addr:place");
    a.housenumber = tag_or_empty(tags, "addr:housenumber");
    a.city = tag_or_empty(tags, "addr:city");
    a.postcode = tag_or_empty(tags, "addr:postcode");
    a.country = tag_or_empty(tags, "addr:country");
    a.category = category == nullptr ? std::string() : std::string(category);
    a.brand = tag_or_empty(tags, "brand");
    a.operator_name = tag_or_empty(tags, "operator");
    data_.addresses.push_back(std::move(a));
  }

  OsmData& data_;
};

// Keeps only admin_level 2 areas with a two-letter code, preferring ISO3166-1 over
// ISO3166-1:alpha2. The rings go in as each outer ring followed by its inner rings.
void add_boundary(CountryIndex& countries, const osmium::Area& area) {
  const auto& tags = area.tags();
  if (!tags.has_tag("admin_level", "2")) return;
  const char* iso = tags["ISO3166-1"];
  if (iso == nullptr) iso = tags["ISO3166-1:alpha2"];
  if (iso == nullptr || std::strlen(iso) != 2) return;
  std::vector<std::vector<LatLon>> rings;
  auto add_ring = [&](const osmium::NodeRefList& ring) {
    std::vector<LatLon> points;
    points.reserve(ring.size());
    for (const auto& nr : ring) points.push_back({nr.location().lat(), nr.location().lon()});
    rings.push_back(std::move(points));
  };
  for (const auto& outer : area.outer_rings()) {
    add_ring(outer);
    for (const auto& inner : area.inner_rings(outer)) add_ring(inner);
  }
  countries.add(iso, rings);
}

}  // namespace

// Node ids are range-checked as well, because a node id at or beyond 10^15 could equal a moved way
// id.
std::int64_t station_id(char osm_type, std::int64_t osm_id) {
  if (osm_id <= -station_way_offset || osm_id >= station_way_offset) {
    throw voltaro_routing::Error(fmt::format("Charging station {} {}: ids beyond ±10^15 are not supported",
                                             osm_type == 'w' ? "way" : "node", osm_id));
  }
  if (osm_type == 'n') return osm_id;
  return osm_id < 0 ? osm_id - station_way_offset : osm_id + station_way_offset;
}

// get is a linear search that returns the first matching key. The power comes from
// charging_station:output, or else from the highest socket:*:output. For the key
// "socket:type2_combo:output", rest is "type2_combo:output", the kind is "type2_combo" and the
// attribute is "output". A bare "socket:type2" key registers the plug unless its value is "no" or
// "0".
StationInput station_from_tags(const TagPairs& tags) {
  StationInput s;
  auto get = [&](std::string_view key) -> const std::string* {
    for (const auto& [k, v] : tags) {
      if (k == key) return &v;
    }
    return nullptr;
  };
  if (const auto* v = get("charging_station:output")) s.power_kw = parse_power_kw(*v);
  if (const auto* v = get("operator")) s.operator_name = *v;
  if (const auto* v = get("network")) s.network = *v;
  std::vector<std::string> plugs;
  std::optional<double> socket_power;
  for (const auto& [key, value] : tags) {
    if (!key.starts_with("socket:")) continue;
    std::string_view rest = std::string_view(key).substr(7);
    const auto colon = rest.find(':');
    const std::string_view kind = rest.substr(0, colon);
    const std::string_view attribute = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    std::optional<double> kind_power;
    if (attribute.empty()) {
      if (value == "no" || value == "0") continue;
      const std::string name = plug_name(kind);
      if (std::find(plugs.begin(), plugs.end(), name) == plugs.end()) plugs.push_back(name);
      const auto* out = get(fmt::format("socket:{}:output", kind));
      // A socket without its own output borrows charging_station:output only, since socket_power
      // is applied after the loop. DC counts as fast from 50 kW and AC from 19 kW.
      kind_power = out != nullptr ? parse_power_kw(*out) : s.power_kw;
      const double p = kind_power.value_or(0.0);
      if (is_dc_socket(kind)) {
        s.is_fast_dc = s.is_fast_dc || p >= 50.0;
      } else {
        s.is_fast_ac = s.is_fast_ac || p >= 19.0;
      }
    } else if (attribute == "output") {
      if (const auto p = parse_power_kw(value); p && (!socket_power || *p > *socket_power)) socket_power = p;
    }
  }
  if (!s.power_kw) s.power_kw = socket_power;
  if (plugs.empty() && s.power_kw) {
    // Without socket tags only the power tells how fast the station is.
    s.is_fast_dc = *s.power_kw >= 50.0;
  }
  // Plug names are joined with commas in first-seen order, each name once.
  for (std::size_t i = 0; i < plugs.size(); ++i) s.plug_types += (i == 0 ? "" : ",") + plugs[i];
  return s;
}

OsmData read_osm(const std::string& path, Progress& progress) {
  OsmData data;
  try {
    const osmium::io::File file(path);
    osmium::area::Assembler::config_type assembler_config;
    // The filter rejects by default, so the manager only assembles relations tagged
    // boundary=administrative.
    osmium::TagsFilter boundary_filter{false};
    boundary_filter.add_rule(true, osmium::TagMatcher{"boundary", "administrative"});
    osmium::area::MultipolygonManager<osmium::area::Assembler> boundaries{assembler_config, boundary_filter};

    {
      RestrictionCollector restrictions(data.roads);
      osmium::io::Reader reader(file, osmium::osm_entity_bits::relation);
      progress.phase("reading relations", reader.file_size());
      // Progress is measured in bytes of the file read so far.
      while (osmium::memory::Buffer buffer = reader.read()) {
        for (const auto& rel : buffer.select<osmium::Relation>()) {
          restrictions.relation(rel);
          boundaries.relation(rel);
        }
        progress.update(reader.offset());
      }
      reader.close();
      // Done after all relations are seen, so that in the second pass the manager can pick out the
      // member ways it needs.
      boundaries.prepare_for_lookup();
    }
    {
      Index index;
      LocationHandler locations(index);
      locations.ignore_errors();  // ways cut at the extract's edge keep their nodes inside
      FeatureCollector features(data);
      osmium::io::Reader reader(file, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
      progress.phase("reading nodes and ways", reader.file_size());
      auto area_handler = boundaries.handler([&](osmium::memory::Buffer&& areas) {
        for (const auto& area : areas.select<osmium::Area>()) add_boundary(data.countries, area);
      });
      while (osmium::memory::Buffer buffer = reader.read()) {
        // Handlers run in this order for each object: locations first, so that way node references
        // carry locations when features and the area handler see them.
        osmium::apply(buffer, locations, features, area_handler);
        progress.update(reader.offset());
      }
      reader.close();
      progress.done();
    }
    // The node location index and the reader's buffers were many small blocks; hand the freed
    // heap back to the system instead of carrying it through the phases that follow.
    ::malloc_trim(0);
  } catch (const voltaro_routing::Error& e) {
    // A library Error keeps its own message with the file added as context. Any other exception
    // becomes an Error with its what() text as the cause.
    throw e.context(fmt::format("Failed to read OSM file {}", path));
  } catch (const std::exception& e) {
    throw voltaro_routing::Error(fmt::format("Failed to read OSM file {}", path), {e.what()});
  }
  return data;
}

}  // namespace gridnav_import
