/*
 * Checks how a worker reads its control channel and how start_job reports over the progress
 * channel. The table tests queue all control messages first and then call the function under test
 * on the same thread, so each row has to lead to a return. Tests that need a worker held by a
 * pause run it through std::async and send the releasing message later. The StartJob tests run
 * whole jobs and set OPS_LANG beforehand, since the title's language follows it.
 */
#include "briskops/job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "support/wait.h"

namespace bl {

namespace {
using namespace std::chrono_literals;
// A span within which a held worker must not have returned: no wait, only a check.
constexpr auto STILL_HELD = 50ms;

JobControl pause() { return {JobControl::Pause{}}; }
JobControl resume() { return {JobControl::Resume{}}; }
JobControl cancel() { return {JobControl::Cancel{}}; }
JobControl skip() { return {JobControl::Conflict{{ConflictAction::Skip, ""}}}; }
JobControl rename_to(std::string name) { return {JobControl::Conflict{{ConflictAction::Rename, std::move(name)}}}; }
JobControl trash_skip() { return {JobControl::TrashChoice{TrashFailureChoice::Skip}}; }

// A row with a pause needs a later resume or cancel, or drop_sender, because the sender otherwise
// outlives the check and the paused call would block forever.
struct Queued {
  std::vector<JobControl> messages;
  bool drop_sender = false;
};

// Queues the messages, drops the sender if asked, and hands the receiver to `check`.
template <class F>
auto with_control(const Queued& queued, F check) {
  auto [tx, rx] = channel<JobControl>();
  for (const auto& m : queued.messages) tx.send(m);
  // Moving tx into a local destroys the sender at the end of this block, before the check starts.
  if (queued.drop_sender) { auto gone = std::move(tx); }
  auto result = check(rx);
  // Probes once the check has returned: Value means that a message was left unread.
  return std::pair{result, rx.try_recv().status};
}

struct CheckCase {
  const char* name;
  Queued queued;
  bool cancelled;
};

TEST(CheckCancelled, ControlChannelContents) {
  // One resume ends the pause however many pauses came before it: pause, skip, trash_skip, pause,
  // resume gives false. A closed channel counts as cancelled, so a paused worker whose sender is
  // gone ends instead of waiting forever.
  const CheckCase cases[] = {
      {"empty", {{}}, false},
      {"disconnected", {{}, true}, true},
      {"cancel", {{cancel()}}, true},
      {"pause then resume", {{pause(), resume()}}, false},
      {"pause then dropped sender", {{pause()}, true}, true},
      {"resume then cancel", {{resume(), cancel()}}, true},
      {"answers while paused are discarded", {{pause(), skip(), trash_skip(), pause(), resume()}}, false},
      {"pause then cancel", {{pause(), skip(), cancel()}}, true},
      {"stray answers are discarded", {{skip(), trash_skip(), resume()}}, false},
  };
  for (const auto& c : cases) {
    auto [cancelled, after] = with_control(c.queued, [](auto& rx) { return check_cancelled(rx); });
    EXPECT_EQ(cancelled, c.cancelled) << c.name;
    // One call consumes everything that was waiting when it did not end as cancelled.
    if (!cancelled) {
      EXPECT_NE(after, RecvStatus::Value) << c.name;
    }
  }
}

TEST(CheckCancelled, PauseHoldsTheWorkerUntilResume) {
  auto [tx, rx] = channel<JobControl>();
  tx.send(pause());
  auto worker = std::async(std::launch::async, [&rx] { return check_cancelled(rx); });
  // Timeout is the passing result, so a slow thread start cannot fail this; only a worker that has
  // already returned can.
  EXPECT_EQ(worker.wait_for(STILL_HELD), std::future_status::timeout);
  tx.send(skip());  // an answer while paused does not release the worker
  EXPECT_EQ(worker.wait_for(STILL_HELD), std::future_status::timeout);
  tx.send(resume());
  EXPECT_FALSE(worker.get());
}

struct WaitCase {
  const char* name;
  Queued queued;
  std::optional<ConflictAction> answer;  // nothing: cancelled
  std::string new_name = "";
};

TEST(WaitConflictChoice, ControlChannelContents) {
  // An answer met during a pause is kept but counts only once a resume follows: pause, skip,
  // resume gives Skip, while pause, skip, cancel gives nothing. Messages are taken in order, so a
  // skip queued behind a cancel is too late.
  const WaitCase cases[] = {
      {"answer", {{skip()}}, ConflictAction::Skip},
      {"disconnected", {{}, true}, std::nullopt},
      {"cancel", {{cancel()}}, std::nullopt},
      {"trash answer, pause, resume discarded", {{trash_skip(), pause(), resume(), rename_to("b.txt")}},
       ConflictAction::Rename, "b.txt"},
      {"resume then cancel", {{resume(), cancel(), skip()}}, std::nullopt},
      {"answer mixed with pause, then resume", {{pause(), skip(), resume()}}, ConflictAction::Skip},
      {"answer mixed with pause, then cancel", {{pause(), skip(), cancel()}}, std::nullopt},
      {"answer mixed with pause, then dropped sender", {{pause(), skip()}, true}, std::nullopt},
      {"pause then dropped sender", {{pause()}, true}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto [choice, after] = with_control(c.queued, [](auto& rx) { return wait_conflict_choice(rx); });
    // ASSERT because the lines below dereference both optionals; once they agree, testing choice
    // alone covers c.answer too.
    ASSERT_EQ(choice.has_value(), c.answer.has_value()) << c.name;
    if (!choice) continue;
    EXPECT_EQ(choice->action, *c.answer) << c.name;
    EXPECT_EQ(choice->new_name, c.new_name) << c.name;
  }
}

TEST(WaitTrashChoice, ControlChannelContents) {
  // A conflict answer does not settle a trash question: skip, pause and resume are passed over and
  // the later DeletePermanentlyAll is returned.
  const struct {
    const char* name;
    Queued queued;
    std::optional<TrashFailureChoice> answer;
  } cases[] = {
      {"answer", {{trash_skip()}}, TrashFailureChoice::Skip},
      {"conflict answer, pause, resume discarded",
       {{skip(), pause(), resume(), {JobControl::TrashChoice{TrashFailureChoice::DeletePermanentlyAll}}}},
       TrashFailureChoice::DeletePermanentlyAll},
      {"cancel", {{skip(), cancel()}}, std::nullopt},
      {"disconnected", {{}, true}, std::nullopt},
      {"answer mixed with pause, then cancel", {{pause(), trash_skip(), cancel()}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto [choice, after] = with_control(c.queued, [](auto& rx) { return wait_trash_choice(rx); });
    EXPECT_EQ(choice, c.answer) << c.name;
  }
}

TEST(WaitConflictChoice, PauseDuringTheWaitHoldsRightAfterTheAnswer) {
  auto [tx, rx] = channel<JobControl>();
  tx.send(pause());
  tx.send(skip());
  auto worker = std::async(std::launch::async, [&rx] { return wait_conflict_choice(rx); });
  EXPECT_EQ(worker.wait_for(STILL_HELD), std::future_status::timeout);
  tx.send(resume());
  auto choice = worker.get();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->action, ConflictAction::Skip);
}

TEST(StartJob, TitleInOpsLangAndChannelsWired) {
  const Text title{"Copy in progress", "Copie en cours"};
  // 1 picks the first text and 0 the second. Switching back before the title is read shows that
  // start_job settled it during the call.
  OPS_LANG = 1;
  Job job = start_job(title, [](Sender<ProgressMessage> progress, Receiver<JobControl> control) {
    send_progress(progress, ProgressMessage::Planned{2, 10});
    // check_cancelled returns false on an empty open channel, so the body can poll it until the
    // test's cancel arrives.
    EXPECT_TRUE(wait_until([&] { return check_cancelled(control); })) << "the cancel never came";
    send_progress(progress, ProgressMessage::Cancelled{});
  });
  OPS_LANG = 0;
  EXPECT_EQ(job.title, "Copy in progress");
  job.control.send(cancel());
  // These are positions in the message variant, so reordering its alternatives changes the
  // expected numbers.
  std::vector<std::size_t> kinds;
  for (auto got = job.progress.recv(); got.has_value(); got = job.progress.recv()) kinds.push_back(got.value->value.index());
  EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 5}));  // Planned, Cancelled, then the worker's ends close
  EXPECT_EQ(start_job(title, [](auto, auto) {}).title, "Copie en cours");
}

// Whatever the body throws, an exception or not, the job ends with an error and Finished.
TEST(StartJob, AThrowingBodyStillEndsWithFinished) {
  OPS_LANG = 1;
  // A thrown 42 has no what() text, so the job has to supply a general message.
  const std::pair<JobBody, std::string> cases[] = {
      {[](Sender<ProgressMessage>, Receiver<JobControl>) { throw std::runtime_error("boom"); }, "boom"},
      {[](Sender<ProgressMessage>, Receiver<JobControl>) { throw 42; }, "unexpected failure"},
  };
  for (const auto& [body, text] : cases) {
    Job job = start_job({"x", "x"}, body);
    auto first = job.progress.recv();
    ASSERT_TRUE(first.has_value());
    auto* error = std::get_if<ProgressMessage::Error>(&first.value->value);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, text);
    auto last = job.progress.recv();
    ASSERT_TRUE(last.has_value());
    auto* finished = std::get_if<ProgressMessage::Finished>(&last.value->value);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->errors, 1u);
    EXPECT_TRUE(job.progress.recv().disconnected());
  }
  OPS_LANG = 0;
}
}  // namespace

}  // namespace bl
