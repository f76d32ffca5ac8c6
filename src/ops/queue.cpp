#include "ops/internal.h"

#include <algorithm>
#include <array>
#include <set>

namespace bl {

const char* op_kind_icon(OperationKind kind) {
  static constexpr std::array<const char*, 8> icons = {"copy",         "scissors", "trash-2", "undo-2",
                                                       "file-archive", "archive",  "globe",   "globe"};
  return icons[static_cast<std::size_t>(kind)];
}

bool op_waiting(const QueuedOperation& op) { return static_cast<bool>(op.start) && !op.finished; }
bool op_running(const QueuedOperation& op) { return op.job.has_value() && !op.finished; }

QueuedOperation* find_op(std::vector<QueuedOperation>& queue, std::uint64_t id) {
  const auto it = std::ranges::find(queue, id, &QueuedOperation::id);
  return it == queue.end() ? nullptr : &*it;
}

std::vector<std::string> pair_disk_key(std::string_view first, std::string_view second, const MountTable& mounts) {
  std::vector<std::string> keys;
  for (const auto path : {first, second})
    if (auto key = disk_key(path, mounts)) keys.push_back(std::move(*key));
  return keys;
}

std::vector<std::string> collect_disk_keys(const std::vector<std::string>& paths, const MountTable& mounts) {
  std::vector<std::string> keys;
  for (const auto& path : paths)
    if (auto key = disk_key(path, mounts)) keys.push_back(std::move(*key));
  return keys;
}

void dedup_disk_keys(std::vector<std::string>& keys) {
  std::ranges::sort(keys);
  const auto [first, last] = std::ranges::unique(keys);
  keys.erase(first, last);
}

std::uint64_t enqueue_op(OpsState& ops, OperationKind kind, std::string label, std::vector<std::string> disk_keys,
                         std::optional<PendingJournal> journal_info, StartFn start, OpsTime now) {
  QueuedOperation op;
  op.label = std::move(label);
  op.disk_keys = std::move(disk_keys);
  op.journal_info = std::move(journal_info);
  op.id = ops.next_op_id++;
  op.start = std::move(start);
  op.kind = kind;
  ops.queue.push_back(std::move(op));
  schedule_ops(ops.queue, now);
  return ops.queue.back().id;
}

void schedule_ops(std::vector<QueuedOperation>& queue, OpsTime now) {
  // A paused entry still holds its keys: pausing frees no disk.
  std::set<std::string, std::less<>> busy;
  for (const auto& op : queue)
    if (!op.start && !op.finished) busy.insert(op.disk_keys.begin(), op.disk_keys.end());

  // Decide every entry first, so that an entry started in this pass holds its keys for the
  // later ones, then start in queue order.
  std::vector<QueuedOperation*> starting;
  for (auto& op : queue) {
    if (!op_waiting(op)) continue;
    const auto held = std::ranges::find_if(op.disk_keys, [&](const std::string& key) { return busy.contains(key); });
    if (held != op.disk_keys.end()) {
      op.waiting_for = *held;
      continue;
    }
    op.waiting_for.reset();
    busy.insert(op.disk_keys.begin(), op.disk_keys.end());
    starting.push_back(&op);
  }
  for (auto* op : starting) start_op(*op, now);
}

void start_op(QueuedOperation& op, OpsTime now) {
  auto start = std::exchange(op.start, nullptr);
  op.job = std::move(start)();
  op.started_at = now;
  op.waiting_for.reset();
}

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

void send_pause(QueuedOperation& op, bool pause) {
  if (pause) op.job->control.send(JobControl{JobControl::Pause{}});
  else op.job->control.send(JobControl{JobControl::Resume{}});
  op.paused = pause;
}

}  // namespace bl
