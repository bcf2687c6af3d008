#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "voltaro_routing/graph/graph.h"
#include "voltaro_routing/search/landmarks.h"

namespace voltaro_routing::detail {

// The landmark lower bound of the cost between any node and one fixed node, from one table.
// For the cost from v to a goal g the triangle inequality gives, per landmark L,
//   cost(v, g) >= cost(L, g) - cost(L, v)   and   cost(v, g) >= cost(v, L) - cost(g, L);
// for the cost from a source s to v the same with the roles of the two arrays exchanged. The
// stored values are rounded down to whole units, so one unit is taken off each difference. A
// value "no path" (the largest) still gives a valid bound: it only ever proves the cost infinite,
// as a node the landmark reaches cannot reach a goal the landmark does not reach.
class LandmarkBound {
 public:
  enum class Toward { goal, from_source };

  LandmarkBound(const LandmarkTable& table, NodeIndex fixed, Toward toward)
      : table_(table), count_(table.landmark_count()) {
    // Within a row the forward values come first, then the backward ones.
    const bool to_goal = toward == Toward::goal;
    first_ = to_goal ? 0 : 2 * count_;
    second_ = to_goal ? 2 * count_ : 0;
    const std::uint8_t* row = table.row(fixed);
    for (std::uint32_t k = 0; k < count_; ++k) {
      fixed_first_[k] = graph_format::load_u16(row + first_ + 2 * k);
      fixed_second_[k] = graph_format::load_u16(row + second_ + 2 * k);
      unit_first_[k] = to_goal ? table.forward_unit(k) : table.backward_unit(k);
      unit_second_[k] = to_goal ? table.backward_unit(k) : table.forward_unit(k);
    }
  }

  double operator()(NodeIndex node) const {
    const std::uint8_t* row = table_.row(node);
    const std::uint8_t* first = row + first_;
    const std::uint8_t* second = row + second_;
    double bound = 0.0;
    for (std::uint32_t k = 0; k < count_; ++k) {
      const std::int32_t ahead = fixed_first_[k] - graph_format::load_u16(first + 2 * k) - 1;
      const std::int32_t behind = graph_format::load_u16(second + 2 * k) - fixed_second_[k] - 1;
      bound = std::max({bound, ahead * unit_first_[k], behind * unit_second_[k]});
    }
    return bound;
  }

  // Starts loading the node's values (a search calls it when it learns the node).
  void prefetch(NodeIndex node) const { table_.prefetch_row(node); }

 private:
  const LandmarkTable& table_;
  std::uint32_t count_;
  std::uint32_t first_;   // byte offset in a row of the values that come first in the bound
  std::uint32_t second_;
  std::array<std::int32_t, landmark_format::max_landmarks> fixed_first_{};
  std::array<std::int32_t, landmark_format::max_landmarks> fixed_second_{};
  std::array<double, landmark_format::max_landmarks> unit_first_{};
  std::array<double, landmark_format::max_landmarks> unit_second_{};
};

}  // namespace voltaro_routing::detail
