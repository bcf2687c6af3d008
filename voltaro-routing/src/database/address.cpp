/*
 * Turns a free-text address into coordinates and a label by querying the addresses table, and
 * finds routable nodes near a point. resolve_address splits the query into words and turns each
 * into an escaped ILIKE pattern, bound as $1, $2, … in the same order. It runs the scoring
 * statement from address_statement, then decodes the single best row and labels it with
 * address_label. Words that parse as 32-bit integers or contain a street marker count as required,
 * and they score lower when unmatched.
 */
#include "voltaro_routing/database/address.h"

#include <array>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>
#include <libpq-fe.h>

#include "database_rows.h"
#include "database_text.h"
#include "voltaro_routing/error.h"
#include "voltaro_routing/output/format.h"
#include "voltaro_routing/log.h"

namespace voltaro_routing {
namespace {

spdlog::logger& database_log() {
  static spdlog::logger& logger = log::logger("voltaro_routing::database");
  return logger;
}

// Every column a word is looked up in, in the order of the tests.
constexpr std::array<std::string_view, 9> search_columns = {
    "street", "housenumber", "city", "postcode", "country", "name", "category", "brand", "operator"};

// Lower-case spellings that mark a street name. Only ASCII letters can produce them, so ASCII
// lower-casing decides the same as full Unicode lower-casing would.
constexpr std::array<std::string_view, 6> street_markers = {"strasse", "street", "road", "weg", "platz", "gasse"};

// Accepts an optional sign, though from_chars alone rejects '+': "12", "+7" and "-3" pass, "12a"
// fails because the parse stops early, and "99999999999" fails as out of range.
bool is_int32(std::string_view word) {
  std::string_view digits = word;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    // "+-5" is not a number: after a plus only digits may follow.
    if (digits.empty() || digits.front() == '-') return false;
  }
  std::int32_t value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return result.ec == std::errc() && result.ptr == digits.data() + digits.size() && !digits.empty();
}

using detail::line;

// "(" and the nine ILIKE tests of parameter $k, each on its own line, then ")".
std::string word_condition(std::size_t parameter) {
  // For parameter 2 this yields lines such as "a.street ILIKE $2 OR", the last one without OR; the
  // 20- and 16-space indents line up with the surrounding statement.
  std::string out = "(\n";
  for (std::size_t i = 0; i < search_columns.size(); ++i) {
    out += fmt::format("{}a.{} ILIKE ${}{}\n", std::string(20, ' '), search_columns[i], parameter,
                       i + 1 < search_columns.size() ? " OR" : "");
  }
  out += std::string(16, ' ') + ")";
  return out;
}

}  // namespace

std::vector<std::string> address_words(std::string_view query) {
  std::vector<std::string> words;
  // A query of only whitespace yields no words.
  for (std::string_view word : detail::split_unicode_whitespace(query)) words.emplace_back(word);
  return words;
}

bool is_required_address_word(std::string_view word) {
  if (is_int32(word)) return true;
  std::string lower(word);
  // ASCII lower-casing only: "Hauptstrasse" becomes "hauptstrasse" and is required through
  // "strasse".
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view marker : street_markers) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

