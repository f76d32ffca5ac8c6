/*
 * Derives the fraction, rate and time left of operations from their byte and file counters,
 * without changing them. Rates are averages since the start, not recent speeds; the time left and
 * the queue totals build on them.
 */
#include "ops/ops.h"

namespace bl {

float progress_fraction(const QueuedOperation& op) {
  if (op.bytes_total != 0) return static_cast<float>(op.bytes_done) / static_cast<float>(op.bytes_total);
  if (op.files_total != 0) return static_cast<float>(op.files_done) / static_cast<float>(op.files_total);
  return 0.0f;
}

double elapsed_seconds(const QueuedOperation& op, OpsTime now) {
  if (!op.started_at) return 0.0;
  return std::chrono::duration<double>(now - *op.started_at).count();
}

std::optional<double> op_rate(const QueuedOperation& op, OpsTime now) {
  const double elapsed = elapsed_seconds(op, now);
  if (op.paused || elapsed <= 0.5 || op.bytes_total == 0 || op.bytes_done == 0) return std::nullopt;
  const double rate = static_cast<double>(op.bytes_done) / elapsed;
  if (!(rate > 0.0)) return std::nullopt;
  return rate;
}

// With 200 of 600 bytes done in 4 s, the rate is 50 and the time left 400 / 50 = 8 s.
std::optional<double> op_time_left(const QueuedOperation& op, OpsTime now) {
  const auto rate = op_rate(op, now);
  if (!rate) return std::nullopt;
  const std::uint64_t left = op.bytes_total > op.bytes_done ? op.bytes_total - op.bytes_done : 0;
  return static_cast<double>(left) / *rate;
}

QueueTotals queue_totals(const std::vector<QueuedOperation>& queue, OpsTime now) {
  QueueTotals totals;
  for (const auto& op : queue) {
    if (!op_running(op)) continue;
    if (op.bytes_total != 0 && op.bytes_total >= op.bytes_done) totals.remaining_bytes += op.bytes_total - op.bytes_done;
    // An entry without a rate yet still adds its remaining bytes, so the total time reads high
    // until it has one.
    if (const auto rate = op_rate(op, now)) totals.rate += *rate;
  }
  if (totals.rate > 0.0) totals.time_left = static_cast<double>(totals.remaining_bytes) / totals.rate;
  return totals;
}

}  // namespace bl
