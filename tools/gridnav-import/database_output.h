#pragma once

#include <cstdint>
#include <string>

#include "voltaro_routing/database/database.h"

#include "network.h"
#include "osm_reader.h"
#include "progress.h"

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
  std::uint64_t replaced_nodes = 0;  // in the tables before the import replaced them
};

// Connects with the libpq connection text `conninfo` and checks that every table and column the
// import fills exists, so that a wrong database fails before any input is read. Throws the
// library's connection errors, or Error("The database lacks the import's table …") with the
// server's message as cause. No message shows the password.
voltaro_routing::PgConnection open_database(const std::string& conninfo);

// Replaces the tables' contents in one transaction, counting the nodes it replaces, and refreshes
// their planner statistics,
// showing the rows sent as the phase "loading the database". Throws Error("Failed to load the
// database") with the failed statement and the server's message as causes.
DatabaseCounts load_database(voltaro_routing::PgConnection& conn, const Network& network, const OsmData& data,
                             Progress& progress);

// One COPY text-format field: backslash, tab, newline and carriage return escaped.
std::string copy_escape(std::string_view text);

}  // namespace gridnav_import
