/*
 * Checks that a dialog's title depends on the payload it holds, on flags inside that payload and
 * on the language set at the time of the call.
 */
#include "chrome/dialog.h"

#include <gtest/gtest.h>

#include "dialog_probe.h"

namespace bl {

namespace {

TEST(DialogTitle, FollowsTheLanguageAndThePayload) {
  // The loop overwrites UI_LANG; the guard puts the earlier value back for the tests that follow.
  ScopedLang guard(0);
  struct Case {
    Dialog dialog;
    const char* en;
    const char* fr;
  };
  // One payload type can have two titles: DeleteConfirm ending in false is the recycle bin, in
  // true permanent deletion. Message carries its own title, so both languages expect the same
  // text.
  const Case cases[] = {
      {{Dialog::About{}}, "About Brisklane", "À propos de Brisklane"},
      {{Dialog::DeleteConfirm{{"/a"}, Side::Left, false}}, "Move to recycle bin", "Mettre a la corbeille"},
      {{Dialog::DeleteConfirm{{"/a"}, Side::Left, true}}, "Permanent deletion", "Suppression definitive"},
      {{Dialog::Message{"Cannot rename", "x"}}, "Cannot rename", "Cannot rename"},
      {{Dialog::SessionName{"s", 2, true}}, "New session", "Nouvelle session"},
      {{Dialog::Chooser{.purpose = Dialog::Chooser::Purpose::Compress}}, "Create a ZIP archive", "Creer une archive ZIP"},
      {{Dialog::Chooser{.purpose = Dialog::Chooser::Purpose::ExtractTo}}, "Extract to", "Extraire vers"},
      {{Dialog::Chooser{.purpose = Dialog::Chooser::Purpose::VideoOutput}}, "Output folder", "Dossier de destination"},
      {{Dialog::SessionName{"s", 2, false}}, "Rename session", "Renommer la session"},
  };
  for (const Case& c : cases) {
    UI_LANG.store(1);
    EXPECT_EQ(dialog_title(c.dialog), c.en);
    UI_LANG.store(0);
    EXPECT_EQ(dialog_title(c.dialog), c.fr);
  }
}

}  // namespace

}  // namespace bl
