// Test helpers: queue entries whose worker ends the test holds, fixture mounts and a clock.
#pragma once
#include "ops/ops.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bl {

// The worker side of one fake job, filled when the queue calls the start closure.
struct FakeJob {
  std::optional<Sender<ProgressMessage>> progress;
  std::optional<Receiver<JobControl>> control;
  int starts = 0;

  template <class Message>
  void send(Message message) {
    progress->send(ProgressMessage{std::move(message)});
  }
  // Short names of every control message received so far ("Pause", "Conflict Skip").
  std::vector<std::string> controls();
};

// A start closure that hands the worker ends to `job`.
StartFn fake_start(std::shared_ptr<FakeJob> job);

// "/" plus the separate disks /mnt/a, /mnt/b and /mnt/c.
const MountTable& fixture_mounts();

// Enqueues a fake job with the keys of `paths` on the fixture mounts; a relative path (as a
// server transfer's, which holds no disk) has none.
std::shared_ptr<FakeJob> enqueue_fake(OpsState& ops, const std::vector<std::string>& paths, OpsTime now,
                                      std::optional<PendingJournal> note = std::nullopt,
                                      OperationKind kind = OperationKind::Copy);

// Keeps the queue's finding of disk keys until the test runs it, on the test's thread.
struct HeldKeyFinding {
  explicit HeldKeyFinding(OpsState& ops);
  void run_all();
  std::vector<std::function<void()>> held;
};

inline OpsTime t0() { return OpsTime{} + std::chrono::hours(1); }

// Sets UI_LANG for the scope.
struct ScopedLang {
  explicit ScopedLang(std::uint8_t lang) : old(UI_LANG.exchange(lang)) {}
  ~ScopedLang() { UI_LANG = old; }
  std::uint8_t old;
};

}  // namespace bl
