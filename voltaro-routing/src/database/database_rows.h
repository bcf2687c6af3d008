#pragma once

// Decoding of binary-format result columns, shared by the loaders of the database module.
// Every loader first checks the column types of a result once, then reads its values by position.

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "voltaro_routing/database/database.h"
#include "voltaro_routing/error.h"

namespace voltaro_routing::detail {

static_assert(std::endian::native == std::endian::little);

enum class ColumnType { int8, int2, float8, float4, boolean, text };

// Throws Error naming the first column whose type is not the expected one, or the column count.
// With `allow_more_columns`, columns after the expected ones (read by nobody) are not checked.
void check_columns(const PGresult* result, std::initializer_list<ColumnType> expected,
                   bool allow_more_columns = false);

// Error for a NULL in a column that must hold a value.
[[noreturn]] void throw_null_column(const PGresult* result, int column);

// Error for a value of unexpected length (binary format sizes are fixed per type).
[[noreturn]] void throw_bad_length(const PGresult* result, int column, int length);

// Wire values are big-endian.
inline std::uint64_t load_be64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}
inline std::uint32_t load_be32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap32(v);
}
inline std::uint16_t load_be16(const char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap16(v);
}

// Reads one value of a column checked by check_columns. Returns nullopt for NULL.
template <ColumnType type>
inline auto read_optional(const PGresult* result, int row, int column) {
  const bool is_null = PQgetisnull(result, row, column) != 0;
  const char* p = PQgetvalue(result, row, column);
  const int length = PQgetlength(result, row, column);
  auto check_length = [&](int want) {
    if (length != want) throw_bad_length(result, column, length);
  };
  if constexpr (type == ColumnType::int8) {
    if (is_null) return std::optional<std::int64_t>();
    check_length(8);
    return std::optional<std::int64_t>(static_cast<std::int64_t>(load_be64(p)));
  } else if constexpr (type == ColumnType::int2) {
    if (is_null) return std::optional<std::int16_t>();
    check_length(2);
    return std::optional<std::int16_t>(static_cast<std::int16_t>(load_be16(p)));
  } else if constexpr (type == ColumnType::float8) {
    if (is_null) return std::optional<double>();
    check_length(8);
    return std::optional<double>(std::bit_cast<double>(load_be64(p)));
  } else if constexpr (type == ColumnType::float4) {
    if (is_null) return std::optional<float>();
    check_length(4);
    return std::optional<float>(std::bit_cast<float>(load_be32(p)));
  } else if constexpr (type == ColumnType::boolean) {
    if (is_null) return std::optional<bool>();
    check_length(1);
    return std::optional<bool>(*p != 0);
  } else {
    if (is_null) return std::optional<std::string>();
    return std::optional<std::string>(std::in_place, p, static_cast<std::size_t>(length));
  }
}

// Reads one value that must not be NULL.
template <ColumnType type>
inline auto read(const PGresult* result, int row, int column) {
  auto value = read_optional<type>(result, row, column);
  if (!value) throw_null_column(result, column);
  return *std::move(value);
}

// Runs `work` and returns its result; an Error it throws gets `what` as its outer message.
template <typename Work>
auto with_context(const char* what, Work work) {
  try {
    return work();
  } catch (const Error& e) {
    throw e.context(what);
  }
}

// Checks the columns of `result` once, then turns each row into a Row with `decode(result, row)`.
template <typename Row, typename Decode>
std::vector<Row> decode_rows(const PGresult* result, std::initializer_list<ColumnType> columns, Decode decode,
                             bool allow_more_columns = false) {
  check_columns(result, columns, allow_more_columns);
  const int rows = PQntuples(result);
  std::vector<Row> out;
  out.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) out.push_back(decode(result, i));
  return out;
}

// Decodes (id int8, lat float8, lon float8) rows, the shape of every node query.
std::vector<NodeRow> decode_node_rows(const PGresult* result, bool allow_more_columns = false);

}  // namespace voltaro_routing::detail
