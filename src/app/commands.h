// Owns: the command registry, the one list of the application's commands (id, labels, keys,
// enabled check, action) that the keys, the palette, the toolbar, the pane buttons, the key
// legend and the shortcuts window read, and the one path a command runs by.
// Does not: draw (the chrome does) or decide when the keys are looked at (the pane keys do).
#pragma once
#include <span>

#include "app/app.h"
#include "app/open_entry.h"
#include "app/palette_step.h"
#include "chrome/commands.h"
#include "view/pane_view.h"

namespace bl {

// What a command acts on: the side and the hidden-files setting as the frame began, so that a
// Tab earlier in the same frame does not move the later keys' commands to the other pane.
struct CommandFrame {
  App& app;
  Side side;
  bool show_hidden;
  const OpenServices& open;
  const PaletteServices& services;
  Pane& side_pane() const { return pane(app, side); }
  TabState& tab() const { return active_tab_mut(side_pane()); }
};

std::span<const Command> command_registry();

// The caption of the first key of the command a pane button stands for (its tooltip names it).
std::string pane_button_key(PaneButton button);

// The command's enabled check passes (a command without one is always enabled).
bool command_enabled(const App& app, PaletteCommandKind id);
// Runs the command on the active side when it is enabled.
void run_command(App& app, PaletteCommandKind id, const PaletteServices& services, int arg = 0);

// Tests the keys of the commands of `context`, in their order. A key that names more modifiers
// wins over one of the same key that names fewer (Shift+Del over Del); a command acts at most
// once per frame, its later keys then left alone; with `first_only` the first command that acts
// ends the test. Several commands can act in one frame.
enum class KeyRun : std::uint8_t { Every, FirstOnly };
void dispatch_command_keys(const CommandFrame& frame, KeyContext context, KeyRun run = KeyRun::Every,
                           std::span<const Command> commands = command_registry());

}  // namespace bl
