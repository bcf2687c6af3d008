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

  LandmarkBound(const LandmarkTable& table, NodeIndex fixed, Toward toward) : count_(table.landmark_count()) {
    const bool to_goal = toward == Toward::goal;
    first_ = to_goal ? table.forward_row(0) : table.backward_row(0);
    second_ = to_goal ? table.backward_row(0) : table.forward_row(0);
    row_bytes_ = 2ull * count_;
    for (std::uint32_t k = 0; k < count_; ++k) {
      fixed_first_[k] = to_goal ? table.forward_value(fixed, k) : table.backward_value(fixed, k);
      fixed_second_[k] = to_goal ? table.backward_value(fixed, k) : table.forward_value(fixed, k);
      unit_first_[k] = to_goal ? table.forward_unit(k) : table.backward_unit(k);
      unit_second_[k] = to_goal ? table.backward_unit(k) : table.forward_unit(k);
    }
  }

  double operator()(NodeIndex node) const {
    const std::uint8_t* first = first_ + node * row_bytes_;
    const std::uint8_t* second = second_ + node * row_bytes_;
    double bound = 0.0;
    for (std::uint32_t k = 0; k < count_; ++k) {
      const std::int32_t ahead = fixed_first_[k] - graph_format::load_u16(first + 2 * k) - 1;
      const std::int32_t behind = graph_format::load_u16(second + 2 * k) - fixed_second_[k] - 1;
      bound = std::max({bound, ahead * unit_first_[k], behind * unit_second_[k]});
    }
    return bound;
  }

  // Starts loading the node's values (a search calls it when it learns the node).
  void prefetch(NodeIndex node) const {
    __builtin_prefetch(first_ + node * row_bytes_);
    __builtin_prefetch(second_ + node * row_bytes_);
  }

 private:
  std::uint32_t count_;
  const std::uint8_t* first_;
  const std::uint8_t* second_;
  std::uint64_t row_bytes_;
  std::array<std::int32_t, landmark_format::max_landmarks> fixed_first_{};
  std::array<std::int32_t, landmark_format::max_landmarks> fixed_second_{};
  std::array<double, landmark_format::max_landmarks> unit_first_{};
  std::array<double, landmark_format::max_landmarks> unit_second_{};
};

}  // namespace voltaro_routing::detail
