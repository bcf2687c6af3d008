#pragma once

#include <cstdint>
#include <string>

#include "network.h"
#include "osm_reader.h"

// Loads the imported network, charging stations and address points into the database schema
// (sql/schema.sql) with COPY, replacing what the tables held, in one transaction: a failure
// leaves the previous contents in place.
namespace gridnav_import {

struct DatabaseCounts {
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  std::uint64_t ways = 0;
  std::uint64_t way_nodes = 0;
  std::uint64_t stations = 0;
  std::uint64_t addresses = 0;
};

// Throws Error("Failed to connect to database") or Error("Failed to load the database") with the
// server's message as cause. The connection text is never part of a message.
DatabaseCounts load_database(const std::string& conninfo, const Network& network, const OsmData& data);

// One COPY text-format field: backslash, tab, newline and carriage return escaped.
std::string copy_escape(std::string_view text);

}  // namespace gridnav_import
