// Owns: what each command of the registry does (its action and enabled check, one row per
// command id) and the one path a command runs by, from a key, a button or the palette.
// Does not: describe the commands (their ids, labels, keys and buttons are the registry's
// table, which the drawing code reads), draw, or decide when the keys are looked at (the pane
// keys do).
#pragma once
#include <span>

#include "app/app.h"
#include "view/commands.h"

namespace bl {

// What a command acts on: the side as the frame began, so that a Tab earlier in the same frame
// does not move the later keys' commands to the other pane.
struct CommandFrame {
  App& app;
  Side side;
  Pane& side_pane() const { return pane(app, side); }
  TabState& tab() const { return active_tab_mut(side_pane()); }
};

struct CommandAction {
  CommandId id = CommandId::NewFolder;
  // None: the palette's rows that carry data, which the palette step runs itself.
  void (*run)(const CommandFrame&, int arg) = nullptr;
  // None: always enabled. A key of a disabled command is used up and does nothing.
  bool (*enabled)(const App&) = nullptr;
  // A toggle's setting, which its button shows lit while on.
  bool (*setting_on)(const App&) = nullptr;
};
// Indexed by id.
const CommandAction& action_of(CommandId id);

// The command's enabled check passes (a command without one is always enabled).
bool command_enabled(const App& app, CommandId id);
// The toggle's setting is on; false for a command that is no toggle.
bool command_setting_on(const App& app, CommandId id);
// Runs the command on the active side when it is enabled.
void run_command(App& app, CommandId id, int arg = 0);

// Tests the keys of the commands of `context`, in their order. A key that names more modifiers
// wins over one of the same key that names fewer (Shift+Del over Del); a command acts at most
// once per frame, its later keys then left alone; with KeyRun::FirstOnly the first command that
// acts ends the test. Several commands can act in one frame.
enum class KeyRun : std::uint8_t { Every, FirstOnly };
void dispatch_command_keys(const CommandFrame& frame, KeyContext context, KeyRun run = KeyRun::Every,
                           std::span<const Command> commands = command_registry());

}  // namespace bl
