// The command registry's own rules: every command has one row, and no key is claimed twice
// where it acts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "app/app_fixture.h"
#include "app/commands.h"

namespace bl {

TEST(CommandRegistry, EveryCommandHasOneLiveRow) {
  using K = PaletteCommandKind;
  std::set<K> ids;
  for (const Command& command : command_registry()) {
    EXPECT_TRUE(ids.insert(command.id).second) << int(command.id) << " twice";
    EXPECT_NE(command.run, nullptr) << int(command.id);
    if (command.in_palette) {
      EXPECT_STRNE(command.label.en, "") << int(command.id);
      EXPECT_STRNE(command.label.fr, "") << int(command.id);
      EXPECT_STRNE(command.icon, "") << int(command.id);
    }
  }
  // The palette's two rows that carry data are built from their sources instead.
  for (int id = 0; id <= int(K::ToggleVerify); ++id)
    if (K(id) != K::GoTo && K(id) != K::SelectTab) EXPECT_TRUE(ids.contains(K(id))) << id << " has no row";
}

// The same key with the same modifiers in one context would leave one of the two unreachable;
// a key that acts in every mode must be free everywhere else.
TEST(CommandRegistry, NoTwoCommandsClaimOneKeyInOneContext) {
  using Claim = std::tuple<Key, bool, bool, bool>;
  std::map<KeyContext, std::map<Claim, PaletteCommandKind>> claims;
  for (const Command& command : command_registry())
    for (const KeyBinding& key : command.keys) {
      const Claim claim{key.key, key.mods.ctrl, key.mods.shift, key.mods.alt};
      const auto [at, fresh] = claims[command.context].emplace(claim, command.id);
      EXPECT_TRUE(fresh || at->second == command.id)
          << key_caption(key) << " claimed by " << int(at->second) << " and " << int(command.id);
    }
  for (const auto& [claim, id] : claims[KeyContext::Always])
    for (const KeyContext other : {KeyContext::Preview, KeyContext::Panes})
      EXPECT_FALSE(claims[other].contains(claim)) << int(id);
}

// The pane buttons' tooltips name the keys of the commands the buttons stand for.
TEST(CommandRegistry, PaneButtonsNameTheirCommandsKeys) {
  ScopedLang english(1);
  using B = PaneButton;
  const std::pair<B, const char*> cases[] = {
      {B::Back, "Alt+Left"}, {B::Parent, "Backspace"}, {B::NewFolder, "F7"}, {B::NewFile, ""},
      {B::Delete, "Del"},    {B::MoveToOther, "F6"},   {B::Connect, "Ctrl+N"}, {B::NewTab, "Ctrl+T"},
  };
  for (const auto& [button, key] : cases) EXPECT_EQ(pane_button_key(button), key) << int(button);
}

}  // namespace bl
