// The folder compare scan: both trees walked into sorted maps, merged into one verdict per
// relative path, and the compare state that takes the scan's events.
#include <sys/stat.h>

#include <limits>

#include "core/overload.h"
#include "core/thread.h"
#include "platform/walker.h"
#include "tools/take_waiting.h"
#include "tools/tools.h"

namespace bl {

namespace {

// Seconds from 1601-01-01 (the tick origin) to 1970-01-01.
constexpr std::int64_t EPOCH_GAP_SECONDS = 11'644'473'600;
constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;

std::optional<std::uint64_t> file_ticks(const struct timespec& time) {
  if (time.tv_sec < -EPOCH_GAP_SECONDS) return std::nullopt;
  const auto seconds = static_cast<std::uint64_t>(time.tv_sec + EPOCH_GAP_SECONDS);
  if (seconds > std::numeric_limits<std::uint64_t>::max() / TICKS_PER_SECOND - 1) return std::nullopt;
  return seconds * TICKS_PER_SECOND + static_cast<std::uint64_t>(time.tv_nsec) / 100;
}

CompareEntry make_entry(const std::string& rel_path, const FileStamp* left, const FileStamp* right) {
  CompareEntry entry;
  entry.rel_path = rel_path;
  if (left) entry.left = *left;
  if (right) entry.right = *right;
  entry.status = compare_status(entry.left, entry.right);
  entry.action = default_action(entry.status);
  return entry;
}

}  // namespace

CompareStatus compare_status(const std::optional<FileStamp>& left, const std::optional<FileStamp>& right) {
  if (!right) return CompareStatus::LeftOnly;
  if (!left) return CompareStatus::RightOnly;
  if (left->size != right->size) return CompareStatus::Different;
  if (left->modified && right->modified) {
    const std::uint64_t a = *left->modified, b = *right->modified;
    if ((a > b ? a - b : b - a) >= SAME_TIME_TICKS) return CompareStatus::Different;
  }
  return CompareStatus::Same;
}

SyncAction default_action(CompareStatus status) {
  switch (status) {
    case CompareStatus::LeftOnly: return SyncAction::LeftToRight;
    case CompareStatus::RightOnly: return SyncAction::RightToLeft;
    default: return SyncAction::None;
  }
}

bool path_order_less(std::string_view a, std::string_view b) {
  // The separator ranks below every byte, which is exactly component-wise order for paths
  // without empty components.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

void scan_compare_tree(const std::string& root, CompareTree& tree, const Sender<CompareScanEvent>& sender,
                       std::uint64_t& counter, const std::atomic<bool>& cancel) {
  WalkVisitor visitor;
  visitor.entry = [&](const WalkEntry& e) {
    // Links are reported as links and never entered; fifos, sockets and devices are no files
    // to compare or copy.
    if (e.kind != EntryKind::File) return WalkAnswer::Continue;
    tree.insert_or_assign(e.relative,
                          FileStamp{static_cast<std::uint64_t>(e.st.st_size), file_ticks(e.st.st_mtim)});
    if (++counter % COMPARE_PROGRESS_EVERY == 0) sender.send({CompareScanEvent::Progress{counter}});
    return WalkAnswer::Continue;
  };
  WalkOptions options;
  options.cancel = &cancel;
  (void)walk(root, visitor, options);  // a missing root simply adds nothing
}

std::vector<CompareEntry> merge_compare_trees(const CompareTree& left, const CompareTree& right) {
  // Both maps are already in path order: one pass merges them.
  std::vector<CompareEntry> entries;
  entries.reserve(std::max(left.size(), right.size()));
  auto l = left.begin(), r = right.begin();
  const ComparePathLess less;
  while (l != left.end() || r != right.end()) {
    if (r == right.end() || (l != left.end() && less(l->first, r->first))) {
      entries.push_back(make_entry(l->first, &l->second, nullptr));
      ++l;
    } else if (l == left.end() || less(r->first, l->first)) {
      entries.push_back(make_entry(r->first, nullptr, &r->second));
      ++r;
    } else {
      entries.push_back(make_entry(l->first, &l->second, &r->second));
      ++l;
      ++r;
    }
  }
  return entries;
}

void compare_scan_worker(std::string left_root, std::string right_root, Sender<CompareScanEvent> sender,
                         CancelFlag cancel) {
  std::vector<CompareEntry> entries;
  try {
    CompareTree left, right;
    std::uint64_t counter = 0;
    scan_compare_tree(left_root, left, sender, counter, *cancel);
    if (!cancel->load()) scan_compare_tree(right_root, right, sender, counter, *cancel);
    if (!cancel->load()) entries = merge_compare_trees(left, right);
  } catch (...) {
    entries.clear();  // Done still goes out, so the window leaves its scanning state
  }
  sender.send({CompareScanEvent::Done{std::move(entries)}});
}

CompareScan start_compare_scan(const std::string& left_root, const std::string& right_root) {
  auto [sender, receiver] = channel<CompareScanEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  spawn_detached([left_root, right_root, sender = std::move(sender), cancel]() mutable {
    compare_scan_worker(std::move(left_root), std::move(right_root), std::move(sender), std::move(cancel));
  });
  return {std::move(receiver), std::move(cancel)};
}

CompareState open_compare_state(std::string left_root, std::string right_root) {
  CompareState state;
  state.left_root = std::move(left_root);
  state.right_root = std::move(right_root);
  state.scan_events = start_compare_scan(state.left_root, state.right_root);
  return state;
}

void rescan_compare(CompareState& state) {
  state.entries.clear();
  state.scanning = true;
  state.files_scanned = 0;
  state.hash_events.reset();  // its results must not reach the new entries
  state.hashing = false;
  state.sidecars_written.reset();
  state.sidecar_events.reset();  // its count belongs to the entries just dropped
  state.scan_events = start_compare_scan(state.left_root, state.right_root);
}

void cancel_compare_scan(CompareState& state) {
  if (state.scan_events) state.scan_events->cancel->store(true);
  state.scan_events.reset();
  state.scanning = false;
}

bool drain_compare_scan(CompareState& state) {
  if (!state.scan_events) return false;
  bool hash_due = false;
  const bool gone = take_waiting(state.scan_events->receiver,
                                 Overload{
                                     [&](CompareScanEvent::Progress& p) { state.files_scanned = p.files; },
                                     [&](CompareScanEvent::Done& d) {
                                       state.entries = std::move(d.entries);
                                       state.scanning = false;
                                       hash_due = state.criterion == CompareCriterion::Sha256;
                                     },
                                 });
  if (gone) {
    // A worker gone without its Done must not leave the window scanning for ever.
    state.scan_events.reset();
    state.scanning = false;
  }
  return hash_due;
}

}  // namespace bl
