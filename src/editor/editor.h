// Owns: the built-in text editor's logic: text documents (decoding, line endings, encoding back,
// the safe write), the editor record, find and replace, go to line, the editor's keys, saving
// and sending a remote copy back, the private copies of remote files and archive entries.
// Does not: draw (editor/ui does) or reach into the App (src/app opens and applies).
#pragma once
#include <array>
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
#include "editor/edit_origin.h"
#include "platform/atomic_file.h"
#include "platform/temp_copies.h"
#include "remote/remote.h"

namespace bl {

// ---- text documents ----

enum class TextEncoding : std::uint8_t { Utf8 = 0, Utf8Bom = 1, Utf16Le = 2, Utf16Be = 3, Windows1252 = 4 };
enum class LineEnding : std::uint8_t { CrLf = 0, Lf = 1, Cr = 2 };

struct TextDocument {
  std::string text = {};  // LF breaks only
  bool mixed = false;  // two or more kinds of line break in the file
  bool ends_with_newline = false;
  LineEnding line_ending = LineEnding::Lf;  // the main one: what new lines get
  TextEncoding encoding = TextEncoding::Utf8;
  // Mixed only: each LF's break in the file, in order, so that every line keeps its own.
  std::vector<LineEnding> breaks = {};
  // Decoding replaced bytes it could not read (invalid UTF-8 after a mark, broken UTF-16).
  bool lossy = false;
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
// Each LF is written as its line's own break (a mixed file), else as the document's one.
std::string encode_text_document(std::string_view text, const TextDocument& document);
// Keeps a mixed document's breaks in step with an edit: `removed_lfs` line breaks from the
// `first`-th on become `inserted`; gives the kinds removed (nothing for a document of one kind).
std::vector<LineEnding> replace_breaks(TextDocument& document, std::size_t first, std::size_t removed_lfs,
                                       std::vector<LineEnding> inserted);
// The kinds of `added_lfs` breaks typed in place of `removed` ones: those kept in number keep
// their kind, new ones take the main line ending.
std::vector<LineEnding> new_breaks(const TextDocument& document, const std::vector<LineEnding>& removed,
                                   std::size_t added_lfs);
std::string encode_utf16_with_bom(std::string_view text, bool big_endian);
// The encoding a save writes `text` in so that it reopens as it is: UTF-8 with BOM for a UTF-8
// text beginning with U+FEFF (written without a mark, that character would read back as one).
TextEncoding encoding_to_save(std::string_view text, TextEncoding encoding);
// The bytes a save writes, or why none would reopen as the text: a text without a mark whose
// first bytes are one (a Windows-1252 text beginning with "ÿþ") would reopen in another encoding.
Result<std::string> encode_for_save(std::string_view text, const TextDocument& document);

// Replaces the file's content through a temporary sibling ".{name}.brisklane-tmp-{pid}.XXXXXX"
// (a long name cut to fit) created exclusively, given the target's mode before any byte, synced
// and renamed. A link is kept: the file it points to is the one replaced. No sibling is left on
// failure, and the target is as it was.
AtomicWrite save_text_file(const std::string& path, std::string_view bytes);
// The sibling's prefix for `path` in this process.
std::string save_temp_prefix(const std::string& path);

// Labels of the status bar.
const char* encoding_label(TextEncoding encoding);
const char* line_ending_label(LineEnding ending);

// ---- the editor record ----

// Loading: the file is being read on a worker; the window says so until the load arrives.
enum class EditorContent : std::uint8_t { TooLarge, NotText, Loaded, Loading };


// The edited text as a gap buffer: the bytes before the gap, the gap, the bytes after it. An edit
// moves only the bytes between the gap and the edit, so typing in one place moves none, however
// long the text. Reading a range in one piece moves the gap out of it, to the range's nearer end.
class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(std::string text);  // NOLINT(google-explicit-constructor): a text is a buffer
  TextBuffer(const char* text) : TextBuffer(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  std::size_t size() const { return bytes_.size() - gap_length(); }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return bytes_.size(); }
  char operator[](std::size_t at) const { return bytes_[at < gap_at_ ? at : at + gap_length()]; }
  // A view as long as the text in which bytes [from, to) stand at their own offsets; outside
  // them it may hold other bytes. Valid until the next edit or window.
  std::string_view window(std::size_t from, std::size_t to) const;
  std::string_view whole() const { return window(0, size()); }
  std::string substr(std::size_t at, std::size_t length) const;
  std::string str() const { return substr(0, size()); }
  std::size_t count(char c, std::size_t from, std::size_t to) const;
  void replace(std::size_t at, std::size_t length, std::string_view inserted);
  void clear() { *this = TextBuffer(); }
  bool operator==(std::string_view text) const;

