// The command registry's own rules: every row says what its command is, no key is claimed twice
// where it acts, and the buttons and help lines have places of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "app/app_fixture.h"
#include "app/command_actions.h"

namespace bl {

// Each id's row and action stand at its index (the build checks that); a command reached by a
// key, a button or the palette runs something, and a toggle button shows a setting.
TEST(CommandRegistry, EveryReachableCommandRunsAndEveryToggleShowsASetting) {
  using K = CommandId;
  for (const Command& command : command_registry()) {
    SCOPED_TRACE(int(command.id));
    const CommandAction& action = action_of(command.id);
    const bool carries_data = command.id == K::GoTo || command.id == K::SelectTab;
    EXPECT_EQ(action.run == nullptr, carries_data);
    if (command.in_palette) {
      EXPECT_STRNE(command.label.en, "");
      EXPECT_STRNE(command.label.fr, "");
      EXPECT_STRNE(command.icon, "");
    }
    EXPECT_TRUE(carries_data || command.in_palette || !command.keys.empty() ||
                command.buttons[0].place != ButtonPlace::None);
    const bool toggle = std::ranges::any_of(command.buttons, [](const CommandButton& b) { return b.look == ButtonLook::Toggle; });
    EXPECT_EQ(toggle, action.setting_on != nullptr);
  }
  EXPECT_EQ(command_registry().size(), COMMAND_COUNT);
}

// The same key with the same modifiers in one context would leave one of the two unreachable;
// a key that acts in every mode must be free everywhere else.
TEST(CommandRegistry, NoTwoCommandsClaimOneKeyInOneContext) {
  using Claim = std::tuple<Key, bool, bool, bool>;
  std::map<KeyContext, std::map<Claim, CommandId>> claims;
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

// No two buttons of a place share a position, which would draw them in an order nobody chose.
// Every button has its texts and, except in the key legend, an icon; a button names a key its
// command has, or none at all.
TEST(CommandRegistry, ButtonsFillTheirPlacesOnceEachAndNameRealKeys) {
  for (const ButtonPlace place :
       {ButtonPlace::Toolbar, ButtonPlace::ToolbarLeft, ButtonPlace::PaneToolbar, ButtonPlace::KeyLegend}) {
    const std::vector<PlacedButton> buttons = buttons_at(place);
    EXPECT_FALSE(buttons.empty()) << int(place);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const CommandButton& button = *buttons[i].button;
      SCOPED_TRACE(button.text.en);
      if (i > 0) {
        EXPECT_LT(buttons[i - 1].button->order, button.order);
      }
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

// A help line's commands take distinct parts, the first of them giving the line's text.
TEST(CommandRegistry, HelpLinesHaveOneTextAndDistinctParts) {
  std::map<std::uint8_t, std::set<std::uint8_t>> parts;
  for (const Command& command : command_registry()) {
    const HelpLine& help = command.help;
    if (help.line == 0) continue;
    SCOPED_TRACE(int(command.id));
    EXPECT_TRUE(parts[help.line].insert(help.part).second);
    EXPECT_EQ(help.part == 0, *help.text.en != 0);
    EXPECT_EQ(help.part == 0, *help.text.fr != 0);
    EXPECT_TRUE(help.part == 0 || !command.keys.empty());
  }
  for (const auto& [line, taken] : parts) EXPECT_TRUE(taken.contains(0)) << int(line);
}

}  // namespace bl
