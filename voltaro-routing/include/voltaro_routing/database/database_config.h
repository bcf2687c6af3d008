#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The database targets of `database.yaml`, as the configuration reads them and the database
// layer connects to them.
namespace voltaro_routing {

// One database target. Every key but `connect_timeout_s` is required in the file.
struct DatabaseConnection {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string password;
  std::string database;
  // How long connecting (reaching the server and its answer) may take before it fails, so that
  // a server that never answers cannot hang the program. Optional in the file, 1 to 86400.
  std::uint32_t connect_timeout_s = 10;

  // The libpq key=value connection text ("host=… port=… user=… password=… dbname=…") with every
  // value quoted so that blanks, quotes and backslashes survive. Contains the password: never log it.
  std::string connection_string() const;
};

// `database.yaml`: up to three targets; an absent one is "not configured".
struct DatabaseConfig {
  std::optional<DatabaseConnection> master;
  std::optional<DatabaseConnection> production;
  std::optional<DatabaseConnection> local;
};

}  // namespace voltaro_routing
