/*
 * Finds registry rows by id in a linear search and turns their key bindings into captions; a
 * missing command or key gives an empty caption.
 */
#include "chrome/commands.h"

#include <algorithm>

namespace bl {

const Command* find_command(std::span<const Command> commands, PaletteCommandKind id) {
  const auto found = std::ranges::find(commands, id, &Command::id);
  // The pointer leads into the caller's span, so it lasts only as long as the registry behind it.
  return found == commands.end() ? nullptr : &*found;
}

bool is_enabled(const CommandEnabled& enabled, PaletteCommandKind id) { return !enabled || enabled(id); }

std::string command_caption(const Command& command) {
  return command.keys.empty() ? std::string() : key_caption(command.keys.front(), command.caption_style);
}

std::string key_caption_of(std::span<const Command> commands, PaletteCommandKind id, std::size_t index,
                           KeyStyle style) {
  const Command* command = find_command(commands, id);
  if (command == nullptr || index >= command->keys.size()) return {};
  return key_caption(command->keys[index], style);
}

}  // namespace bl
