// Carrying out what the queue and progress panels asked for in one frame.
#include "ops/internal.h"
#include "ops/panels.h"

#include <algorithm>

namespace bl {

namespace {

void start_now(std::vector<QueuedOperation>& queue, std::uint64_t id, OpsTime now) {
  auto* op = find_op(queue, id);
  if (op != nullptr && op_waiting(*op)) start_op(*op, now);
}

// Swaps a waiting entry with its neighbour among the waiting ones; the entries in between
// that run or have finished keep their places.
void reorder(std::vector<QueuedOperation>& queue, std::uint64_t id, int step, OpsTime now) {
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < queue.size(); ++i)
    if (op_waiting(queue[i])) waiting.push_back(i);
  const auto place = std::ranges::find_if(waiting, [&](std::size_t i) { return queue[i].id == id; });
  if (place == waiting.end()) return;
  const auto target = (place - waiting.begin()) + step;
  if (target < 0 || target >= std::ssize(waiting)) return;
  std::swap(queue[*place], queue[waiting[static_cast<std::size_t>(target)]]);
  schedule_ops(queue, now);
}

}  // namespace

void apply_requests_to_queue(std::vector<QueuedOperation>& queue, const QueueRequests& requests, OpsTime now) {
  apply_answer_slots(queue, requests.answers, [&] {
    for (const auto id : requests.cancel) cancel_op(queue, id, now);
    for (const auto id : requests.start_now) start_now(queue, id, now);
    for (const auto id : requests.toggle_pause) toggle_op_pause(queue, id);
    for (const auto& [id, step] : requests.reorder) reorder(queue, id, step, now);
    std::erase_if(queue, [&](const QueuedOperation& op) { return std::ranges::find(requests.dismiss, op.id) != requests.dismiss.end(); });
  });
}

QueueCounts queue_counts(const std::vector<QueuedOperation>& queue) {
  QueueCounts counts;
  for (const auto& op : queue) {
    counts.running += op_running(op) ? 1 : 0;
    counts.waiting += op_waiting(op) ? 1 : 0;
  }
  counts.all_paused = all_paused(queue);
  return counts;
}

}  // namespace bl
