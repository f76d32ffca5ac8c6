// The command registry's own rules: every command has one row, and no key is claimed twice
// where it acts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "app/app_fixture.h"
#include "app/commands.h"

namespace bl {

// Every id has one row that describes it and one action that runs it: a row without an action
// would be a key or button that does nothing, an action without a row one nobody can reach.
TEST(CommandRegistry, EveryCommandHasOneRowAndOneAction) {
  using K = PaletteCommandKind;
  std::set<K> ids;
  for (const Command& command : command_registry()) {
    EXPECT_TRUE(ids.insert(command.id).second) << int(command.id) << " twice";
    if (command.in_palette) {
      EXPECT_STRNE(command.label.en, "") << int(command.id);
      EXPECT_STRNE(command.label.fr, "") << int(command.id);
      EXPECT_STRNE(command.icon, "") << int(command.id);
    }
  }
  std::set<K> acted;
  for (const CommandAction& action : command_actions()) {
    EXPECT_TRUE(acted.insert(action.id).second) << int(action.id) << " acts twice";
    EXPECT_NE(action.run, nullptr) << int(action.id);
  }
  EXPECT_EQ(acted, ids);
  // The palette's two rows that carry data are built from their sources instead.
  for (int id = 0; id <= int(K::ToggleVerify); ++id)
    if (K(id) != K::GoTo && K(id) != K::SelectTab) {
      EXPECT_TRUE(ids.contains(K(id))) << id << " has no row";
    }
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

// Each place's buttons take the places 0, 1, 2... once each: a shared or skipped place would
// draw two buttons in an order nobody chose. Every button has its texts and, except in the key
// legend, an icon; a button names a key its command has, or none at all.
TEST(CommandRegistry, ButtonsFillTheirPlacesOnceEachAndNameRealKeys) {
  for (const ButtonPlace place :
       {ButtonPlace::Toolbar, ButtonPlace::ToolbarLeft, ButtonPlace::PaneToolbar, ButtonPlace::KeyLegend}) {
    const std::vector<PlacedButton> buttons = buttons_at(place);
    EXPECT_FALSE(buttons.empty()) << int(place);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const CommandButton& button = *buttons[i].button;
      SCOPED_TRACE(button.text.en);
      EXPECT_EQ(std::size_t{button.order}, i);
      EXPECT_STRNE(button.text.en, "");
      EXPECT_STRNE(button.text.fr, "");
      if (place != ButtonPlace::KeyLegend) {
        EXPECT_STRNE(button.icon, "");
      }
      const Command* named = find_command(command_registry(), button.key_of.value_or(buttons[i].command->id));
      ASSERT_NE(named, nullptr);
      if (place == ButtonPlace::KeyLegend || !named->keys.empty()) {
        EXPECT_LT(button.key, named->keys.size());
      }
    }
  }
}

}  // namespace bl
