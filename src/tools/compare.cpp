// The folder compare scan: both trees walked at once and merged as they come into one verdict
// per relative path, and the compare state that takes the scan's events.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <variant>

#include "core/overload.h"
#include "core/take_waiting.h"
#include "core/thread.h"
#include "platform/walker.h"
#include "core/unicode.h"
#include "tools/compare.h"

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

}  // namespace

FileStamp file_stamp(const struct stat& st) {
  const StampKind kind = S_ISREG(st.st_mode) ? StampKind::File : S_ISLNK(st.st_mode) ? StampKind::Link : StampKind::Other;
  return FileStamp{static_cast<std::uint64_t>(st.st_size), file_ticks(st.st_mtim), kind};
}

namespace {

CompareEntry make_entry(std::string&& rel_path, const FileStamp* left, const FileStamp* right) {
  CompareEntry entry;
  entry.rel_path = std::move(rel_path);
  if (left) entry.left = *left;
  if (right) entry.right = *right;
  entry.status = compare_status(entry.left, entry.right);
  entry.action = initial_action(entry);
  return entry;
}

void count_file(CompareScanCounter& counter, const Sender<CompareScanEvent>& sender) {
  if ((counter.files.fetch_add(1, std::memory_order_relaxed) + 1) % COMPARE_PROGRESS_EVERY != 0) return;
  // Each multiple reached sends the next one, so two walks never send their counts out of order.
  std::lock_guard lock(counter.sending);
  counter.announced += COMPARE_PROGRESS_EVERY;
  sender.send({CompareScanEvent::Progress{counter.announced}});
}

// Small enough to come from the heap again and again rather than from fresh pages.
constexpr std::size_t LEFT_BATCH_FILES = 1024;

struct LeftBatch {
  std::vector<CompareFile> files;
  bool last = false;  // the left walk is over
};

// The left tree's files as the helper thread hands them over, read in order by the merge.
struct LeftFiles {
  Receiver<LeftBatch> receiver;
  std::vector<CompareFile> batch = {};
  std::size_t next = 0;
  bool over = false;    // the last batch came, or the channel closed
  bool failed = false;  // the channel closed without the last batch: the left walk failed
};

// The next left file, waiting for the helper when its walk has not got that far; null at the end.
CompareFile* peek_left(LeftFiles& left) {
  while (left.next == left.batch.size() && !left.over) {
    Received<LeftBatch> got = left.receiver.recv();
    if (!got.has_value()) {
      left.over = left.failed = true;
      break;
    }
    left.batch = std::move(got.value->files);
    left.next = 0;
    left.over = got.value->last;
  }
  return left.next < left.batch.size() ? &left.batch[left.next] : nullptr;
}

// The left files that sort before `right` become left-only entries (all that are left when
// `right` is null); the left file equal to `right` joins it in one entry.
void merge_up_to(LeftFiles& left, CompareFile* right, std::vector<CompareEntry>& entries) {
  CompareFile* l = peek_left(left);
  for (; l != nullptr && (right == nullptr || path_order_less(l->rel_path, right->rel_path)); l = peek_left(left)) {
    entries.push_back(make_entry(std::move(l->rel_path), &l->stamp, nullptr));
    ++left.next;
  }
  if (right == nullptr) return;
  const bool both = l != nullptr && l->rel_path == right->rel_path;
  entries.push_back(make_entry(std::move(right->rel_path), both ? &l->stamp : nullptr, &right->stamp));
  left.next += both;
}

void skip_rest_of_left(LeftFiles& left) {
  while (peek_left(left) != nullptr) left.next = left.batch.size();
}

// The helper thread's body: the left tree in batches, the last one marked.
void send_left_files(const std::string& root, const Sender<LeftBatch>& batches, const Sender<CompareScanEvent>& sender,
                     CompareScanCounter& counter, const std::atomic<bool>& cancel) {
  LeftBatch batch;
  batch.files.reserve(LEFT_BATCH_FILES);
  const auto on_file = [&](CompareFile&& file) {
    batch.files.push_back(std::move(file));
    if (batch.files.size() < LEFT_BATCH_FILES) return;
    batches.send(std::move(batch));
    batch = {};
    batch.files.reserve(LEFT_BATCH_FILES);
  };
  scan_compare_tree(root, on_file, sender, counter, cancel);
  batch.last = true;
  batches.send(std::move(batch));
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

bool sync_offered(const CompareEntry& entry, SyncAction action) {
  const bool from_left = action == SyncAction::LeftToRight;
  if (action == SyncAction::None) return true;
  const std::optional<FileStamp>& source = from_left ? entry.left : entry.right;
  const std::optional<FileStamp>& target = from_left ? entry.right : entry.left;
  return !entry.name_conflict && source && source->kind == StampKind::File &&
         (!target || target->kind == StampKind::File);
}

SyncAction initial_action(const CompareEntry& entry) {
  const SyncAction action = default_action(entry.status);
  return sync_offered(entry, action) ? action : SyncAction::None;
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

void scan_compare_tree(const std::string& root, const std::function<void(CompareFile&&)>& on_file,
                       const Sender<CompareScanEvent>& sender, CompareScanCounter& counter,
                       const std::atomic<bool>& cancel) {
  WalkVisitor visitor;
  visitor.entry = [&](const WalkEntry& e) {
    // Links are never entered; they, fifos, sockets and devices are listed by kind so that no
    // sync ever puts a file in their place.
    if (e.kind == EntryKind::Folder) return WalkAnswer::Continue;
    on_file({e.relative, file_stamp(e.st)});
    count_file(counter, sender);
    return WalkAnswer::Continue;
  };
  WalkOptions options;
  options.cancel = &cancel;
  options.cross_devices = CrossDevices::DescendMounts;
  (void)walk(root, visitor, options);  // a missing root simply adds nothing
}

void mark_name_conflicts(std::vector<CompareEntry>& entries, const std::string& left_root,
                         const std::string& right_root) {
  const int left_fd = open_folder(left_root);
  const int right_fd = open_folder(right_root);
  std::unordered_set<std::string> twins;  // lower_text of each name found taken
  for (CompareEntry& e : entries) {
    if (e.left && e.right) continue;
    const int other = e.left ? right_fd : left_fd;
    struct stat st {};
    if (other < 0 || ::fstatat(other, e.rel_path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    e.name_conflict = true;
    twins.insert(lower_text(e.rel_path));
  }
  for (const int fd : {left_fd, right_fd})
    if (fd >= 0) ::close(fd);
  for (CompareEntry& e : entries) {
    if (!twins.empty() && !e.name_conflict && twins.contains(lower_text(e.rel_path))) e.name_conflict = true;
    if (e.name_conflict) e.action = SyncAction::None;
  }
}

void keep_unchanged_actions(std::vector<CompareEntry>& after, const std::vector<CompareEntry>& before) {
  auto old = before.begin();
  for (CompareEntry& e : after) {
    while (old != before.end() && path_order_less(old->rel_path, e.rel_path)) ++old;
    if (old == before.end()) return;
    if (old->rel_path == e.rel_path && old->left == e.left && old->right == e.right &&
        old->name_conflict == e.name_conflict && sync_offered(e, old->action))
      e.action = old->action;
  }
}

void order_compare_entries(std::vector<CompareEntry>& entries) {
  const auto less = [](const CompareEntry& a, const CompareEntry& b) { return path_order_less(a.rel_path, b.rel_path); };
  const auto not_before = [&](const CompareEntry& a, const CompareEntry& b) { return !less(a, b); };
  if (std::adjacent_find(entries.begin(), entries.end(), not_before) == entries.end()) return;
  std::stable_sort(entries.begin(), entries.end(), less);
  std::vector<CompareEntry> joined;
  joined.reserve(entries.size());
  for (CompareEntry& e : entries) {
    if (joined.empty() || joined.back().rel_path != e.rel_path) {
      joined.push_back(std::move(e));
      continue;
    }
    CompareEntry& into = joined.back();
    if (e.left) into.left = e.left;
    if (e.right) into.right = e.right;
    into.status = compare_status(into.left, into.right);
    into.action = initial_action(into);
  }
  entries = std::move(joined);
}

void compare_scan_worker(std::string left_root, std::string right_root, Sender<CompareScanEvent> sender,
                         CancelFlag cancel) {
  // Both trees are walked at the same time: the left one on a helper thread that hands its files
  // over in batches, the right one here, each right file merged with the left ones before it.
  auto counter = std::make_shared<CompareScanCounter>();
  auto [batch_sender, batch_receiver] = channel<LeftBatch>();
  spawn_detached([root = left_root, sender, batches = std::move(batch_sender), counter, cancel] {
    try {
      send_left_files(root, batches, sender, *counter, *cancel);
    } catch (...) {
      // The channel closes without the last batch: the worker sends no entries.
    }
  });
  LeftFiles left{std::move(batch_receiver)};
  std::vector<CompareEntry> entries;
  try {
    scan_compare_tree(
        right_root, [&](CompareFile&& right) { merge_up_to(left, &right, entries); }, sender, *counter, *cancel);
    merge_up_to(left, nullptr, entries);
    order_compare_entries(entries);
    if (!cancel->load()) mark_name_conflicts(entries, left_root, right_root);
  } catch (...) {
    entries.clear();  // Done still goes out, so the window leaves its scanning state
  }
  skip_rest_of_left(left);  // the helper's walk ends before Done
  if (left.failed || cancel->load()) entries.clear();
  sender.send({CompareScanEvent::Done{std::move(entries)}});
}

CompareScan start_compare_scan(const std::string& left_root, const std::string& right_root,
                               const std::function<void()>& wake) {
  auto [sender, receiver] = channel<CompareScanEvent>();
  receiver.wake_on_send(wake);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  spawn_detached([left_root, right_root, sender = std::move(sender), cancel]() mutable {
    compare_scan_worker(std::move(left_root), std::move(right_root), std::move(sender), std::move(cancel));
  });
  return {std::move(receiver), std::move(cancel)};
}

CompareState open_compare_state(std::string left_root, std::string right_root, std::function<void()> wake) {
  CompareState state;
  state.wake = std::move(wake);
  state.left_root = std::move(left_root);
  state.right_root = std::move(right_root);
  state.scan_events = start_compare_scan(state.left_root, state.right_root, state.wake);
  return state;
}

void rescan_compare(CompareState& state, RescanChoices choices) {
  state.kept_choices.clear();
  if (choices == RescanChoices::KeepUnchanged) std::swap(state.kept_choices, state.entries);
  state.entries.clear();
  state.scanning = true;
  state.files_scanned = 0;
  state.hash_events.reset();  // its results must not reach the new entries
  state.hashing = false;
  state.sidecars_written.reset();
  state.sidecar_events.reset();  // its count belongs to the entries just dropped
  state.scan_events = start_compare_scan(state.left_root, state.right_root, state.wake);
}

void cancel_compare_scan(CompareState& state) {
  if (state.scan_events) state.scan_events->cancel->store(true);
  state.scan_events.reset();
  state.scanning = false;
}

bool drain_compare_scan(CompareState& state) {
  if (!state.scan_events) return false;
  bool hash_due = false;
  const bool gone = take_waiting(state.scan_events->receiver, [&](auto& event) { std::visit(Overload{
                                     [&](CompareScanEvent::Progress& p) { state.files_scanned = p.files; },
                                     [&](CompareScanEvent::Done& d) {
                                       state.entries = std::move(d.entries);
                                       keep_unchanged_actions(state.entries, state.kept_choices);
                                       state.kept_choices.clear();
                                       state.scanning = false;
                                       hash_due = state.criterion == CompareCriterion::Sha256;
                                     },
                                 }, event.value); });
  if (gone) {
    // A worker gone without its Done must not leave the window scanning for ever.
    state.scan_events.reset();
    state.scanning = false;
  }
  return hash_due;
}

}  // namespace bl
