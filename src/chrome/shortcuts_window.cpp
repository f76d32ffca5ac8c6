// The keyboard shortcuts help: a two-column table of the command registry's help lines and
// their keys, rebuilt in the current language every frame so a language switch shows at once.
#include <imgui.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "chrome/dialog_layout.h"
#include "chrome/windows.h"

namespace bl {

namespace {

// The one line that names no command, at its place among the commands' lines.
constexpr HelpLine CONTEXT_MENU{
    .line = 31, .text = {"Context menu", "Menu contextuel"}, .keys = {"Right-click", "Clic droit"}};

// A command's part of a line; the context menu's line has no command.
struct LinePart {
  const HelpLine* help = nullptr;
  const Command* command = nullptr;
};

// Every key of the line's commands in their order, each caption once, joined by " / ".
std::string line_keys(std::span<const LinePart> parts) {
  std::vector<std::string> captions;
  for (const LinePart& part : parts)
    for (const KeyBinding& key : part.command ? part.command->keys : std::span<const KeyBinding>{})
      if (std::string caption = key_caption(key, part.command->caption_style);
          std::ranges::find(captions, caption) == captions.end())
        captions.push_back(std::move(caption));
  std::string joined;
  for (const std::string& caption : captions) joined += (joined.empty() ? "" : " / ") + caption;
  return joined;
}

}  // namespace

std::vector<ShortcutLine> shortcut_lines(std::span<const Command> commands) {
  std::vector<LinePart> parts{{&CONTEXT_MENU}};
  for (const Command& command : commands)
    if (command.help.line != 0) parts.push_back({&command.help, &command});
  std::ranges::sort(parts, {}, [](const LinePart& p) { return std::pair(p.help->line, p.help->part); });
  std::vector<ShortcutLine> lines;
  for (auto first = parts.begin(); first != parts.end();) {
    const HelpLine& help = *first->help;
    const auto end = std::find_if(first, parts.end(), [&](const LinePart& p) { return p.help->line != help.line; });
    lines.push_back({*help.keys.en ? std::string(tr(help.keys)) : line_keys(std::span(first, end)), tr(help.text)});
    first = end;
  }
  return lines;
}

void shortcuts_window(DialogOutcome& out, std::span<const Command> commands) {
  const ThemeColors colors = current_colors();
  if (dialog_header(colors, "keyboard", colors.accent, tr("Keyboard shortcuts", "Raccourcis clavier"))) out.close = true;
  if (ImGui::BeginTable("shortcuts_grid", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    for (const ShortcutLine& line : shortcut_lines(commands)) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::PushFont(font(TextStyle::Monospace));
      ImGui::TextUnformatted(line.keys.c_str());
      ImGui::PopFont();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(line.description);
    }
    ImGui::EndTable();
  }
  const auto clicked = dialog_footer(colors, {{ButtonStyle::Primary, labelled({"Close", "Fermer"}, "close")},
                                              {ButtonStyle::Plain, labelled({"About", "\u00c0 propos"}, "about")}});
  if (clicked == 0) out.close = true;
  if (clicked == 1) out.open_about = true;
}

}  // namespace bl
