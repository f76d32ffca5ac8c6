/*
 * Checks that unsaved editor text outlives the run that held it. One app writes its dirty buffer
 * to a copy under the state folder, and fresh apps given the same folder then tell where that copy
 * is. Telling uses up the notice but not the copy.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/editor_recovery.h"
#include "app/features/editor.h"
#include "app_fixture.h"

namespace bl {

namespace {

namespace fs = std::filesystem;

// Null both when no dialog is open and when the open one is of another kind.
const Dialog::Message* message_box(const App& app) {
  return app.dialog ? std::get_if<Dialog::Message>(&app.dialog->value) : nullptr;
}

// A run ended by the session keeps what the editor held unsaved; the next start says where, once.
TEST(EditorRecovery, UnsavedTextIsKeptAndTheNextStartSaysWhereOnce) {
  AppFixture f;
  const std::string state = f.dir.str() + "/state";
  App ended = f.make();
  ended.context.store.folders.state = state;
  EXPECT_EQ(keep_unsaved_editor_text(ended).value(), std::nullopt) << "no editor";
  ended.features.editor->state = EditorState{};
  ended.features.editor->state->path = f.home + "/notes.txt";
  ended.features.editor->state->buffer = "words\nnot saved";
  EXPECT_EQ(keep_unsaved_editor_text(ended).value(), std::nullopt) << "nothing unsaved";
  ended.features.editor->state->dirty = true;
  // Two layers: the outer one fails on an error, the inner one is empty when there was nothing to
  // keep.
  const auto kept = keep_unsaved_editor_text(ended);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(fs::path(**kept).parent_path(), fs::path(state) / "brisklane/recovered");
  EXPECT_TRUE((**kept).ends_with("-notes.txt"));
  EXPECT_EQ(read_file(**kept), "words\nnot saved");

  const auto next_start = [&] {
    App next = f.make();
    next.context.store.folders.state = state;
    tell_kept_editor_text(next);
    return message_box(next) ? message_box(next)->text : std::string();
  };
  {
    const ScopedLang in(1);
    EXPECT_NE(next_start().find("the text was kept in " + **kept + "."), std::string::npos);
    EXPECT_EQ(next_start(), "") << "said once";
  }
  // The text is still dirty, so it is kept again, under a new name that leaves the first copy
  // alone.
  const auto again = keep_unsaved_editor_text(ended);
  ASSERT_TRUE(again && *again);
  EXPECT_NE(**again, **kept);
  const ScopedLang in(0);
  EXPECT_NE(next_start().find("le texte a ete garde dans " + **again + "."), std::string::npos);
  EXPECT_TRUE(fs::exists(**kept)) << "the copy stays for the user";
}

}  // namespace

}  // namespace bl
