// Owns: the search engine (names and contents below a folder) and the search window's state.
// Does not: draw (tools/ui) or link ImGui.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "tools/cancel_flag.h"

namespace bl {

// A folder holding hits of a run: its name in the folder `parent`, an index into the run's
// folders. The first folder of a run is its root, named by the whole root path, its own parent.
// The hits of a deep tree share their folders so: memory grows with the hits, not their depth.
struct SearchFolder {
  std::uint32_t parent = 0;
  std::string name;
  bool operator==(const SearchFolder&) const = default;
};

struct SearchHit {
  std::uint32_t folder = 0;           // in the run's folders
  std::string name;                   // the file's
  std::optional<std::uint32_t> line;  // 1-based; none for a name-only hit
  // The line as read, from its first byte that is no ASCII white space, at most HIT_LINE_BYTES
  // of it in whole characters: it is trimmed and cut only when shown (hit_text).
  std::optional<std::string> text;
  bool operator==(const SearchHit&) const = default;
};

inline constexpr std::size_t HIT_TEXT_CHARS = 200;
inline constexpr std::size_t HIT_LINE_BYTES = 4 * HIT_TEXT_CHARS + 64;
// The hits a run sends whole, and the memory they and their folders may take, about: those
// after are counted only, as no window could show them all.
inline constexpr std::uint64_t MOST_KEPT_HITS = 100000;
inline constexpr std::uint64_t MOST_KEPT_BYTES = 32 << 20;

struct SearchEvent {
  struct Progress {
    std::uint64_t files = 0;
    std::uint64_t hits = 0;  // found so far, kept or counted only
  };
  // The run's next folder, sent before the first hit in it.
  struct Folder {
    SearchFolder folder;
  };
  struct Hit {
    SearchHit hit;
  };
  struct Done {
    std::uint64_t files = 0;
    std::uint64_t hits = 0;  // every one found: those sent and those counted only
  };
  std::variant<Progress, Folder, Hit, Done> value;
};

// What a hit shows of its line: white space trimmed at both ends, cut to its first 200
// characters (where more than white space follows, what the cut leaves at its end is kept).
std::string hit_text(std::string_view line);
// The whole path of a run's folder, and of a hit.
std::string search_folder_path(const std::vector<SearchFolder>& folders, std::uint32_t folder);
std::string hit_path(const std::vector<SearchFolder>& folders, const SearchHit& hit);

struct SearchQuery {
  Sender<SearchEvent> sender;
  std::string root;
  std::optional<std::string> mask;     // star and question mark; none: every name
  std::optional<std::string> content;  // none: a name-only search
  bool use_regex = false;
  bool case_sensitive = false;  // contents only; names never are
  CancelFlag cancel;
  std::size_t threads = 0;  // threads walking and reading: 0 one per core, 1 the caller's own
};

inline constexpr std::uint64_t SEARCH_PROGRESS_EVERY = 30;

// The search thread's body: walks `root` (links not followed, regular files only), sends a
// Progress every 30 counted files, each Hit in walk order up to MOST_KEPT_HITS and
// MOST_KEPT_BYTES (its Folder first), and exactly one Done, also when cancelled. `threads`
// threads walk parts of the tree at once and read the files they meet, in blocks; the hits
// still go out in the order of one walk of the whole tree. A plain
// search keeps memory flat whatever the size of a file or a line; a regular expression holds
// one whole line. A pattern that does not compile searches nothing.
void search_worker(SearchQuery query);
// RE2's error for a regular expression that does not compile; none when it compiles.
std::optional<std::string> search_pattern_error(const std::string& pattern, bool case_sensitive);

// The search window's state; move-only (it holds the run's receiving end).
struct SearchRun {
  Receiver<SearchEvent> receiver;
  CancelFlag cancel;
};
struct SearchState {
  std::optional<SearchRun> run;  // from a start until its Done is applied
  std::string root;              // the folder of the last run started
  std::string folder_text;
  std::string mask_text;
  std::string content_text;
  std::vector<SearchFolder> folders;  // of the results
  std::vector<SearchHit> results;     // in arrival order
  std::uint64_t files = 0;            // the count last reported
  std::uint64_t hits = 0;             // found, the results and those only counted
  bool use_regex = false;
  bool case_sensitive = false;
  bool running = false;
  bool window_focused = false;  // the window had the keyboard in the last frame: the keys are its own
  std::optional<std::string> pattern_error;  // RE2's error for the last search asked for
  std::optional<std::string> start_asked;    // the folder of the newest Start, until the disk has said what it is
  std::function<void()> wake;                // asks for a frame when a run sends; any thread
};

// What the search window asks for in one frame.
struct SearchRequests {
  bool close = false;
  bool start = false;
  bool cancel = false;
  std::optional<std::pair<std::string, std::string>> reveal;           // (folder, file)
  std::optional<std::pair<std::string, std::uint32_t>> open_at_line;  // (file, line)
};

// What the application carries out after the state took the window's requests.
struct SearchOutcome {
  bool close = false;                      // drop the state
  std::optional<std::string> check_folder;  // ask the disk whether this is a folder, then `start_search_in`
  std::optional<std::pair<std::string, std::string>> reveal;
  std::optional<std::pair<std::string, std::uint32_t>> open_at_line;
};

// The window's state on opening at `folder`.
SearchState new_search_state(std::string_view folder);
// Close, else cancel; then a start hands its folder out to be checked off the frame, nothing
// changing meanwhile; reveal and open-at-line pass through.
SearchOutcome take_search_requests(SearchState& state, SearchRequests requests);
// The disk's answer for the newest start's folder: a folder starts the search (a pattern that
// does not compile stops the earlier run, empties the results and keeps RE2's error), spawning
// `search_worker`; anything else is the message box's (title, text) and changes nothing. The
// answer for an older start, or for a state that asked none, does nothing.
std::optional<std::pair<std::string, std::string>> start_search_in(SearchState& state, std::string folder,
                                                                   bool is_folder);
// Every event that has arrived; true while the run is shown as running.
bool poll_search(SearchState& state);

// True when `pattern` matches the whole `text`: "?" one character, "*" any run, anything else
// itself.
bool wildcard_match(std::u32string_view pattern, std::u32string_view text);

}  // namespace bl
