// Owns: the dialog window step, the widgets every dialog shares (header, footer, buttons,
// chips) and the bodies of the name, delete, message and properties dialogs; does not: hold
// the open dialog (the application does) or carry out what a dialog confirmed.
//
// Drawing functions run inside an ImGui frame; this header itself does not include imgui.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chrome/dialog.h"
#include "pane/pane.h"
#include "view/view.h"

struct ImVec2;

namespace bl {

// ---------------------------------------------------------------------------------------------
// Shared dialog widgets

// The header row (icon at 15 points in `tint`, the title, the close button at the right edge),
// then 8 points, a separator and 6 points. True in the frame the close button was clicked.
bool dialog_header(const ThemeColors& colors, std::string_view icon, Rgba tint, std::string_view title);

// A band 6 points high with the separator line across its middle, as wide as the window.
void standard_separator();

// A plain label of `text` in `colour`.
void footer_note(Rgba colour, std::string_view text);

// Footer buttons, radius 4, at least 26 points high. Labels follow ImGui's ID rules: give them
// a stable "###id" so the ID does not change with the language.
// on the accent colour
Response primary_button(const ThemeColors& colors, std::string_view label,
                        std::optional<std::string_view> icon = std::nullopt, bool strong = false);
// transparent
Response secondary_button(const ThemeColors& colors, std::string_view label,
                          std::optional<std::string_view> icon = std::nullopt);
// The "trash-2" icon and the label in #fff3f1 on `fill`.
Response danger_button(Rgba fill, std::string_view label);

// DangerText: the danger look without its icon. Plain: ImGui's own button look.
enum class ButtonStyle : std::uint8_t { Primary, Secondary, Danger, DangerText, Plain };
struct FooterButton {
  ButtonStyle style;
  std::string label;
  std::optional<std::string_view> icon = std::nullopt;  // a danger button always has "trash-2"
  bool enabled = true;                                  // drawn disabled, never reports a click
  bool strong = false;                                  // the label in the semi-bold face
};
struct FooterNote {
  Rgba colour;
  std::string text;
};
// The end of every dialog: 4 points, a separator, 6 points, then one row laid out from the
// right edge: `buttons` in order (the first, the confirming one, rightmost; a danger button on
// the danger colour), then the note at the left end. The index of the button clicked, if any.
std::optional<std::size_t> dialog_footer(const ThemeColors& colors, std::initializer_list<FooterButton> buttons,
                                         const std::optional<FooterNote>& note = std::nullopt);

// Puts the next part of a row, `width` wide, `gap` after the last item (the item spacing when
// negative), or at the start of the next line when it would pass the window's right edge: in a
// narrow main window or at a large zoom a row wraps instead of being cut.
void beside_if_room(float width, float gap = -1);

// A tool window's size in points: what it opens at, and the least the user may make it.
struct ToolWindowSize {
  float width = 0;
  float height = 0;
  float min_width = 0;
  float min_height = 0;
};
// Movable: opens at the main window's centre and may be dragged; Centred: held at the centre.
enum class ToolPlacement : std::uint8_t { Movable, Centred };
// ImGui::Begin for a tool window that lies inside the main window: it opens at `size` and is
// never larger than the room there (a small margin kept free), its least cut alike; one that
// reaches past an edge is moved back inside. ImGui::End follows, whatever this returned.
bool begin_tool_window(const char* name, ToolWindowSize size, ToolPlacement placement, int flags);
// The main window's work area less the margin kept free around a tool window or a dialog.
ImVec2 room_inside_main();

// A tool window that opens whole. Call at the end of its contents, inside it: the window's
// height follows its contents' natural height (measured here, in this frame) and its width and
// place stay inside the main window, until the user resizes it; a frame is asked for while it
// settles. A part drawn with giving_height gives way first when the main window is too short.
void fit_window_to_contents();
// The height of a part that gives way: its natural height less what the window's contents
// lacked to fit in the main window in the frame before, at least `least`.
float giving_height(float natural, float least);
// `body` in a region of its natural height (measured the frame before) that gives way like a
// giving_height part, scrolling what no longer fits.
void giving_region(const char* id, float least, const std::function<void()>& body);

struct Choice {
  std::uint8_t value;
  std::string label;  // also the chip's ID
};
// Mutually exclusive chips on one row, 2 points apart, in the caller's horizontal row. A click
// on a chip other than the selected one sets `selected` to its value and returns true.
bool choice_row(std::span<const Choice> choices, std::uint8_t& selected, const ThemeColors& colors);

// ---------------------------------------------------------------------------------------------
// Dialog bodies

// What one frame of the dialog window produced. A body sets `close` to close the dialog and,
// when the user confirms, stores the request as well.
struct DialogOutcome {
  bool close = false;
  bool open_about = false;  // replace the dialog by the About window
  std::optional<FileOpRequest> request;
};

// A single-line field that keeps the keyboard focus while the dialog is open. Escape leaves
// the text as typed and the dialog open. True in the frame Enter was pressed in it.
bool name_field(std::string& text);

void new_folder_dialog(DialogOutcome& out, std::string& name, Side side);
void new_file_dialog(DialogOutcome& out, std::string& name, Side side, bool open_after);
void rename_dialog(DialogOutcome& out, const std::string& path, std::string& new_name, Side side);
// Confirming asks for `chooser_request`; nothing while the field holds no absolute path.
void chooser_dialog(const std::string& title, DialogOutcome& out, Dialog::Chooser& chooser);

// Keeps its list's lines in `confirm.shown`.
void delete_dialog(const std::string& title, DialogOutcome& out, Dialog::DeleteConfirm& confirm);
// One label per item, in a scroll area at most 160 points high; `shown` keeps the lines and
// their width from frame to frame.
void delete_items_list(ItemLines& shown, std::span<const std::string> items);
void message_dialog(const std::string& title, DialogOutcome& out, const std::string& text);
// Stopping asks for StopAndQuit; Cancel only closes the dialog.
void quit_dialog(const std::string& title, DialogOutcome& out, std::size_t operations);
void properties_dialog(DialogOutcome& out, std::span<const std::string> items, std::uint64_t files,
                       std::uint64_t folders, std::uint64_t size);

// ---------------------------------------------------------------------------------------------
// Opening dialogs for a tab

// The delete confirmation; a tab showing a remote location has no Recycle Bin, so its
// deletions are always permanent.
Dialog delete_confirm_for(const TabState& tab, std::vector<std::string> items, Side side, bool permanent);
// The properties of `path` as listed in `tab`: each listed row with that path (the parent row
// aside) counts as a folder, or as a file with its size.
Dialog properties_for(const TabState& tab, const std::string& path);

// ---------------------------------------------------------------------------------------------
// The dialog window step

// The bodies drawn outside this folder or by later parts. While one is empty its dialog shows
// a header with its title and close button only.
struct DialogBodies {
  std::function<void(DialogOutcome&)> about;
  std::function<void(DialogOutcome&)> keyboard_shortcuts;
  std::function<void(DialogOutcome&, bl::BatchRenameForm&)> batch_rename;
  std::function<void(DialogOutcome&, Dialog::SessionName&)> session_name;
};

// Draws the open dialog centred on the display and runs its body (nothing at all when none is
// open), then settles it. The caller carries out the returned request: by then the dialog is
// already closed, so a failure reported as a new dialog stays open.
std::optional<FileOpRequest> show_open_dialog(std::optional<Dialog>& dialog, const DialogBodies& bodies);

// After the window: the About switch, else the close; then the request, whatever the flags.
std::optional<FileOpRequest> settle_dialog(std::optional<Dialog>& dialog, DialogOutcome outcome);

}  // namespace bl
