#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "voltaro_routing/database/database.h"

// Free-text address search over the `addresses` view, and the routable nodes near a point.
namespace voltaro_routing {

struct ResolvedAddress {
  double lat = 0.0;
  double lon = 0.0;
  std::string label;

  bool operator==(const ResolvedAddress&) const = default;
};

// The texts of one `addresses` row, NULL read as empty.
struct AddressRow {
  double lat = 0.0;
  double lon = 0.0;
  std::string name;
  std::string street;
  std::string housenumber;
  std::string city;
  std::string postcode;
  std::string category;
  std::string brand;
  std::string operator_name;  // the `operator` column
};

// The words of a search text: split at Unicode white space, empty pieces dropped, case kept.
std::vector<std::string> address_words(std::string_view query);

// A word every result must match: an integer that fits 32 bits ("12", "+5", "-3"), or a word
// naming a street ("…strasse", "Street", "…weg", …). Every other word is optional.
bool is_required_address_word(std::string_view word);

// The search statement for `words` (at least one). Word k (from 1) is bound as parameter $k, whose
// value is address_pattern(word): the words never become part of the statement text. A row
// qualifies when its score reaches the number of required words and at least one word matches it.
std::string address_statement(std::span<const std::string> words);

// The ILIKE pattern of a word: "%{word}%", with `%`, `_` and `\` inside the word escaped by a
// backslash, so that the word is matched literally.
std::string address_pattern(std::string_view word);

// The display label: brand or name, "{street} {housenumber}", "{postcode} {city}", joined with
// ", "; without any of them the operator, the category, or "({lat}, {lon})".
std::string address_label(const AddressRow& row);

// Resolves `query` to the best-scoring row of the `addresses` view. Throws Error "Empty address
// query", "Failed to resolve address: '{query}'" (database error as cause), or "No match found for
// address: '{query}'".
ResolvedAddress resolve_address(PgConnection& conn, std::string_view query);

// The statement of find_routable_nodes_near.
std::string routable_nodes_near_statement(double lat, double lon, double radius_m,
                                          const std::optional<BoundingBox>& bbox);

// Nodes with at least one edge within `radius_m` metres of (lat, lon) (and inside `bbox`), nearest
// first, at most 20. Throws Error "Failed to query routable nodes near point".
std::vector<NodeRow> find_routable_nodes_near(PgConnection& conn, double lat, double lon, double radius_m,
                                              const std::optional<BoundingBox>& bbox);

}  // namespace voltaro_routing
