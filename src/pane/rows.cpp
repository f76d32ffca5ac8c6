/*
 * Rows sit in fixed slots and are shown through order_, a list of slot numbers in display order.
 * Slots below base_size() lie in base_, which snapshots share; the rest lie in added_. Taking a
 * row out lists its slot in free_, and hold fills those slots before it grows added_. Writes to a
 * held row go through the non-const slot, which first gives base_ a copy of its own if a snapshot
 * still holds it.
 */
#include "pane/rows.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <stdexcept>

namespace bl {

namespace {

// An order's spare room, so the first rows that come in grow nothing.
std::vector<std::uint32_t> order_with_room(std::size_t rows) {
  std::vector<std::uint32_t> order;
  // A million rows reserve 1,031,266 indices, so about 31,000 more fit before the list is
  // reallocated.
  order.reserve(rows + rows / 32 + 16);
  order.resize(rows);
  return order;
}

}  // namespace

PaneRows::PaneRows(std::vector<PaneEntry> rows)
    : base_(std::make_shared<std::vector<PaneEntry>>(std::move(rows))), order_(order_with_room(base_->size())) {
  std::iota(order_.begin(), order_.end(), std::uint32_t{0});
}

const PaneEntry& PaneRows::at(std::size_t at) const {
  if (at >= size()) throw std::out_of_range("PaneRows::at");
  return (*this)[at];
}

PaneRows::PaneRows(const PaneRows& other)
    : base_(std::make_shared<std::vector<PaneEntry>>(other.base_ ? *other.base_ : std::vector<PaneEntry>{})),
      added_(other.added_),
      free_(other.free_),
      order_(other.order_) {}

PaneEntry& PaneRows::slot(std::uint32_t at) {
  if (at >= base_size()) return added_[at - base_size()];
  if (base_.use_count() > 1) {
    // A snapshot still reads these rows: these change their own.
    base_ = std::make_shared<std::vector<PaneEntry>>(*base_);
  } else {
    // The other owner's reads ended before it let go.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return (*base_)[at];
}

RowsSnapshot PaneRows::snapshot() const {
  RowsSnapshot out;
  // base_ is null once these rows have been moved from; a snapshot dereferences its own on each
  // access, so it gets an empty vector instead.
  out.base_ = base_ ? base_ : std::make_shared<std::vector<PaneEntry>>();
  out.added_.assign(added_.begin(), added_.end());
  out.order_ = order_;
  return out;
}

std::uint32_t PaneRows::hold(PaneEntry row) {
  if (!free_.empty()) {
    const std::uint32_t at = free_.back();
    free_.pop_back();
    slot(at) = std::move(row);
    return at;
  }
  added_.push_back(std::move(row));
  return static_cast<std::uint32_t>(slot_count() - 1);
}

void PaneRows::push_back(PaneEntry row) { order_.push_back(hold(std::move(row))); }

void PaneRows::erase_places(const std::vector<std::size_t>& places) {
  if (places.empty()) return;
  std::size_t write = places.front(), next = 0;
  // `places` must hold no repeats: `next` moves on only at an exact match, so a repeat would keep
  // the later places from being taken out.
  for (std::size_t read = places.front(); read < order_.size(); ++read) {
    if (next < places.size() && places[next] == read) {
      ++next;
      slot(order_[read]) = PaneEntry{};  // its strings go now; the slot waits for the next row
      free_.push_back(order_[read]);
      continue;
    }
    order_[write++] = order_[read];
  }
  order_.resize(write);
}

std::vector<std::size_t> PaneRows::insert_sorted(std::size_t first, std::vector<PaneEntry> added,
                                                 const std::function<bool(const PaneEntry&, const PaneEntry&)>& less) {
  std::vector<std::size_t> inserted(added.size());
  std::size_t end = order_.size();
  order_.resize(order_.size() + added.size());
  // The last first, so each block of indices after a place moves once.
  for (std::size_t j = added.size(); j-- > 0;) {
    // With A C E shown and B D added, D finds place 2, E moves to 4 and D lands at 3; then B finds
    // place 1 among A C, C moves to 2 and B lands at 1.
    const auto place = std::upper_bound(begin() + static_cast<std::ptrdiff_t>(first),
                                        begin() + static_cast<std::ptrdiff_t>(end), added[j], less);
    const auto at = static_cast<std::size_t>(place - begin());
    std::move_backward(order_.begin() + static_cast<std::ptrdiff_t>(at), order_.begin() + static_cast<std::ptrdiff_t>(end),
                       order_.begin() + static_cast<std::ptrdiff_t>(end + j + 1));
    inserted[j] = at + j;
    end = at;
    order_[at + j] = hold(std::move(added[j]));
  }
  return inserted;
}

void PaneRows::reorder(const std::vector<std::uint32_t>& order) {
  // A row left out of `order` would go from view without its slot reaching free_, so `order` has
  // to name each row once.
  std::vector<std::uint32_t> slots = order_with_room(order.size());
  std::transform(order.begin(), order.end(), slots.begin(), [this](std::uint32_t i) { return order_[i]; });
  order_ = std::move(slots);
}

}  // namespace bl
