#include "chrome/dialog.h"

#include <gtest/gtest.h>

#include "dialog_probe.h"

namespace bl {

// Other parts store and compare these numbers: keep them fixed.
static_assert(std::variant_size_v<decltype(Dialog::value)> == 11);
static_assert(std::is_same_v<std::variant_alternative_t<5, decltype(Dialog::value)>, Dialog::Message>);
static_assert(std::is_same_v<std::variant_alternative_t<9, decltype(Dialog::value)>, Dialog::SessionName>);
static_assert(std::variant_size_v<decltype(FileOpRequest::value)> == 10);
static_assert(std::is_same_v<std::variant_alternative_t<3, decltype(FileOpRequest::value)>, FileOpRequest::Delete>);

namespace {

TEST(DialogTitle, FollowsTheLanguageAndThePayload) {
  ScopedLang guard(0);
  struct Case {
    Dialog dialog;
    const char* en;
    const char* fr;
  };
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
