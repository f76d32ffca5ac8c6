/*
 * Keeps a queue of operations and starts an entry only when no started, unfinished one holds a
 * disk key it needs. Entries are appended with a start function and keys, then schedule_ops walks
 * the queue in order and starts those that fit. For local paths the keys are first worked out from
 * the text, then replaced by resolved ones that a task sends over a channel. An entry's phase is
 * read from its fields, mainly whether its start function is still set. Nothing here reacts when
 * an operation finishes or keys arrive: schedule_ops has to be called again.
 */
#include "ops/internal.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/paths.h"

namespace bl {

// The enum's value is the index, so the order here must match OperationKind and a new kind needs
// its own entry.
const char* op_kind_icon(OperationKind kind) {
  static constexpr std::array<const char*, 8> icons = {"copy",         "scissors", "trash-2", "undo-2",
                                                       "file-archive", "archive",  "globe",   "globe"};
  return icons[static_cast<std::size_t>(kind)];
}

// start_op empties the start function, so one still set means the entry has not been started.
bool op_waiting(const QueuedOperation& op) { return static_cast<bool>(op.start) && !op.finished; }
bool op_running(const QueuedOperation& op) { return op.job.has_value() && !op.finished; }

// The pointer leads into the vector's storage: appending or erasing may invalidate it.
QueuedOperation* find_op(std::vector<QueuedOperation>& queue, std::uint64_t id) {
  const auto it = std::ranges::find(queue, id, &QueuedOperation::id);
  return it == queue.end() ? nullptr : &*it;
}

namespace {

template <class KeyOf>
std::vector<std::string> keys_of(const std::vector<std::string>& paths, const MountTable& mounts, KeyOf key_of) {
  std::vector<std::string> keys;
  // A path without a key is skipped, and repeats stay in: callers remove them with
  // dedup_disk_keys.
  for (const auto& path : paths)
    if (auto key = key_of(path, mounts)) keys.push_back(std::move(*key));
  return keys;
}

// The keys of the paths as their text gives them, each once. A path lies on its folder's disk
// unless it is a mount point itself, so the table is searched once per folder, not per path:
// a selection of 100,000 files of one folder takes one search.
std::vector<std::string> text_disk_keys(const std::vector<std::string>& paths, const MountTable& mounts) {
  // These views point into the strings of `mounts`, which must outlive the set.
  std::unordered_set<std::string_view> mount_points;
  for (const MountEntry& mount : mounts) mount_points.insert(mount.mount_point);
  std::unordered_map<std::string, std::optional<std::string>> by_folder;
  std::vector<std::string> keys;
  const auto add = [&](std::optional<std::string> key) {
    if (key && std::ranges::find(keys, *key) == keys.end()) keys.push_back(std::move(*key));
  };
  for (const std::string& path : paths) {
    // With a disk mounted at /mnt/usb, that path itself is looked up directly, while /mnt/usb/a is
    // answered by its folder.
    if (mount_points.contains(path) || !has_parent(path)) {
      add(disk_key(path, mounts));
      continue;
    }
    auto [at, added] = by_folder.try_emplace(parent_path(path));
    if (added) {
      at->second = disk_key(at->first, mounts);
      add(at->second);
    }
  }
  return keys;
}

}  // namespace

// Resolving may block, so queue_planned_op calls this inside the task it hands to find_keys.
std::vector<std::string> collect_disk_keys(const std::vector<std::string>& paths, const MountTable& mounts) {
  return keys_of(paths, mounts, resolved_disk_key);
}

void dedup_disk_keys(std::vector<std::string>& keys) {
  // unique only drops neighbours, hence the sort: b, a, b becomes a, b, b and then a, b.
  std::ranges::sort(keys);
  const auto [first, last] = std::ranges::unique(keys);
  keys.erase(first, last);
}

namespace {

// Does not schedule. The reference returned holds only until the queue next grows or loses an
// entry.
QueuedOperation& append_op(OpsState& ops, OperationKind kind, std::string label, std::vector<std::string> disk_keys,
                           std::optional<PendingJournal> journal_info, StartFn start) {
  QueuedOperation op;
  op.label = std::move(label);
  op.disk_keys = std::move(disk_keys);
  op.journal_info = std::move(journal_info);
  op.id = ops.next_op_id++;
  op.start = std::move(start);
  op.kind = kind;
  return ops.queue.emplace_back(std::move(op));
}

}  // namespace

std::uint64_t enqueue_op(OpsState& ops, OperationKind kind, std::string label, std::vector<std::string> disk_keys,
                         std::optional<PendingJournal> journal_info, StartFn start, OpsTime now) {
  const std::uint64_t id =
      append_op(ops, kind, std::move(label), std::move(disk_keys), std::move(journal_info), std::move(start)).id;
  schedule_ops(ops.queue, now);
  return id;
}

LocalOpPlan plan_local_op(OperationKind kind, std::string label, std::vector<std::string> paths,
                          const MountTable& mounts, std::optional<PendingJournal> journal_info, StartFn start) {
  // The text's keys need no disk: they stand in should the worker's answer never come.
  std::vector<std::string> text_keys = text_disk_keys(paths, mounts);
  dedup_disk_keys(text_keys);
  return {.kind = kind,
          .label = std::move(label),
          .paths = std::move(paths),
          .text_keys = std::move(text_keys),
          .mounts = mounts,
          .journal_info = std::move(journal_info),
          .start = std::move(start)};
}

std::uint64_t queue_planned_op(OpsState& ops, LocalOpPlan plan, OpsTime now, std::function<void()> wake) {
  auto [sender, receiver] = channel<std::vector<std::string>>();
  // Set before the sender is handed over, so that no answer can come ahead of the wake function.
  if (wake) receiver.wake_on_send(std::move(wake));
  QueuedOperation& op = append_op(ops, plan.kind, std::move(plan.label), std::move(plan.text_keys),
                                  std::move(plan.journal_info), std::move(plan.start));
  // While this is set schedule_ops passes the entry over, so it never starts on its text keys with
  // an answer still due.
  op.keys_arriving.emplace(std::move(receiver));
  const std::uint64_t id = op.id;
  // Following a link may block on a slow or dead disk.
  ops.find_keys([sender = std::move(sender), paths = std::move(plan.paths), mounts = std::move(plan.mounts)]() mutable {
    std::vector<std::string> keys = collect_disk_keys(paths, mounts);
    dedup_disk_keys(keys);
    sender.send(std::move(keys));
  });
  schedule_ops(ops.queue, now);
  return id;
}

std::uint64_t queue_local_op(OpsState& ops, OperationKind kind, std::string label, std::vector<std::string> paths,
                               const MountTable& mounts, std::optional<PendingJournal> journal_info, StartFn start,
                               OpsTime now, std::function<void()> wake) {
  return queue_planned_op(
      ops, plan_local_op(kind, std::move(label), std::move(paths), mounts, std::move(journal_info), std::move(start)),
      now, std::move(wake));
}

// True if any entry stopped waiting for its keys, even when none came.
bool take_found_keys(std::vector<QueuedOperation>& queue) {
  bool found = false;
  for (auto& op : queue) {
    if (!op.keys_arriving) continue;
    auto got = op.keys_arriving->try_recv();
    if (got.status == RecvStatus::Empty) continue;
    // An answer without a value leaves the text keys in place, and the reset below lets the entry
    // be scheduled on them.
    if (got.has_value()) op.disk_keys = std::move(*got.value);
    op.keys_arriving.reset();
    found = true;
  }
  return found;
}

void schedule_ops(std::vector<QueuedOperation>& queue, OpsTime now) {
  take_found_keys(queue);
  // A paused entry still holds its keys: pausing frees no disk.
  std::set<std::string, std::less<>> busy;
  for (const auto& op : queue)
    if (!op.start && !op.finished) busy.insert(op.disk_keys.begin(), op.disk_keys.end());

  // Decide every entry first, so that an entry started in this pass holds its keys for the
  // later ones, then start in queue order.
  std::vector<QueuedOperation*> starting;
  for (auto& op : queue) {
    if (!op_waiting(op) || op.keys_arriving) continue;
    const auto held = std::ranges::find_if(op.disk_keys, [&](const std::string& key) { return busy.contains(key); });
    // A blocked entry reserves nothing: with A busy, an entry needing A and B waits, and a later
    // one needing only B starts ahead of it.
    if (held != op.disk_keys.end()) {
      op.waiting_for = *held;
      continue;
    }
    op.waiting_for.reset();
    busy.insert(op.disk_keys.begin(), op.disk_keys.end());
    starting.push_back(&op);
  }
  // The pointers hold because the queue does not change size in between; a start function must not
  // add or remove entries.
  for (auto* op : starting) start_op(*op, now);
}

void start_op(QueuedOperation& op, OpsTime now) {
  // Taken out before the call, so the entry no longer counts as waiting and its function runs
  // once.
  auto start = std::exchange(op.start, nullptr);
  op.job = std::move(start)();
  op.started_at = now;
  op.waiting_for.reset();
}

// An entry with a job is only told to cancel: it stays queued and keeps its keys until it is
// marked finished. One not yet started is erased at once.
void cancel_op(std::vector<QueuedOperation>& queue, std::uint64_t id, OpsTime now) {
  if (auto* op = find_op(queue, id)) {
    if (op->job) op->job->control.send(JobControl{JobControl::Cancel{}});
    else std::erase_if(queue, [id](const QueuedOperation& entry) { return entry.id == id; });
  }
  schedule_ops(queue, now);
}

void toggle_op_pause(std::vector<QueuedOperation>& queue, std::uint64_t id) {
  auto* op = find_op(queue, id);
  if (op == nullptr || !op->job) return;
  send_pause(*op, !op->paused);
}

// The entry must have a job, which toggle_op_pause checks. `paused` records what was asked, not an
// answer from the job.
void send_pause(QueuedOperation& op, bool pause) {
  if (pause) op.job->control.send(JobControl{JobControl::Pause{}});
  else op.job->control.send(JobControl{JobControl::Resume{}});
  op.paused = pause;
}

}  // namespace bl
