// Owns: the built-in text editor's logic: text documents (decoding, line endings, encoding back,
// the safe write), the editor record, find and replace, go to line, the editor's keys, saving
// and sending a remote copy back, the private copies of remote files and archive entries.
// Does not: draw (editor/ui does) or reach into the App (src/app opens and applies).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/config.h"
#include "core/result.h"
#include "core/text.h"
#include "platform/temp_copies.h"
#include "remote/remote.h"

namespace bl {

// ---- text documents ----

enum class TextEncoding : std::uint8_t { Utf8 = 0, Utf8Bom = 1, Utf16Le = 2, Utf16Be = 3, Windows1252 = 4 };
enum class LineEnding : std::uint8_t { CrLf = 0, Lf = 1, Cr = 2 };

struct TextDocument {
  std::string text;  // LF breaks only
  bool mixed = false;  // two or more kinds of line break in the file
  bool ends_with_newline = false;
  LineEnding line_ending = LineEnding::Lf;
  TextEncoding encoding = TextEncoding::Utf8;
  bool operator==(const TextDocument&) const = default;
};

// The file's size and modification time (file time, 100-ns units) as read before its content.
struct DiskStamp {
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;
  bool operator==(const DiskStamp&) const = default;
};

inline constexpr std::uint64_t EDIT_LIMIT = 8388608;  // 8 MiB

struct TextLoaded {
  TextDocument document;
  DiskStamp stamp;
};
struct TextTooLarge {
  std::uint64_t size = 0;
};
struct TextNotText {};
using TextLoad = std::variant<TextLoaded, TextTooLarge, TextNotText>;

// Reads one local regular file (anything else is refused as not text, never opened blocking).
// The error is the system's text.
Result<TextLoad> load_text_document(const std::string& path);
// Decodes file bytes (byte-order marks, the content test, UTF-8 or Windows-1252); none: not text.
std::optional<TextDocument> decode_text_bytes(std::string_view bytes);
TextDocument new_text_document(std::string_view text, TextEncoding encoding);
std::string encode_text_document(std::string_view text, const TextDocument& document);
std::string encode_utf16_with_bom(std::string_view text, bool big_endian);

// Replaces the file's content through a temporary sibling ".{name}.brisklane-tmp-{pid}.XXXXXX"
// created exclusively, given the target's mode before any byte, synced and renamed. A link is
// kept: the file it points to is the one replaced. No sibling is left on failure.
Status save_text_file(const std::string& path, std::string_view bytes);
// The sibling's prefix for `path` in this process.
std::string save_temp_prefix(const std::string& path);

// Labels of the status bar.
const char* encoding_label(TextEncoding encoding);
const char* line_ending_label(LineEnding ending);

// ---- the editor record ----

enum class EditorContent : std::uint8_t { TooLarge, NotText, Loaded };

struct RemoteOrigin {
  RemoteParams params;
  std::string remote_path;
  Side side = Side::Left;
};
// Where the edited file came from: none is a local file.
struct EditOrigin {
  enum class Kind : std::uint8_t { Local, Remote, Archive };
  Kind kind = Kind::Local;
  std::optional<RemoteOrigin> remote;  // Remote only
};

using ByteRange = std::pair<std::size_t, std::size_t>;  // [start, end) bytes of `buffer`

// A selection for the text area to take at its next drawing, in bytes of `buffer` (what the
// text field's callback of ImGui 1.86 takes).
struct TextSelection {
  std::size_t start = 0;
  std::size_t end = 0;  // the cursor
};

struct EditorState {
  EditorContent content = EditorContent::Loaded;
  std::uint64_t too_large_size = 0;
  std::string path;
  std::string title;
  std::string subtitle;
  std::string buffer;
  std::string find_query;
  std::string replace_text;
  std::vector<ByteRange> matches;
  std::size_t current_match = 0;
  bool case_sensitive = false;
  bool use_regex = false;
  bool replace_shown = false;
  std::string goto_line_text;
  std::optional<TextDocument> document;
  std::optional<std::string> read_only_reason;
  std::optional<std::pair<std::string, std::string>> disk_conflict;
  std::optional<std::string> status_note;
  EditOrigin origin;
  std::uint64_t text_id = 1;
  DiskStamp stamp_at_open;
  bool dirty = false;
  bool read_only = false;
  bool close_prompt = false;
  bool find_shown = false;
  bool goto_shown = false;
  bool focus_text = true;  // the text area takes the focus (and `pending_selection`) at its next drawing
  std::optional<TextSelection> pending_selection;
  // "Save as": the bytes made when it was asked for, written once a path is chosen.
  std::optional<std::string> save_as_bytes;
};

// Filled by the window, applied by the frame step in this order.
struct EditorRequests {
  bool close_requested = false;
  bool close_now = false;
  bool save_requested = false;
  bool overwrite_requested = false;
  bool reload_requested = false;
  bool system_editor = false;   // the too-large screen's "System editor"
  bool remove_read_only = false;
};

// A fresh record for the loaded result; `reason` makes a loaded document read-only. A document
// with characters beyond U+FFFF is read-only too (the text field keeps 16-bit characters).
EditorState new_editor_state(const TextLoad& load, std::string path, std::string title, std::string subtitle,
                             EditOrigin origin, std::optional<std::string> reason, std::uint64_t opens);
// The ImGui-independent identity of the text field for the n-th opening (never 0).
std::uint64_t editor_text_id(std::uint64_t opens);
// open: load, then new_editor_state with the file's own read-only attribute as the reason when
// none is given.
Result<EditorState> open_editor_state(const std::string& path, std::string title, std::string subtitle,
                                      EditOrigin origin, std::optional<std::string> reason, std::uint64_t opens);

// Reload: the file read again; the error is for "Cannot reload", the editor then unchanged.
Status reload_editor(EditorState& state);
// Clears the file's write protection (all write bits off counts as read-only) and the badge;
// nothing changes on failure.
void remove_read_only(EditorState& state);

// "Close": the prompt when there are changes, else true (close).
bool request_close(EditorState& state);

// ---- find, replace, go to line, the status bar ----

void find_matches(EditorState& state);
// Moves current_match with wrap-around and asks the text area to select it.
void next_match(EditorState& state, bool forward);
void replace_one(EditorState& state);
void replace_all(EditorState& state);
// The line number typed in the go-to field, when it is usable for this text.
std::optional<std::uint64_t> parse_line_number(std::string_view typed);
// Moves the cursor to the typed line and closes the bar; an unusable input changes nothing.
void go_to_typed_line(EditorState& state);
// The byte where line n (from 1) starts; none past the last line.
std::optional<std::size_t> line_start(std::string_view text, std::uint64_t line);

std::size_t line_count(std::string_view text);
std::size_t gutter_digits(std::size_t lines);
struct LineColumn {
  std::size_t line = 1;
  std::size_t column = 1;
};
// Counted over the characters before the byte `cursor`.
LineColumn cursor_position(std::string_view text, std::size_t cursor);
std::string position_text(LineColumn at);
std::string size_text(std::uint64_t bytes);
// "{} lines - {}".
std::string lines_size_text(std::size_t lines, std::uint64_t bytes);
std::string too_large_text(std::string_view name, std::uint64_t size);

// ---- keys ----

enum class EditorKey : std::uint8_t { Escape, Save, SaveAs, Find, FindReplace, GoTo, PreviousMatch, NextMatch };
enum class EditorKeyEffect : std::uint8_t { None, Save, SaveAs, Close };
// What a key does to the record; the caller carries out Save, SaveAs and Close.
EditorKeyEffect press_editor_key(EditorState& state, EditorKey key);

// ---- saving ----

using RemoteConnector = std::function<Result<std::shared_ptr<RemoteFs>>(const RemoteParams&)>;

struct EditorMessage {
  std::string title;
  std::string text;
};
struct SaveOutcome {
  std::optional<EditorMessage> message;
  std::optional<Side> relist;  // the pane whose active tab shows the server folder
};
// The editor's Save: the disk check, the write, and for a remote copy the upload over a new
// connection. `now` is the local time of the note (file time).
SaveOutcome send_back_to_server(EditorState& state, const RemoteConnector& connect, std::int64_t now);
// Writes the "Save as" bytes to `path` (through a sibling, else directly); on success the
// editor edits that file from now on. The failure is for "Cannot save".
Status save_editor_as(EditorState& state, const std::string& path);
// Ctrl+Shift+S: the bytes made now; false when there is nothing to save.
bool begin_save_as(EditorState& state);

// The desktop's default text editor (xdg-mime's default for text/plain, started through
// gio launch with an argv), never the file's own default program.
Status open_in_system_editor(const std::string& path);

// ---- private copies ----

// A file named `name` (one plain component) in a new private folder made for this edit, so an
// earlier copy whose changes were not sent back is never overwritten.
Result<PrivateFile> create_edit_copy(const UserFolders& folders, std::string_view name);
// The same, holding `bytes`; the copy's path.
Result<std::string> write_edit_copy(const UserFolders& folders, std::string_view name, std::string_view bytes);

inline constexpr Text CANNOT_SAVE{"Cannot save", "Enregistrement impossible"};
inline constexpr Text CANNOT_RELOAD{"Cannot reload", "Rechargement impossible"};
inline constexpr Text CANNOT_EDIT{"Cannot edit", "Edition impossible"};
inline constexpr Text ARCHIVE_REASON{
    "file opened from an archive: saving is not supported yet for this kind of tab",
    "fichier ouvert depuis une archive : l'ecriture n'existe pas encore pour ce type d'onglet"};

}  // namespace bl
