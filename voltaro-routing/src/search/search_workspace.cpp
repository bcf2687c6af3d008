/*
 * Manages the memory behind SearchWorkspace. ZeroedPages owns one anonymous mapping, which it
 * releases on destruction, on move-assignment and at the start of every reset. The two workspace
 * resets handle a changed slot count by mapping a fresh array. When the count is unchanged they
 * zero only the entries recorded in the matching touched list. Either way they then empty the
 * touched lists and the open lists, ready for the next search.
 */
#include "search_workspace.h"

#include <new>
#include <utility>

#include <sys/mman.h>

namespace voltaro_routing {

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

// The self-check matters: without it, release() would unmap this object's own pages and then adopt
// the null pointer it had just written.
ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

ZeroedPages::~ZeroedPages() { release(); }

void ZeroedPages::release() {
  if (data_ != nullptr) ::munmap(data_, bytes_);
  data_ = nullptr;
  bytes_ = 0;
}

void ZeroedPages::reset(std::size_t bytes) {
  release();
  if (bytes == 0) return;
  // Private anonymous pages read as zero and are only backed by memory once written; the
  // reservation is not counted against the commit limit, as most of it is never touched.
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  data_ = data;
  bytes_ = bytes;
}

// Counts the full mapped sizes but only vector capacities, so the figure does not shrink when the
// vectors are cleared between searches.
std::size_t SearchWorkspace::memory_bytes() const {
  return nodes_.size() + touched_nodes_.capacity() * sizeof(NodeIndex) +
         (heaps_[0].capacity() + heaps_[1].capacity()) * sizeof(HeapEntry) + arrival_states_.size() +
         touched_states_.capacity() * sizeof(StateSlot) + edge_state_open_.capacity() * sizeof(EdgeStateEntry) +
         previous_node_open_.capacity() * sizeof(PreviousNodeEntry);
}

void SearchWorkspace::reset_nodes(std::uint32_t node_count) {
  // A new count gets a fresh mapping that is already all zero. The same count reuses the pages and
  // writes NodeState{}, whose zero bytes mean unreached, only into nodes listed as touched.
  if (node_slots_ != node_count) {
    nodes_.reset(std::size_t{node_count} * sizeof(NodeState));
    node_slots_ = node_count;
  } else {
    NodeState* states = nodes();
    for (const NodeIndex node : touched_nodes_) states[node] = NodeState{};
  }
  touched_nodes_.clear();
  heaps_[0].clear();
  heaps_[1].clear();
}

void SearchWorkspace::reset_arrival_states(std::uint32_t edge_count) {
  // Widening to size_t before adding one keeps edge_count at the uint32 maximum from wrapping to
  // zero. For example, 10 edges give 11 slots, and the start state lives in slot 10.
  const std::size_t slots = std::size_t{edge_count} + 1;
  if (arrival_slots_ != slots) {
    arrival_states_.reset(slots * sizeof(ArrivalState));
    arrival_slots_ = slots;
  } else {
    ArrivalState* states = arrival_states();
    for (const StateSlot slot : touched_states_) states[slot] = ArrivalState{};
  }
  touched_states_.clear();
  edge_state_open_.clear();
  previous_node_open_.clear();
}

}  // namespace voltaro_routing
