// Owns: the palette's commands and their fixed rows, building and filtering the rows, the
// highlight arithmetic and the palette window's contents; does not: keep the palette state,
// read the keys that close it or carry a command out (the application's palette step does).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "view/commands.h"
#include "config/config.h"
#include "core/text.h"
#include "pane/drives.h"
#include "pane/pane.h"
#include "view/view.h"

namespace bl {

struct PaletteCommand {
  CommandId kind = CommandId::NewFolder;
  std::string path;
  Side side = Side::Left;
  std::size_t tab = 0;
  bool operator==(const PaletteCommand&) const = default;
};

PaletteCommand plain_command(CommandId kind);
PaletteCommand go_to_command(std::string path);
PaletteCommand select_tab_command(Side side, std::size_t tab);

enum class PaletteGroup : std::uint8_t { Commands = 0, GoTo = 1 };

struct PaletteRow {
  std::string label;  // the only text searched
  std::optional<std::string> detail;
  PaletteCommand command;
  const char* icon = "";
  PaletteGroup group = PaletteGroup::Commands;
  bool enabled = true;  // false: drawn greyed, neither a click nor Enter chooses it
};

// What the "Go to" rows are made of, in their order.
struct PaletteSources {
  std::span<const Command> commands;  // the registry: its palette rows, in its order
  std::span<const std::string> favorites = {};
  std::span<const DriveInfo> drives = {};
  const Pane* left = nullptr;
  const Pane* right = nullptr;
  std::span<const std::string> recent = {};  // at most 8
  CommandEnabled enabled = nullptr;
};
// The commands' rows in the current language, then favourites, drives, tabs and recent folders.
std::vector<PaletteRow> build_palette_rows(const PaletteSources& sources);

// The query trimmed of Unicode white space and lower-cased.
std::string palette_needle(std::string_view query);
// The rows whose lower-cased label contains the needle, in their order.
std::vector<PaletteRow> filter_palette_rows(std::vector<PaletteRow> rows, std::string_view query);

// Byte range of the first match of the needle in `label`; none when there is nothing to mark
// or when lower-casing changed the label's length (the range would not fit the shown label).
struct LabelMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::optional<LabelMatch> palette_match(std::string_view label, std::string_view needle);

// The selection clamped to `count` rows, then moved at most one row down and one row up.
std::size_t palette_selection(std::size_t selected, std::size_t count, bool down, bool up);

// The window contents: edits `query`, fills `chosen` on Enter or a click on a row.
void palette_window(std::string& query, std::span<const PaletteRow> rows, std::size_t selected,
                    std::optional<PaletteCommand>& chosen, const ThemeColors& colors);

}  // namespace bl