// The word may match anywhere in a column: "50%_off" becomes "%50\%\_off%", so its % and _ are
// taken literally.
std::string address_pattern(std::string_view word) {
  std::string pattern = "%";
  for (const char c : word) {
    // Backslash is the default escape character of ILIKE.
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

std::string address_statement(std::span<const std::string> words) {
  // Each word adds 1.0 when any column matches it, and otherwise 0.0 if required or 0.5 if
  // optional. For "Hauptstrasse 12 Berlin" two words are required. A full match scores 3.0, a row
  // missing only "Berlin" scores 2.5, and a row matching only "Berlin" scores 1.0, below the
  // threshold of 2.
  std::string score = "(";
  std::size_t required = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool is_required = is_required_address_word(words[i]);
    if (is_required) ++required;
    if (i > 0) score += " + ";
    // Parameter i + 1 is the pattern of word i, which is the order resolve_address binds them in.
    score += fmt::format("(CASE WHEN {} THEN 1.0 ELSE {} END)", word_condition(i + 1), is_required ? "0.0" : "0.5");
  }
  score += ")";
  const std::string threshold = format::shortest(static_cast<double>(required));
  // Unmatched optional words score 0.5 each, so only a score above their sum shows that at least
  // one word matched; without this a text of optional words alone would accept any row.
  const std::string unmatched_optional = format::shortest(0.5 * static_cast<double>(words.size() - required));

  std::string sql = "\n";
  sql += line(8, "SELECT");
  sql += line(12, "a.lat,");
  sql += line(12, "a.lon,");
  // COALESCE turns missing values into empty text, which address_label tests for.
  for (std::string_view column : {"name", "street", "housenumber", "city", "postcode", "category", "brand", "operator"}) {
    sql += line(12, fmt::format("COALESCE(a.{0}, '') AS {0},", column));
  }
  sql += line(12, score + " AS score");
  sql += line(8, "FROM addresses a");
  // The score is spelled out again because a SELECT alias cannot be used in WHERE.
  sql += line(8, "WHERE " + score + " >= " + threshold);
  // For the optional-only query "Berlin Mitte" this bound is 1.0: a row matching neither word
  // scores exactly 1.0 and is dropped, while one matching either scores 1.5.
  sql += line(8, "AND " + score + " > " + unmatched_optional);
  sql += line(8, "ORDER BY score DESC");
  // Only the highest-scoring row is returned.
  sql += line(8, "LIMIT 1");
  sql += std::string(8, ' ');
  return sql;
}

// Brand wins over name, followed by street with house number and postcode with city, all joined by
// ", ". With brand empty, name "Cafe", street "Main St", housenumber "5" and city "Town", the
// label is "Cafe, Main St 5, Town". Without any of these, operator, category and then the
// coordinates stand in.
std::string address_label(const AddressRow& row) {
  std::vector<std::string> parts;
  if (!row.brand.empty()) {
    parts.push_back(row.brand);
  } else if (!row.name.empty()) {
    parts.push_back(row.name);
  }
  if (!row.street.empty()) {
    parts.push_back(row.housenumber.empty() ? row.street : row.street + " " + row.housenumber);
  }
  if (!row.city.empty()) {
    parts.push_back(row.postcode.empty() ? row.city : row.postcode + " " + row.city);
  }
  if (!parts.empty()) return fmt::format("{}", fmt::join(parts, ", "));
  if (!row.operator_name.empty()) return row.operator_name;
  if (!row.category.empty()) return row.category;
  return fmt::format("({}, {})", format::shortest(row.lat), format::shortest(row.lon));
}

ResolvedAddress resolve_address(PgConnection& conn, std::string_view query) {
  auto& log = database_log();
  log.info("Resolving address: '{}'", query);
  const std::vector<std::string> words = address_words(query);
  // Thrown before any database work.
  if (words.empty()) throw Error("Empty address query");

  std::vector<std::string> patterns;
  patterns.reserve(words.size());
  for (const std::string& word : words) patterns.push_back(address_pattern(word));

  // Only the query itself is wrapped here, so its failure carries the address text.
  PgResultPtr result = [&] {
    try {
      return conn.query(address_statement(words), patterns);
    } catch (const Error& e) {
      throw e.context(fmt::format("Failed to resolve address: '{}'", query));
    }
  }();
  const PGresult* r = result.get();
  // No row reached both score bounds.
  if (PQntuples(r) == 0) throw Error(fmt::format("No match found for address: '{}'", query));

  using detail::ColumnType;
  using detail::read;
  AddressRow row;
  try {
    // Column 10 is the score, a numeric that only orders the rows.
    detail::check_columns(r, {ColumnType::float8, ColumnType::float8, ColumnType::text, ColumnType::text,
                              ColumnType::text, ColumnType::text, ColumnType::text, ColumnType::text,
                              ColumnType::text, ColumnType::text},
                          /*ignore_extra=*/true);
    row.lat = read<ColumnType::float8>(r, 0, 0);
    row.lon = read<ColumnType::float8>(r, 0, 1);
    row.name = read<ColumnType::text>(r, 0, 2);
    row.street = read<ColumnType::text>(r, 0, 3);
    row.housenumber = read<ColumnType::text>(r, 0, 4);
    row.city = read<ColumnType::text>(r, 0, 5);
    row.postcode = read<ColumnType::text>(r, 0, 6);
    row.category = read<ColumnType::text>(r, 0, 7);
    row.brand = read<ColumnType::text>(r, 0, 8);
    row.operator_name = read<ColumnType::text>(r, 0, 9);
  } catch (const Error& e) {
    throw e.context(fmt::format("Failed to decode the address row for '{}'", query));
  }
  ResolvedAddress resolved{row.lat, row.lon, address_label(row)};
  log.debug("Resolved '{}' -> ({}, {}) '{}'", query, format::shortest(resolved.lat), format::shortest(resolved.lon),
            resolved.label);
  return resolved;
}

std::string routable_nodes_near_statement(double lat, double lon, double radius_m,
                                          const std::optional<BoundingBox>& bbox) {
  // ST_MakePoint takes longitude first, and the geography cast makes ST_Distance and ST_DWithin
  // work in metres.
  const std::string point = fmt::format("ST_MakePoint({}, {})::geography", format::shortest(lon), format::shortest(lat));
  std::string sql = "\n";
  sql += line(8, "SELECT DISTINCT");
  sql += line(12, "n.id,");
  sql += line(12, "n.lat,");
  sql += line(12, "n.lon,");
  sql += line(12, "ST_Distance(");
  sql += line(16, point + ",");
  sql += line(16, "n.geometry::geography");
  sql += line(12, ") as distance_m");
  sql += line(8, "FROM nodes n");
  // Only nodes at either end of some routing edge qualify.
  sql += line(8, "WHERE EXISTS (");
  sql += line(12, "SELECT 1 FROM routing_edges re");
  sql += line(12, "WHERE re.from_node = n.id OR re.to_node = n.id");
  sql += line(8, ")");
  sql += line(8, bbox ? "AND ST_Intersects(n.geometry, " + envelope_sql(*bbox) + ")" : std::string());
  sql += line(8, "AND ST_DWithin(");
  sql += line(12, "n.geometry::geography,");
  sql += line(12, point + ",");
  sql += line(12, format::shortest(radius_m));
  sql += line(8, ")");
  sql += line(8, "ORDER BY distance_m");
  // At most 20 nodes are returned, nearest first.
  sql += line(8, "LIMIT 20");
  sql += std::string(8, ' ');
  return sql;
}

std::vector<NodeRow> find_routable_nodes_near(PgConnection& conn, double lat, double lon, double radius_m,
                                              const std::optional<BoundingBox>& bbox) {
  const PgResultPtr result = detail::with_context("Failed to query routable nodes near point", [&] {
    return conn.query(routable_nodes_near_statement(lat, lon, radius_m, bbox));
  });
  // Column 3 is the distance, which only orders the rows.
  return detail::with_context("Failed to decode routable nodes near point", [&] {
    return detail::decode_node_rows(result.get(), /*allow_more_columns=*/true);
  });
}

}  // namespace voltaro_routing
