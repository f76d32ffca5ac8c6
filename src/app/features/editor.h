// Owns: the built-in editor seen from the application: its state's owner, opening it on a pane
// item (a local file, an archive entry, a server file through a private copy), its keys, its
// window step and applying its requests, the main window's close while it holds changes, and
// its row.
// Does not: decode, find or save (editor/ does) or draw (editor/ui does).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/features.h"
#include "app/open_entry.h"
#include "editor/editor.h"

namespace bl {

struct EditorFeature {
  std::optional<EditorState> state;
  std::uint64_t last_id = 0;              // the last opening's id
  std::optional<std::uint64_t> loading;  // the opening whose file is being read
};

// What an opening does besides loading the file.
struct EditorOpening {
  std::optional<std::uint64_t> line = std::nullopt;  // the cursor goes to this line once loaded
  bool unless_folder = false;  // a folder (or a link to one) opens nothing, silently
  std::function<void()> unused = nullptr;  // called when the file does not end up edited as text
};
// Loads the local file `path` into the editor slot on a worker; the window shows it is loading
// (an open editor stays until the text is there) and the latest opening wins. With unsaved
// changes in the open editor nothing is replaced: the close confirmation is shown first.
// Failures go to the message box.
void open_editor(App& app, EditOrigin origin, const std::string& path, std::string title, std::string subtitle,
                 std::optional<std::string> reason, EditorOpening opening = {});
// One item of the side's active tab: in place when local, else a private copy first.
void edit_item(App& app, Side side, const std::string& path);
// A private copy of an archive entry, or of a server file fetched on a worker, opened in the
// editor (the archive and remote locations' actions call them).
void edit_archive_entry(App& app, const ArchiveView& archive, const std::string& path,
                        std::optional<std::size_t> record = {});
void edit_remote_file(App& app, Side side, const RemoteLocation& location, const std::string& path);
// F4 and the palette's Edit: the one target of the active tab, unless it is a local folder.
void edit_selection(App& app, Side side);
// A search hit: the file at `line` once loaded.
void edit_at_line(App& app, const std::string& path, std::uint64_t line);

// The editor's keys (the panes' keys are not looked at while the editor is open).
void editor_keys(App& app);
// The window, then what it asked for.
void editor_window_step(App& app);
// Applies the window's requests in their order: close, close now, save, overwrite, reload,
// then the system editor and the read-only attribute.
void apply_editor_requests(App& app, const EditorRequests& requests);
// The editor's Save (Ctrl+S, the Save button, Overwrite), written on a worker (a second Save
// meanwhile does nothing); a server file's copy then goes back on a worker too. Quit: the main
// window closes once the text is saved.
enum class AfterSave : std::uint8_t { Stay, Quit };
void save_editor(App& app, AfterSave after = AfterSave::Stay);
// How an edited copy's send-back ended: the editor that saved notes it when still open; a failure
// goes to the message box naming the copy, a success relists the active tab of the file's pane.
void finish_send_back(App& app, const SentBack& back, const std::string& copy, const Status& sent);
// Ctrl+Shift+S: the chooser for the new name.
void save_editor_as_dialog(App& app);
// The chooser confirmed a name.
void finish_save_as(App& app, const std::string& path);

// The main window's close: false while the editor holds unsaved changes, which it then asks
// about (Save / Discard / Cancel).
bool editor_may_quit(App& app);

// Its row in the feature table.
FeatureRow editor_feature();

}  // namespace bl
