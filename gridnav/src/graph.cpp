#include "gridnav/graph.h"

#include <algorithm>
#include <stdexcept>

namespace gridnav {
namespace {

void require_valid_id(std::int64_t id) {
  if (id == 0) throw std::invalid_argument("gridnav: node id 0 is reserved");
}

}  // namespace

const Graph::Entry* Graph::find(std::int64_t id) const {
  const auto found = entries_.find(id);
  return found == entries_.end() ? nullptr : &found->second;
}

std::optional<Node> Graph::get_node(std::int64_t id) const {
  const Entry* entry = find(id);
  if (entry == nullptr) return std::nullopt;
  return entry->node;
}

std::span<const Edge> Graph::get_edges(std::int64_t id) const {
  const Entry* entry = find(id);
  if (entry == nullptr) return {};
  return entry->edges;
}

bool Graph::set_node(const Node& node) {
  require_valid_id(node.id);
  const auto [it, inserted] = entries_.try_emplace(node.id, Entry{node, {}});
  if (!inserted) it->second.node = node;
  return !inserted;
}

bool Graph::set_edge(std::int64_t from, std::int64_t to, float cost) {
  require_valid_id(from);
  require_valid_id(to);
  const auto from_entry = entries_.find(from);
  if (from_entry == entries_.end() || !entries_.contains(to)) return false;
  auto& edges = from_entry->second.edges;
  const auto existing = std::find_if(edges.begin(), edges.end(), [to](const Edge& e) { return e.to == to; });
  if (existing != edges.end()) {
    existing->cost = cost;
    return true;
  }
  edges.push_back(Edge{to, cost});
  return false;
}

std::string AStarError::debug_text() const {
  if (kind == Kind::step_limit_exceeded) return "StepLimitExceeded";
  return "InvalidReference(" + std::to_string(node_id) + ")";
}

}  // namespace gridnav
