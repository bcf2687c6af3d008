#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "voltaro_routing/graph/graph.h"

// The memory of the route searches: flat arrays of one entry per node (the bidirectional search)
// and one per edge (the searches over arrival states), kept by a RouteQuery between its runs.
namespace voltaro_routing {

// Zero-filled memory mapped lazily by the system: a page costs nothing until it is first written,
// so an array of one entry per node or edge costs what the search touches, not what the graph
// holds. Move-only; the mapping is released with the object.
class ZeroedPages {
 public:
  ZeroedPages() = default;
  ZeroedPages(ZeroedPages&& other) noexcept;
  ZeroedPages& operator=(ZeroedPages&& other) noexcept;
  ZeroedPages(const ZeroedPages&) = delete;
  ZeroedPages& operator=(const ZeroedPages&) = delete;
  ~ZeroedPages();

  // Replaces the memory with `bytes` fresh zero bytes. Throws std::bad_alloc when the system
  // refuses the mapping.
  void reset(std::size_t bytes);
  void* data() const { return data_; }
  std::size_t size() const { return bytes_; }

 private:
  void release();

  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// Search state reset in O(states touched) between searches. Its arrays live in lazily mapped zero
// pages laid out so that all-zero bytes mean "unreached": creating a workspace and running a short
// search touches only the pages of the states it reaches, and a reused one also saves the page
// faults. Move-only.
//
// A cost is stored as its bits XOR the bits of the largest finite double, so zero bytes decode to
// "unreached" (the largest finite double), and an index as itself plus one (wrapping), so zero
// decodes to "none".
class SearchWorkspace {
 public:
  SearchWorkspace() = default;
  SearchWorkspace(SearchWorkspace&&) noexcept = default;
  SearchWorkspace& operator=(SearchWorkspace&&) noexcept = default;
  SearchWorkspace(const SearchWorkspace&) = delete;
  SearchWorkspace& operator=(const SearchWorkspace&) = delete;
  ~SearchWorkspace() = default;

  static constexpr std::uint64_t unreached_bits = 0x7FEFFFFFFFFFFFFFull;  // the largest finite double
  static std::uint64_t encode_cost(double cost) { return std::bit_cast<std::uint64_t>(cost) ^ unreached_bits; }
  static double decode_cost(std::uint64_t code) { return std::bit_cast<double>(code ^ unreached_bits); }
  static std::uint32_t encode_index(std::uint32_t index) { return index + 1; }
  static std::uint32_t decode_index(std::uint32_t code) { return code - 1; }

  // Bytes of address space held (the pages actually resident are those touched).
  std::size_t memory_bytes() const;

  // The bidirectional search. Both directions of a node share one 24-byte record (12 bytes per
  // node and direction), so the meeting test of one direction finds the other's distance in the
  // same cache line. A distance is never negative, so its sign bit (kept by the XOR) serves as
  // the node's settled flag in that direction.
  struct NodeState {
    std::uint64_t distance_code[2];  // [0] forward, [1] backward
    NodeIndex predecessor_code[2];
  };
  struct HeapEntry {
    double key;
    NodeIndex node;
  };
  // Sizes the node states to `node_count` and restores the initial state of every touched node;
  // empties both heaps.
  void reset_nodes(std::uint32_t node_count);
  NodeState* nodes() { return static_cast<NodeState*>(nodes_.data()); }
  std::vector<NodeIndex>& touched_nodes() { return touched_nodes_; }  // nodes whose state differs from initial
  std::vector<HeapEntry>& heap(int direction) { return heaps_[direction]; }

  // The searches over arrival states. A state is named by the edge it was reached over (its node
  // is that edge's target), plus one slot, edge_count, for a start reached over no edge: cost
  // code and predecessor slot code, encoded as above.
  using StateSlot = std::uint32_t;
  static constexpr StateSlot no_state_slot = std::numeric_limits<StateSlot>::max();
  struct ArrivalState {
    std::uint64_t cost_code;
    StateSlot predecessor_code;
  };
  // Open-list entries of the two searches, ordered by f = g + bound. The edge-state search names
  // a state by its incoming edge (no_edge for none) and keeps the node the state was reached from;
  // the previous-node search keeps the previous node's OSM id, which its triples and its order of
  // equal f read.
  struct EdgeStateEntry {
    double f;
    double g;
    NodeIndex node;
    EdgeIndex incoming;
    NodeIndex from;
  };
  struct PreviousNodeEntry {
    std::int64_t previous_osm;
    NodeIndex node;
    StateSlot slot;
    double f;
    double g;
  };
  // Sizes the state array to `edge_count` + 1 slots, restores every touched slot and empties the
  // open lists.
  void reset_arrival_states(std::uint32_t edge_count);
  ArrivalState* arrival_states() { return static_cast<ArrivalState*>(arrival_states_.data()); }
  std::vector<StateSlot>& touched_states() { return touched_states_; }
  std::vector<EdgeStateEntry>& edge_state_open() { return edge_state_open_; }
  std::vector<PreviousNodeEntry>& previous_node_open() { return previous_node_open_; }

 private:
  ZeroedPages nodes_;
  std::size_t node_slots_ = 0;
  std::vector<NodeIndex> touched_nodes_;
  std::vector<HeapEntry> heaps_[2];
  ZeroedPages arrival_states_;
  std::size_t arrival_slots_ = 0;
  std::vector<StateSlot> touched_states_;
  std::vector<EdgeStateEntry> edge_state_open_;
  std::vector<PreviousNodeEntry> previous_node_open_;
};

}  // namespace voltaro_routing