 private:
  std::size_t gap_length() const { return gap_end_ - gap_at_; }
  void move_gap(std::size_t to) const;
  // Moving the gap leaves the text as it is, so readers may move it.
  mutable std::string bytes_;
  mutable std::size_t gap_at_ = 0, gap_end_ = 0;
};

using ByteRange = std::pair<std::size_t, std::size_t>;  // [start, end) bytes of `buffer`

// The find matches in ascending order, not overlapping. An edit moves every match after it:
// rather than rewriting them all on each keystroke, those from `moved_from` on are stored
// `moved_by` bytes off (modulo 2^64, so a move back is a wrap) and moved when read.
struct MatchList {
  std::vector<ByteRange> stored;
  std::size_t moved_from = 0;
  std::size_t moved_by = 0;
  std::size_t size() const { return stored.size(); }
  bool empty() const { return stored.empty(); }
  ByteRange operator[](std::size_t i) const {
    const std::size_t by = i >= moved_from ? moved_by : 0;
    return {stored[i].first + by, stored[i].second + by};
  }
  std::vector<ByteRange> ranges() const;
};

// The text area's selection in bytes of `buffer`; empty when both ends meet.
struct TextSelection {
  std::size_t start = 0;  // the anchor
  std::size_t end = 0;    // the cursor
  bool operator==(const TextSelection&) const = default;
};

// What the text area measures with, in pixels: the ASCII advances, and `other` for any other
// character (the UI gives the font's; tests give fixed ones).
struct TextMetrics {
  std::array<float, 128> ascii{};
  std::function<float(char32_t)> other;
  float tab_stop = 32;  // a tab goes to the next multiple of this
  float line_height = 16;
  std::uint64_t id = 0;  // another font: every line is measured again
};

// The byte where each line starts. An edit moves every line after it: rather than rewriting
// them all on each keystroke, those from `moved_from` on are stored `moved_by` bytes off (modulo
// 2^64) and moved when read, as the find matches are.
struct LineStarts {
  std::vector<std::size_t> stored{0};
  std::size_t moved_from = 0;
  std::size_t moved_by = 0;
  std::size_t size() const { return stored.size(); }
  std::size_t operator[](std::size_t i) const { return stored[i] + (i >= moved_from ? moved_by : 0); }
  // The line holding byte `at`.
  std::size_t line_of(std::size_t at) const;
  std::vector<std::size_t> values() const;
};

// The buffer's lines and their rows at the wrap width, kept in step with every change made
// through the text area's functions and made again when the buffer changed behind them.
struct TextLayout {
  LineStarts line_starts;
  std::vector<std::uint32_t> line_rows;   // rows of each line; 0 while stale
  std::vector<std::size_t> rows_before;   // rows above each line; back(): every row
  std::size_t stale_from = 0, stale_to = 0;  // lines to measure again
  std::size_t text_size = 0;
  float wrap_width = -1;
  std::uint64_t metrics_id = 0;
  bool lines_built = false;
  bool rows_built = false;
  bool lines_moved = false;  // lines came or went since the rows above each were counted
  // Row starts of lines asked for since the last change (a long wrapped line is measured once).
  std::vector<std::pair<std::size_t, std::vector<std::size_t>>> row_cache;
  // A change inside one line whose rows were known: only its rows from the change on are
  // wrapped again, up to the first row whose start did not move.
  struct RowPatch {
    std::size_t line = 0;
    std::size_t at = 0;        // where the change starts
    std::size_t old_end = 0;   // where the removed bytes ended, in the old text
    std::size_t new_end = 0;   // where the inserted bytes end, in the new text
    std::vector<std::size_t> old_starts;
  };
  std::optional<RowPatch> row_patch;
  // A long line whose rows are wrapped again only as far as they are asked for: `broken` holds
  // the starts (in order) of its rows that may not end where wrapping would end them; the rows
  // before the first are exact, the others are what the line had before its last changes.
  struct Unsettled {
    std::size_t line = 0;
    std::vector<std::size_t> broken;
  };
  std::optional<Unsettled> unsettled;
  // The cursor's column for the byte `column_at`, counted on from there as the cursor moves along
  // its line or the text changes (counting from the line's start is a walk along it).
  std::size_t column_at = static_cast<std::size_t>(-1);
  std::size_t column = 1;
};

// One undoable change: `removed` at `at` became `inserted`. In a mixed document the kinds of
// their line breaks go with them, so that undo and redo give each break back as it was.
struct TextChange {
  std::size_t at = 0;
  std::string removed;
  std::string inserted;
  std::vector<LineEnding> removed_breaks = {};
  std::vector<LineEnding> inserted_breaks = {};
};
enum class UndoMerge : std::uint8_t { None, Typing, Deleting };
struct UndoStep {
  TextChange change;
  TextSelection before, after;
  UndoMerge merge = UndoMerge::None;  // a following keystroke of this kind joins the step
};

// The text area's own state: cursor and selection, focus, undo history, layout.
struct TextArea {
  TextSelection selection;
  std::optional<float> wanted_x;  // kept across vertical moves
  bool focused = false;
  bool dragging = false;
  bool scroll_to_cursor = false;  // a jump: the cursor's row is brought into view
  std::size_t page_rows = 20;
  std::vector<UndoStep> undo, redo;
  std::size_t undo_bytes = 0;
  TextLayout layout;
};

struct EditorState {
  EditorContent content = EditorContent::Loaded;
  std::uint64_t too_large_size = 0;
  std::string path;
  std::string title;
  std::string subtitle;
  TextBuffer buffer;
  std::string find_query;
  std::string replace_text;
  MatchList matches;
  std::size_t current_match = 0;
  bool case_sensitive = false;
  bool use_regex = false;
  bool replace_shown = false;
  std::string goto_line_text;
  std::optional<TextDocument> document;  // how the buffer is written back; its own text stays empty
  std::optional<std::string> read_only_reason;
  std::optional<std::pair<std::string, std::string>> disk_conflict;
  std::optional<std::string> status_note;
  EditOrigin origin;
  std::uint64_t text_id = 1;
  DiskStamp stamp_at_open;
  bool dirty = false;
  bool read_only = false;
  bool close_prompt = false;
  bool quit_prompt = false;  // the main window is closing: save, discard or cancel
  bool find_shown = false;
  bool goto_shown = false;
  bool focus_text = true;  // the text area takes the focus at its next drawing
  bool focus_bar = false;  // the open bar's field takes the keyboard at its next drawing
  bool saving = false;     // a save is on its worker: a second one waits for it
  bool save_again = false; // a save asked for while one was on its worker, made when it ends
  bool reloading = false;  // a reload is on its worker
  TextArea area;
  // "Save as": the text as it was when it was asked for, written once a path is chosen.
  struct SaveAsText {
    std::string text;
    TextDocument document;  // how it is encoded
  };
  std::optional<SaveAsText> save_as_text;
};

// Filled by the window, applied by the frame step in this order.
struct EditorRequests {
  bool close_requested = false;
  bool close_now = false;
  bool save_requested = false;
  bool overwrite_requested = false;
  bool reload_requested = false;
  bool quit_save = false;      // the quit question's answers
  bool quit_discard = false;
  bool system_editor = false;   // the too-large screen's "System editor"
  bool remove_read_only = false;
};

// A fresh record for the loaded result; `reason` makes a loaded document read-only.
EditorState new_editor_state(TextLoad load, std::string path, std::string title, std::string subtitle,
                             EditOrigin origin, std::optional<std::string> reason, std::uint64_t opens);
// The ImGui-independent identity of the text field for the n-th opening (never 0).
std::uint64_t editor_text_id(std::uint64_t opens);
// open: load, then new_editor_state with the file's own read-only attribute as the reason when
// none is given.
Result<EditorState> open_editor_state(const std::string& path, std::string title, std::string subtitle,
                                      EditOrigin origin, std::optional<std::string> reason, std::uint64_t opens);

// The window shown while `path` is read on a worker.
EditorState loading_editor_state(std::string path, std::string title, std::string subtitle, EditOrigin origin);
// Reload: the file read again (by load_text_document, on a worker) put in place; the error is
// for "Cannot reload", the editor then unchanged.
Status reload_editor(EditorState& state, Result<TextLoad> load);
// "Remove attribute" in three steps, the disk touched only on a worker: the file whose write
// protection (all write bits off counts as read-only) is to be cleared, none for a copy or a
// text that cannot be written back as it was read; the permission added (false on failure,
// which changes nothing); then the badge cleared.
std::optional<std::string> read_only_to_remove(const EditorState& state);
bool add_write_permission(const std::string& path);
void read_only_removed(EditorState& state);

// Opens the find bar (the go-to bar closes); its field takes the keyboard from the text.
enum class FindRow : std::uint8_t { FindOnly, WithReplace };
void open_find_bar(EditorState& state, FindRow rows);
// The open bar's field takes the keyboard at its next drawing; the text gives it up now.
void take_keyboard_to_bar(EditorState& state);

// The main window is closing: true when nothing is unsaved, else the question is shown.
bool may_quit_editor(EditorState& state);

// "Close": the prompt when there are changes, else true (close).
bool request_close(EditorState& state);

// ---- find, replace, go to line, the status bar ----

void find_matches(EditorState& state);
// The same after bytes [at, at + removed) of the text were replaced by `inserted` bytes: a plain
// query is looked for again only where the edit can change what matches.
void find_matches_after_change(EditorState& state, std::size_t at, std::size_t removed, std::size_t inserted);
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

// ---- the text area ----

// The line index made current for the buffer; the number of lines (LF characters plus one).
std::size_t text_lines(EditorState& state);
// The rows made current for the metrics and the wrap width (only stale lines are measured).
void update_text_layout(EditorState& state, const TextMetrics& metrics, float wrap_width);
std::size_t text_rows(const EditorState& state);
// Byte offsets where the rows of `line` start (the first is the line's start), exact for its
// first `rows` rows and the start after them; valid until the next call into the layout.
const std::vector<std::size_t>& line_row_starts(EditorState& state, const TextMetrics& metrics, std::size_t line,
                                                std::size_t rows = static_cast<std::size_t>(-1));
std::size_t line_of_byte(const TextLayout& layout, std::size_t at);
std::size_t line_of_row(const TextLayout& layout, std::size_t row);
// The line's end, before its LF.
std::size_t line_end(const EditorState& state, std::size_t line);
// x of byte `at` in the row starting at `row_start` (tabs count from the row's start).
float x_in_row(std::string_view text, std::size_t row_start, std::size_t at, const TextMetrics& metrics);
struct TextPlace {
  std::size_t row = 0;
  float x = 0;
};
TextPlace place_of_byte(EditorState& state, const TextMetrics& metrics, std::size_t at);
// The character boundary on `row` nearest to x; a wrapped row ends before its last character.
std::size_t byte_at_place(EditorState& state, const TextMetrics& metrics, std::size_t row, float x);
LineColumn text_cursor_position(EditorState& state);

// Replaces bytes [at, at + length) of the buffer by `inserted`, as one undoable step; the
// text is then dirty and the matches are found again.
void replace_text(EditorState& state, std::size_t at, std::size_t length, std::string_view inserted,
                  UndoMerge merge = UndoMerge::None);

// Each of `ranges` (ascending, not overlapping, on character boundaries) replaced by `inserted`,
// as one undoable step: the text and its line breaks end as replacing them one at a time leaves them.
void replace_ranges(EditorState& state, const std::vector<ByteRange>& ranges, std::string_view inserted);

enum class TextCommand : std::uint8_t {
  Left, Right, WordLeft, WordRight, Up, Down, PageUp, PageDown, RowStart, RowEnd, TextStart, TextEnd,
  Backspace, Delete, WordBackspace, WordDelete, Newline, Tab, SelectAll, Copy, Cut, Paste, Undo, Redo,
};
// One command at the cursor. Moves with `extend` grow the selection; editing does nothing on a
// read-only text. Copy and Cut give the text for the clipboard; Paste inserts `clipboard`.
std::optional<std::string> run_text_command(EditorState& state, const TextMetrics& metrics, TextCommand command,
                                            bool extend, std::string_view clipboard = {});
// Typed or pasted text in place of the selection: CR LF and CR become LF, other control
// characters than tab and LF are dropped, invalid UTF-8 becomes U+FFFD.
void type_text(EditorState& state, std::string_view typed);
enum class TextClick : std::uint8_t { Place, Extend, Word };
void click_text(EditorState& state, std::size_t at, TextClick kind);
std::string selected_text(const EditorState& state);

// ---- keys ----

enum class EditorKey : std::uint8_t { Escape, Save, SaveAs, Find, FindReplace, GoTo, PreviousMatch, NextMatch };
enum class EditorKeyEffect : std::uint8_t { None, Save, SaveAs, Close };
// What a key does to the record; the caller carries out Save, SaveAs and Close.
EditorKeyEffect press_editor_key(EditorState& state, EditorKey key);

// ---- saving ----

struct EditorMessage {
  std::string title;
  std::string text;
};
struct SaveOutcome {
  std::optional<EditorMessage> message;
  // The copy of a server file was written: it goes back to the server (on a worker, by the caller).
  std::optional<RemoteOrigin> send_back;
};
// The editor's Save in three steps, so the disk is only touched on a worker: begin_save takes
// what is to be written (none when there is nothing to save or a save is under way, which the
// note then says), write_save checks the disk, encodes and writes, finish_save puts what it found into
// the editor; a server file's copy is then left for the caller to send back, the note saying
// it is on its way.
struct SaveJob {
  std::string path;
  std::string text;  // the buffer saved: one typed into meanwhile stays unsaved
  TextDocument document;  // how it is encoded, as it was when the save began
  DiskStamp stamp_at_open;
  bool overwrite_change = false;  // the change on disk was shown: this save writes over it
  EditOrigin origin;
  std::uint64_t text_id = 0;
  std::optional<std::string> note_before;  // the status note the save's own note stands in for
};
struct SaveFound {
  std::optional<DiskStamp> changed_on_disk = std::nullopt;  // set: nothing was written
  std::optional<DiskStamp> after = std::nullopt;  // the file's stamp once written, when it could be read
};
std::optional<SaveJob> begin_save(EditorState& state);
Result<SaveFound> write_save(const SaveJob& job);
// `state` is none when the editor that saved was closed meanwhile: only the send-back and a
// failure's message are left.
SaveOutcome finish_save(EditorState* state, const SaveJob& job, const Result<SaveFound>& found);
// How sending the copy `path` back ended (`sent`, its error text otherwise): the note of
// `state` when that editor is still open, and for a failure the message naming the copy.
// `now` is the local time of the note (file time).
std::optional<EditorMessage> sent_back(EditorState* state, const std::string& path, const Status& sent,
                                       std::int64_t now);
// "Save as" in the same three steps: begin_save_as_to takes the text kept when it was asked
// for (none when there is none or a save is under way); write_save_as encodes and writes it to the
// chosen file through a sibling (only a folder that refuses new files gets them written into
// the file itself), its failure for "Cannot save" with the file as it was (but for that one
// case); saved_as then moves the editor to that file, or back to its note on a failure.
struct SaveAsJob {
  std::string path;
  EditorState::SaveAsText written;
  std::string text;  // the buffer saved: one typed into meanwhile stays unsaved
  std::uint64_t text_id = 0;
  std::optional<std::string> note_before;
};
std::optional<SaveAsJob> begin_save_as_to(EditorState& state, const std::string& path);
// The file's stamp once written, when it could be read.
Result<std::optional<DiskStamp>> write_save_as(const SaveAsJob& job);
void saved_as(EditorState& state, const SaveAsJob& job, const Result<std::optional<DiskStamp>>& written);
// Ctrl+Shift+S: the text kept now; false when there is nothing to save.
bool begin_save_as(EditorState& state);

// The desktop's default text editor (xdg-mime's default for text/plain, started through
// gio launch with an argv), never the file's own default program.
Status open_in_system_editor(const std::string& path);

// ---- private copies ----

// A file named `name` (one plain component) in a new private folder made for this edit, so an
// earlier copy whose changes were not sent back is never overwritten.
Result<PrivateFile> create_edit_copy(const UserFolders& folders, std::string_view name);

inline constexpr Text CANNOT_SAVE{"Cannot save", "Enregistrement impossible"};
inline constexpr Text CANNOT_RELOAD{"Cannot reload", "Rechargement impossible"};
inline constexpr Text CANNOT_EDIT{"Cannot edit", "Edition impossible"};
inline constexpr Text ARCHIVE_REASON{
    "file opened from an archive: saving is not supported yet for this kind of tab",
    "fichier ouvert depuis une archive : l'ecriture n'existe pas encore pour ce type d'onglet"};

}  // namespace bl
