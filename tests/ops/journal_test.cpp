/*
 * Checks the journal's texts, the entries written at once for a rename or a new folder, and which
 * entry entry_to_undo picks. That function returns either an entry id or the message that refuses,
 * and it looks at two things: the journal from the newest entry back, and the queue, where an
 * unfinished operation with a journal note blocks the undo. Texts depend on the global UI_LANG, so
 * each check of a fixed text runs under a ScopedLang.
 */
#include "fake_job.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace bl {

TEST(Journal, DestinationText) {
  ScopedLang english(1);
  struct Case {
    std::vector<std::string> paths;
    std::string text;
  };
  // The text is the folder the paths share. "/a/./y/" is normalised, so its folder is /a too; "/"
  // has no parent and is ignored, which leaves an empty text when it is alone; a byte that is not
  // UTF-8 becomes U+FFFD.
  const std::vector<Case> cases = {
      {{"/a/x", "/a/y"}, "/a"},
      {{"/a/x", "/a/./y/"}, "/a"},
      {{"/a/x", "/b/y"}, "multiple folders"},
      {{"/", "/a/x", "/", "/a/y"}, "/a"},
      {{"/"}, ""},
      {{"/a/bad\xff/x"}, "/a/bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(journal_destination_text(c.paths), c.text) << c.paths.front();
  // Ends before `english` does, so the language steps back to English and then to the value from
  // before the test.
  ScopedLang french(0);
  EXPECT_EQ(journal_destination_text({"/a/x", "/b/y"}), "plusieurs dossiers");
}

TEST(Journal, DetailText) {
  ScopedLang english(1);
  EXPECT_EQ(journal_detail_text({"/a/x"}, "/b"), "/a/x → /b");
  // Only the first source is named and the others are counted: three paths give +2.
  EXPECT_EQ(journal_detail_text({"/a/x", "/a/y", "/a/z"}, "/b"), "/a/x → /b (+2 more)");
  ScopedLang french(0);
  EXPECT_EQ(journal_detail_text({"/a/x", "/a/y"}, "/b"), "/a/x → /b (+1 autres)");
}

TEST(Journal, ImmediateEntries) {
  ScopedLang french(0);
  OpsState ops;
  push_journal_entry(ops, rename_journal_entry("/a/old.txt", "/", t0()));
  push_journal_entry(ops, new_folder_journal_entry("/a/New", t0()));
  ASSERT_EQ(ops.journal.size(), 2u);
  EXPECT_EQ(ops.journal[0].title, "Renommage");
  EXPECT_EQ(ops.journal[0].detail, "old.txt → ") << "a path without a name shows an empty name";
  EXPECT_EQ(ops.journal[0].id, 1u);
  EXPECT_EQ(std::get<JournalAction::Rename>(ops.journal[0].action.value).from, "/a/old.txt");
  EXPECT_EQ(ops.journal[1].title, "Nouveau dossier");
  EXPECT_EQ(ops.journal[1].detail, "/a/New");
  EXPECT_EQ(ops.journal[1].id, 2u);
  EXPECT_EQ(ops.journal[1].undo_status, UndoStatus::Undoable);
}

// Ctrl+Z takes the newest entry not undone, whatever its status: one that cannot be undone is
// refused by the undo (saying why), never passed over for an older one.
TEST(Journal, UndoLastTakesTheNewestEntryNotUndone) {
  OpsState ops;
  {
    ScopedLang english(1);
    EXPECT_EQ(entry_to_undo(ops).error(), "Nothing to undo.");
  }
  // The ids are 1 to 4, so journal[3] is the newest entry, id 4.
  for (int i = 0; i < 4; ++i) push_journal_entry(ops, new_folder_journal_entry("/a/x", t0()));
  ops.journal[3].undo_status = UndoStatus::NothingToUndo;
  ops.journal[2].undo_status = UndoStatus::Irreversible;
  ops.journal[1].undo_status = UndoStatus::ErrorsOccurred;
  EXPECT_EQ(entry_to_undo(ops), 4u) << "a copy on top is not passed over";
  ops.journal[3].undone = true;
  EXPECT_EQ(entry_to_undo(ops), 3u);
  // A value being present is enough, even one with default content.
  ops.journal[2].undo_under_way = UndoUnderWay{};
  EXPECT_EQ(entry_to_undo(ops), 2u) << "an undo already on its way counts as done";
  ops.journal[1].undone = true;
  ops.journal[0].undone = true;
  ScopedLang french(0);
  EXPECT_EQ(entry_to_undo(ops).error(), "Rien a annuler.");
}

// An operation that will write an entry is the newest one although the journal does not hold it
// yet: Ctrl+Z undoes nothing older meanwhile, whatever state it is in.
TEST(Journal, UndoLastWaitsForEveryOperationThatWillWriteAnEntry) {
  // Four notes in three states give twelve rounds. The trace prints the kind's index, so both
  // Delete notes show the same number.
  const std::vector<PendingJournal> notes = {{PendingJournal::Copy{{"/a/x"}, "/b"}},
                                             {PendingJournal::Move{{"/a/x"}, "/b"}},
                                             {PendingJournal::Delete{false, {"/a/x"}}},
                                             {PendingJournal::Delete{true, {"/a/x"}}}};
  struct State {
    const char* what;
    bool started;
    bool asking;
  };
  for (const PendingJournal& note : notes)
    for (const State state : {State{"queued", false, false}, {"running", true, false}, {"asking", true, true}}) {
      SCOPED_TRACE(fmt::format("{} {}", note.value.index(), state.what));
      OpsState ops;
      push_journal_entry(ops, new_folder_journal_entry("/a/x", t0()));
      // Put in the queue by hand, without a job: the refusal must rest on the entry's fields
      // alone. The reference stays valid because the queue does not grow again in this round.
      QueuedOperation& op = ops.queue.emplace_back();
      op.journal_info = note;
      if (state.started) op.started_at = t0();
      if (state.asking) op.conflict = "/b/x";
      {
        ScopedLang english(1);
        EXPECT_EQ(entry_to_undo(ops).error(), "Cannot undo: an operation is still running.");
      }
      ScopedLang french(0);
      EXPECT_EQ(entry_to_undo(ops).error(), "Annulation impossible : une operation est en cours.");
      op.finished = true;  // its entry is written in the same poll
      op.journal_info.reset();
      // With the note gone the queue no longer blocks, and the folder entry, id 1, can be undone.
      EXPECT_EQ(entry_to_undo(ops), 1u);
    }
  OpsState ops;
  push_journal_entry(ops, new_folder_journal_entry("/a/x", t0()));
  ops.queue.emplace_back().undoes = 1;  // an undo's own move back writes none
  EXPECT_EQ(entry_to_undo(ops), 1u);
  // With `true` as second argument the same queue refuses, although its entry has no journal note.
  // No language is set here, so the expected text goes through tr() as well.
  EXPECT_EQ(entry_to_undo(ops, true).error(), tr("Cannot undo: an operation is still running.",
                                             "Annulation impossible : une operation est en cours."))
      << "a rename on its worker";
}

}  // namespace bl
