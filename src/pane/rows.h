// Owns: a tab's rows, held where they were put and shown in an order of indices into them.
// Does not: sort, filter or list them (pane.h does).
#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace bl {

// One listed row. Names and paths are bytes; show them through display_text.
struct PaneEntry {
  std::string name;  // the file or folder name, or ".."
  // The folder listed: local, or a pseudo-path inside the archive or remote root. One string
  // shared by the listing's rows, so a row carries no path of its own: entry_path makes it.
  std::shared_ptr<const std::string> folder;
  std::string extension = {};  // lower case, without the dot; empty for folders and the ".." row
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified = {};  // Windows file time; none for ".." and archive folders
  bool is_dir = false;                   // a link to a folder is a link, not a folder
  bool is_symlink = false;
  bool hidden = false;  // the name begins with "."
  bool is_parent = false;
  // An archive file row's record in the archive's index: entries of one name list as rows of
  // one path, and each row reads its own.
  std::uint32_t archive_record = NO_ARCHIVE_RECORD;
  static constexpr std::uint32_t NO_ARCHIVE_RECORD = UINT32_MAX;
};

class PaneRows;

// The rows as they stood, read by a worker while the tab's own go on changing: the listing's
// rows are shared with the tab, not copied, and the few that came after it are copies.
class RowsSnapshot {
 public:
  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  const PaneEntry& operator[](std::size_t at) const {
    const std::uint32_t held = order_[at];
    return held < base_->size() ? (*base_)[held] : added_[held - base_->size()];
  }
  const PaneEntry& front() const { return (*this)[0]; }
  const PaneEntry& back() const { return (*this)[size() - 1]; }

 private:
  friend class PaneRows;
  std::shared_ptr<const std::vector<PaneEntry>> base_;
  std::vector<PaneEntry> added_;
  std::vector<std::uint32_t> order_;
};

// A tab's rows in display order, read like a vector. A row never moves once it is held: one
// coming in or going out of a million moves 4-byte indices, not rows, and a new order is a
// new list of indices. Each row keeps its slot while it is held, so what is kept per row (the
// selection) is kept by slot.
class PaneRows {
 public:
  template <bool Const>
  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = PaneEntry;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const PaneEntry&, PaneEntry&>;
    using pointer = std::conditional_t<Const, const PaneEntry*, PaneEntry*>;
    using Rows = std::conditional_t<Const, const PaneRows, PaneRows>;

    Iterator() = default;
    Iterator(Rows* rows, std::size_t at) : rows_(rows), at_(static_cast<difference_type>(at)) {}
    operator Iterator<true>() const requires(!Const) { return {rows_, static_cast<std::size_t>(at_)}; }

    reference operator*() const { return (*rows_)[static_cast<std::size_t>(at_)]; }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }
    Iterator& operator++() { return ++at_, *this; }
    Iterator operator++(int) { return {rows_, static_cast<std::size_t>(at_++)}; }
    Iterator& operator--() { return --at_, *this; }
    Iterator operator--(int) { return {rows_, static_cast<std::size_t>(at_--)}; }
    Iterator& operator+=(difference_type n) { return at_ += n, *this; }
    Iterator& operator-=(difference_type n) { return at_ -= n, *this; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.at_ - b.at_; }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }

   private:
    Rows* rows_ = nullptr;
    difference_type at_ = 0;
  };
  using iterator = Iterator<true>;
  using const_iterator = Iterator<true>;
  using value_type = PaneEntry;
  using size_type = std::size_t;

  PaneRows() = default;
  PaneRows(std::vector<PaneEntry> rows);  // NOLINT: rows in display order become a tab's rows
  PaneRows(std::initializer_list<PaneEntry> rows) : PaneRows(std::vector<PaneEntry>(rows)) {}
  // A copy holds rows of its own; only a snapshot shares them.
  PaneRows(const PaneRows& other);
  PaneRows& operator=(const PaneRows& other) { return *this = PaneRows(other); }
  PaneRows(PaneRows&&) noexcept = default;
  PaneRows& operator=(PaneRows&&) noexcept = default;

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  // Rows are read through const access only, so that a read never unshares them.
  const PaneEntry& operator[](std::size_t at) const { return slot(order_[at]); }
  PaneEntry& edit(std::size_t at) { return slot(order_[at]); }
  const PaneEntry& at(std::size_t at) const;
  const PaneEntry& front() const { return (*this)[0]; }
  const PaneEntry& back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  void push_back(PaneEntry row);
  // Takes out the rows at `places` (ascending display indices).
  void erase_places(const std::vector<std::size_t>& places);
  // Puts `added` (ascending by `less`) after the rows from `first` on that do not sort after
  // them, as a stable sort would; answers their final indices, ascending.
  std::vector<std::size_t> insert_sorted(std::size_t first, std::vector<PaneEntry> added,
                                         const std::function<bool(const PaneEntry&, const PaneEntry&)>& less);
  // Shows the rows in a new order: `order[i]` is the display index of the row to show at i.
  void reorder(const std::vector<std::uint32_t>& order);

  // The slot of the row shown at `at`.
  std::uint32_t slot_of(std::size_t at) const { return order_[at]; }
  // One past the highest slot; the slots of rows taken out are among them until filled again.
  std::size_t slot_count() const { return base_size() + added_.size(); }
  const std::vector<std::uint32_t>& free_slots() const { return free_; }
  RowsSnapshot snapshot() const;

 private:
  std::size_t base_size() const { return base_ ? base_->size() : 0; }
  const PaneEntry& slot(std::uint32_t at) const {
    return at < base_size() ? (*base_)[at] : added_[at - base_size()];
  }
  PaneEntry& slot(std::uint32_t at);
  std::uint32_t hold(PaneEntry row);

  // The rows of the listing installed, where it put them; shared with a snapshot until a row
  // of them changes.
  std::shared_ptr<std::vector<PaneEntry>> base_ = std::make_shared<std::vector<PaneEntry>>();
  std::deque<PaneEntry> added_;     // rows that came after it: a deque grows without moving any
  std::vector<std::uint32_t> free_;  // the slots of rows taken out, filled first
  std::vector<std::uint32_t> order_;  // the slots in display order
};

}  // namespace bl
