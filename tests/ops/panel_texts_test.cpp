/*
 * Checks the texts and row states that the progress, queue and journal panels show, in English and
 * French. The operations and journal entries are filled by hand and no queue runs; rates,
 * durations and ages come from the time passed in, counted from t0(), so the results do not depend
 * on the real clock. The language is read at each call, which lets the same entries be reused
 * under a second ScopedLang.
 */
#include "fake_job.h"
#include "ops/panels.h"

#include <gtest/gtest.h>

namespace bl {

namespace {

using namespace std::chrono_literals;
// The texts count in steps of 1024, so one of these is shown as "1 MB".
constexpr std::uint64_t MiB = 1024 * 1024;

// A running entry started at t0() with its job's ends dropped: the texts need only the fields.
QueuedOperation running(std::uint64_t files_done, std::uint64_t files_total, std::uint64_t bytes_done,
                        std::uint64_t bytes_total) {
  // Elapsed time counts from started_at, so a `now` of t0() + 2s means two seconds of work.
  QueuedOperation op;
  auto job = std::make_shared<FakeJob>();
  op.job = fake_start(job)();
  op.started_at = t0();
  op.files_done = files_done;
  op.files_total = files_total;
  op.bytes_done = bytes_done;
  op.bytes_total = bytes_total;
  return op;
}

// `done` and the errors are counted apart: 5 done with 2 errors reads as 7 items. The 125 seconds
// between start and end appear as "2 min 05 s".
QueuedOperation finished(std::uint64_t done, std::size_t errors, bool cancelled) {
  QueuedOperation op = running(done, done, 3 * MiB, 3 * MiB);
  op.finished = true;
  op.cancelled = cancelled;
  op.finished_at = t0() + 125s;
  for (std::size_t i = 0; i < errors; ++i) op.errors.push_back({"/a/x", "boom"});
  return op;
}

// Created at t0(), so the age a text shows is simply the time added to t0().
JournalEntry entry(std::uint64_t id, JournalAction action, UndoStatus status, bool undone = false) {
  JournalEntry e;
  e.id = id;
  e.action = std::move(action);
  e.undo_status = status;
  e.undone = undone;
  e.created_at = t0();
  return e;
}

}  // namespace

TEST(PanelTexts, ProgressDetailLine) {
  ScopedLang english(1);
  struct Case {
    const char* name;
    QueuedOperation op;
    OpsTime now;
    std::string want;
  };
  // The base case of these tests: 1 MiB in 2 seconds is 512 kB/s, and the remaining 3 MiB at that
  // rate take 6 seconds.
  auto with_item = running(1, 4, MiB, 4 * MiB);
  with_item.current = "/src/a.bin";
  auto paused = running(1, 4, MiB, 4 * MiB);
  paused.paused = true;
  // With no total of bytes the amount is left out, and the rate with it; a current item is then
  // the whole line, without a leading separator.
  auto no_bytes = running(0, 3, 0, 0);
  auto only_item = running(0, 3, 0, 0);
  only_item.current = "/src/a";
  Case cases[] = {
      {"rate and time left", running(1, 4, MiB, 4 * MiB), t0() + 2s, "1 MB / 4 MB  -  512 kB/s - 6 s left"},
      {"current item last", std::move(with_item), t0() + 2s, "1 MB / 4 MB  -  512 kB/s - 6 s left  -  /src/a.bin"},
      {"no rate in the first half second", running(1, 4, MiB, 4 * MiB), t0() + 400ms, "1 MB / 4 MB"},
      {"paused instead of a rate", std::move(paused), t0() + 2s, "1 MB / 4 MB  -  paused"},
      {"no bytes reported: no line", std::move(no_bytes), t0() + 2s, ""},
      {"no bytes, an item", std::move(only_item), t0() + 2s, "/src/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_detail_text(c.op, c.now), c.want) << c.name;

  ScopedLang french(0);
  auto fr = running(1, 4, MiB, 4 * MiB);
  EXPECT_EQ(progress_detail_text(fr, t0() + 2s), "1 MB / 4 MB  -  512 kB/s - reste 6 s");
  // Paused takes the place of the rate and the time left, while the amounts stay.
  fr.paused = true;
  EXPECT_EQ(progress_detail_text(fr, t0() + 2s), "1 MB / 4 MB  -  en pause");
}

TEST(PanelTexts, QueueRateAndDetail) {
  ScopedLang english(1);
  auto op = running(1, 4, MiB, 4 * MiB);
  EXPECT_EQ(queue_rate_text(op, t0() + 2s), "512 kB/s · 6 s left");
  // Too early for a rate: the text is empty, with no placeholder.
  EXPECT_EQ(queue_rate_text(op, t0() + 100ms), "");
  // The queue panel splits what the progress panel puts on one line: the rate is a text of its
  // own, and this one has the file count, the bytes and then the current item.
  EXPECT_EQ(queue_detail_text(op), "1 / 4 file(s) · 1 MB / 4 MB");
  op.current = "/src/a.bin";
  EXPECT_EQ(queue_detail_text(op), "1 / 4 file(s) · 1 MB / 4 MB  ·  /src/a.bin");
  op.paused = true;
  EXPECT_EQ(queue_rate_text(op, t0() + 2s), "paused");
  EXPECT_EQ(op_files_text(op), "1 / 4 file(s)");
  // Without byte counts only the files remain.
  auto files_only = running(2, 3, 0, 0);
  EXPECT_EQ(queue_detail_text(files_only), "2 / 3 file(s)");

  ScopedLang french(0);
  // The same entry is used again, so the pause must be lifted before a rate can show.
  op.paused = false;
  EXPECT_EQ(queue_rate_text(op, t0() + 2s), "512 kB/s · reste 6 s");
  EXPECT_EQ(queue_detail_text(files_only), "2 / 3 fichier(s)");
}

TEST(PanelTexts, WaitingAndQuestions) {
  ScopedLang english(1);
  // A default entry names no disk, which gives the bare "waiting".
  QueuedOperation op;
  EXPECT_EQ(waiting_text(op), "waiting");
  op.waiting_for = "/mnt/b";
  EXPECT_EQ(waiting_text(op), "waiting for /mnt/b");
  op.conflict = "/dst/a.txt";
  EXPECT_EQ(conflict_prompt_text(op), "Already exists: /dst/a.txt");
  op.trash_failure = ProgressMessage::TrashFailed{"/x/y", "no trash here"};
  EXPECT_EQ(trash_failure_prompt_text(op), "Cannot move to Recycle Bin: /x/y (no trash here)");
  {
    ScopedLang french(0);
    EXPECT_EQ(waiting_text(op), "en attente de /mnt/b");
    EXPECT_EQ(conflict_prompt_text(op), "Existe deja : /dst/a.txt");
    EXPECT_EQ(trash_failure_prompt_text(op), "Impossible de mettre a la corbeille : /x/y (no trash here)");
  }
  // A name that is not UTF-8 is shown, lossily, rather than cut.
  op.conflict = std::string("/dst/caf\xe9");
  // The byte e9 opens a longer sequence that the string's end cuts off, so it is replaced by
  // U+FFFD, written ef bf bd in UTF-8.
  EXPECT_EQ(conflict_prompt_text(op), "Already exists: /dst/caf\xef\xbf\xbd");
}

TEST(PanelTexts, ResultLinesOfBothPanels) {
  ScopedLang english(1);
  // Takes the entry by value and returns it with a note, so it can wrap finished() inside the
  // table.
  const auto noted = [](QueuedOperation op) {
    op.notes = {"Modes were not kept."};
    return op;
  };
  struct Case {
    QueuedOperation op;
    ResultTone tone;
    std::string progress;
    std::string queue;
  };
  // The tone must be the same in both panels, though the texts differ. Cancelled wins over errors,
  // errors win over done, and notes are added at the end after a blank.
  Case cases[] = {
      {finished(5, 0, false), ResultTone::Done, "Done: 5 item(s) processed.", "5 item(s) · 3 MB · 2 min 05 s"},
      {finished(5, 2, false), ResultTone::Errors, "Done with 2 error(s) out of 7 item(s).", "2 error(s) out of 7 item(s)."},
      // A cancelled entry says so even when it had errors (the panel lists them below).
      {finished(1, 1, true), ResultTone::Cancelled, "Operation canceled.", "Canceled."},
      // What a job did only in part follows its count.
      {noted(finished(5, 0, false)), ResultTone::Done, "Done: 5 item(s) processed. Modes were not kept.",
       "5 item(s) · 3 MB · 2 min 05 s Modes were not kept."},
  };
  for (const auto& c : cases) {
    const auto progress = op_result_line(c.op);
    const auto queue = queue_result_line(c.op);
    EXPECT_EQ(progress.tone, c.tone);
    EXPECT_EQ(queue.tone, c.tone);
    EXPECT_EQ(progress.text, c.progress);
    EXPECT_EQ(queue.text, c.queue);
  }
  auto never_started = finished(0, 0, false);
  // Without a start there is no duration to compute, so it shows 0 s even though finished_at is
  // set.
  never_started.started_at.reset();
  EXPECT_EQ(queue_result_line(never_started).text, "0 item(s) · 3 MB · 0 s");

  ScopedLang french(0);
  // The operations in `cases` are unchanged; only the language differs.
  EXPECT_EQ(op_result_line(cases[0].op).text, "Termine : 5 element(s) traite(s).");
  EXPECT_EQ(op_result_line(cases[1].op).text, "Termine avec 2 erreur(s) sur 7 element(s).");
  EXPECT_EQ(queue_result_line(cases[2].op).text, "Annulee.");
}

TEST(PanelTexts, QueueHeaderAndFooter) {
  ScopedLang english(1);
  EXPECT_EQ(queue_header_text({2, 3, false}), "2 running · 3 waiting");
  // Totals with nothing in them show zero bytes and leave out the "about" part.
  EXPECT_EQ(queue_footer_text({}), "total remaining 0 B");
  // The fields are bytes left, bytes per second and seconds left: 3 MiB at 512 KiB per second is 6
  // seconds.
  EXPECT_EQ(queue_footer_text({3 * MiB, 512 * 1024.0, 6.0}), "total remaining 3 MB · about 6 s");

  // Totals over real entries: a paused one adds its bytes but no rate.
  std::vector<QueuedOperation> queue;
  queue.push_back(running(1, 4, MiB, 4 * MiB));
  queue.push_back(running(0, 1, 0, 2 * MiB));
  queue.back().paused = true;
  // Bytes left are 3 MiB of the first entry plus 2 MiB of the paused one, 5 MiB in all. Only the
  // first adds a rate, 512 kB/s, so the time is 10 seconds; it would be 6 if the paused bytes were
  // left out.
  EXPECT_EQ(queue_footer_text(queue_totals(queue, t0() + 2s)), "total remaining 5 MB · about 10 s");

  ScopedLang french(0);
  EXPECT_EQ(queue_header_text({0, 1, false}), "0 en cours · 1 en attente");
  EXPECT_EQ(queue_footer_text(queue_totals(queue, t0() + 2s)), "total restant 5 MB · environ 10 s");
}

TEST(PanelTexts, JournalAges) {
  struct Case {
    OpsClock::duration age;
    const char* en;
    const char* fr;
  };
  // The values sit on both sides of each change of unit. The age is cut down, not rounded: 3599 s
  // is 59 min and 86399 s is 23 h. A time before the entry's creation counts as 0 s.
  const Case cases[] = {
      {-5s, "0 s ago", "il y a 0 s"},          {59s, "59 s ago", "il y a 59 s"},
      {60s, "1 min ago", "il y a 1 min"},      {3599s, "59 min ago", "il y a 59 min"},
      {3725s, "1 h ago", "il y a 1 h"},        {86399s, "23 h ago", "il y a 23 h"},
      {86400s, "1 d ago", "il y a 1 j"},       {3 * 86400s + 5s, "3 d ago", "il y a 3 j"},
  };
  const auto e = entry(1, {JournalAction::Copy{}}, UndoStatus::NothingToUndo);
  for (const auto& c : cases) {
    ScopedLang english(1);
    EXPECT_EQ(journal_age_text(e, t0() + c.age), c.en);
    ScopedLang french(0);
    EXPECT_EQ(journal_age_text(e, t0() + c.age), c.fr);
  }
}

// Marks an entry as being undone while its status stays Undoable, so a test can show that the mark
// decides the row.
JournalEntry under_way(JournalEntry e) {
  e.undo_under_way = UndoUnderWay{{7}};
  return e;
}

TEST(PanelTexts, JournalRowEndsAndHighlight) {
  ScopedLang english(1);
  struct Case {
    JournalEntry e;
    std::optional<std::uint64_t> next;
    bool highlighted;
    JournalRowEnd end;
    std::string text;
  };
  // A row is highlighted when its id is the next to undo and its status is Undoable; the copy with
  // id 4 has the id but not the status. An entry already undone, or being undone, shows that badge
  // whatever its status, and the last case does so even while highlighted.
  const Case cases[] = {
      {entry(4, {JournalAction::Rename{"/a", "/b"}}, UndoStatus::Undoable), 4, true,
       JournalRowEnd::HighlightedUndoButton, "Undo"},
      {entry(3, {JournalAction::RecycleBin{}}, UndoStatus::Undoable), 4, false, JournalRowEnd::UndoButton, "Restore"},
      // The newest entry not undone is a copy: nothing is highlighted.
      {entry(4, {JournalAction::Copy{}}, UndoStatus::NothingToUndo), 4, false, JournalRowEnd::StatusBadge,
       "nothing to undo"},
      {entry(2, {JournalAction::Move{}}, UndoStatus::ErrorsOccurred), 2, false, JournalRowEnd::StatusBadge,
       "errors occurred"},
      {entry(2, {JournalAction::PermanentDelete{}}, UndoStatus::Irreversible), 2, false, JournalRowEnd::StatusBadge,
       "irreversible"},
      {entry(1, {JournalAction::CreateFolder{"/n"}}, UndoStatus::Undoable, true), std::nullopt, false,
       JournalRowEnd::UndoneBadge, "undone"},
      {under_way(entry(5, {JournalAction::Move{}}, UndoStatus::Undoable)), 5, true, JournalRowEnd::UndoingBadge,
       "undo under way"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(journal_highlighted(c.e, c.next), c.highlighted) << c.text;
    // Given the expected highlight, not the computed one, so a failure in one function does not
    // spread to the other.
    EXPECT_EQ(journal_row_end(c.e, c.highlighted), c.end) << c.text;
    EXPECT_EQ(journal_row_end_text(c.e), c.text);
  }
  ScopedLang french(0);
  // In the order of `cases`, matched by index: a row added there needs its French text at the same
  // place here.
  const std::string fr[] = {"Annuler", "Restaurer", "rien a defaire", "des erreurs sont survenues", "irreversible",
                            "annule", "annulation en cours"};
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(journal_row_end_text(cases[i].e), fr[i]);
}

}  // namespace bl
