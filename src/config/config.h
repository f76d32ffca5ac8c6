// Owns: the persisted configuration records and their enumerations, config.json reading
// and writing, the per-user locations, loading and saving.
// Does not: decide what the application does with a setting.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/user_dirs.h"

namespace bl {

// Enumerations are one byte holding the value's number; JSON stores the value's name.
enum class Theme : std::uint8_t { Dark = 0, Light = 1 };
enum class Language : std::uint8_t { Fr = 0, En = 1 };
enum class ViewMode : std::uint8_t { List = 0, Icons = 1, LargeIcons = 2 };
enum class Side : std::uint8_t { Left = 0, Right = 1 };
enum class SortColumn : std::uint8_t { Name = 0, Extension = 1, Size = 2, Modified = 3 };
enum class SortOrder : std::uint8_t { Asc = 0, Desc = 1 };
enum class RemoteProtocol : std::uint8_t { Ftp = 0, Sftp = 1, WebDav = 2 };

// Fields in file order; the in-struct values are the defaults of missing keys.
struct TabSnapshot {
  std::string path;
  SortColumn sort_column = SortColumn::Name;
  SortOrder sort_order = SortOrder::Asc;
  bool pinned = false;
  bool operator==(const TabSnapshot&) const = default;
};

struct PaneSnapshot {
  std::vector<TabSnapshot> tabs;
  std::uint64_t active = 0;  // may exceed the tabs; users of the snapshot clamp it
  bool operator==(const PaneSnapshot&) const = default;
};

struct TabSession {
  std::string name;
  PaneSnapshot left;
  PaneSnapshot right;
  Side active_side = Side::Left;
  ViewMode view_mode = ViewMode::List;
  std::string saved_at;  // "%d/%m/%Y %H:%M" when written by the program, any text when read
  bool operator==(const TabSession&) const = default;
};

struct RemoteFavorite {
  std::string label;
  RemoteProtocol protocol = RemoteProtocol::Sftp;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string root_path;  // server syntax, not a local path
  bool insecure_http = false;
  std::optional<std::string> password_protected;  // Base64 of a blob from protect()
  bool operator==(const RemoteFavorite&) const = default;
};

inline constexpr std::size_t SESSION_SLOTS = 9;
inline constexpr std::array<float, 2> DEFAULT_WINDOW_SIZE{1440.0f, 880.0f};
inline constexpr float DEFAULT_FONT_SIZE = 15.0f;

struct AppConfig {
  Theme theme = Theme::Dark;
  std::vector<std::string> favorites;
  std::string left_path;   // the reader puts the home folder here when the key is missing
  std::string right_path;  // likewise
  bool show_hidden = false;
  std::array<float, 2> window_size = DEFAULT_WINDOW_SIZE;
  float font_size = DEFAULT_FONT_SIZE;
  std::vector<RemoteFavorite> remote_favorites;
  ViewMode view_mode = ViewMode::List;
  bool verify_after_copy = false;
  std::vector<std::optional<TabSession>> sessions;  // a free slot is none
  std::optional<std::uint64_t> active_session;      // may name a free or missing slot
  Language lang = Language::Fr;
  bool hide_about_on_startup = false;
  float scale = 1.0f;
  bool operator==(const AppConfig&) const = default;
};

// --- config.json text ---

// Strict reading: the whole text is refused on the first breach (a value of the wrong type or
// out of range, a repeated key, malformed JSON); a missing field takes its default, `home`
// for left_path, right_path and a tab's path.
Result<AppConfig> config_from_json(std::string_view text, const std::string& home);

// The exact pretty text. Fails when a text or path is not valid UTF-8; a float that is not
// finite is written as its field's default, so the reader never refuses what was written.
Result<std::string> config_to_json(const AppConfig& config);

// --- locations ---

struct ProjectDirs {
  std::string config;  // holds config.json and known_hosts
  std::string data;
  std::string cache;
};

// None without a home (or the XDG folders standing in for it): no per-user folders.
std::optional<ProjectDirs> project_dirs(const UserFolders& folders);

// The user's home folder, "." when there is none.
std::string home_folder(const UserFolders& folders);

// Where config.json lives (its folder created 0700 first, errors ignored). Without per-user
// folders "brisklane_config.json" in the working folder, but only when that folder is
// private to the user; none means nothing is persisted in this run.
std::optional<std::string> config_path(const UserFolders& folders);

// The SSH known-hosts file, placed by the same rule ("brisklane_known_hosts").
std::optional<std::string> known_hosts_path(const UserFolders& folders);

// Theme Dark, the home folder as the only favourite and in both panes, nine free slots.
AppConfig default_config(const UserFolders& folders);

// --- loading and saving ---

// Storage state of this run, kept beside the configuration.
struct ConfigStore {
  UserFolders folders;  // the per-user folders (tests inject their own)
  std::string refused{};  // why the file read at start was refused; its copy is `kept_as`
  std::string kept_as{};
  bool replace_refused = false;  // the refused file (a link too) is replaced by the next save
  std::string unreadable{};      // why an existing config.json could not be read: nothing is saved
  std::optional<AppConfig> base{};  // what this run last read or wrote: a save applies what differs
};

ConfigStore system_config_store();

// Pads with free slots or cuts the session list to exactly nine; active_session untouched.
void fit_session_slots(AppConfig& config);

// Reads config.json once; any failure gives default_config. Always nine slots. A file that
// exists but cannot be read (rights, an I/O error, not a file) sets `store.unreadable`; a file
// refused is copied to config.json.bak (`store.refused`, `store.kept_as`; a copy that cannot be
// made sets `store.unreadable`). Under the folder's lock, so that a save of another window is
// never read half-done nor its temporary taken for a killed save's, which is removed first.
AppConfig load_config(ConfigStore& store);

// `disk` with what `mine` changed since `base`: each setting that differs; the favourites and
// the remote favourites item by item (what this run added or removed since `base`, what another
// window added stays); each session slot on its own. A slot another window changed since
// `base` keeps that window's session: one saved here meanwhile is listed in `taken`.
struct MergedConfig {
  AppConfig config;
  std::vector<std::size_t> taken;
};
MergedConfig merged_config(AppConfig disk, const AppConfig& base, const AppConfig& mine);

// What a save left in config.json: its session slots (other windows' sessions too), and the
// slots whose session from this run was not written because another window saved one there.
struct ConfigSaved {
  std::vector<std::optional<TabSession>> sessions;
  std::vector<std::size_t> taken;
};

// Saves under the configuration folder's lock, so that two windows on one HOME keep each
// other's settings: reads config.json again, applies what this run changed since it last read
// or wrote it (merged_config) and replaces it atomically (mode 0600). Fails, with the reason,
// when nothing was written: a run whose file could not be read, no place to keep it, a full
// disk. A file found refused is kept as config.json.bak first. A config.json that is a
// symbolic link stays one: the file it leads to is replaced, beside itself; after a refused
// read the link itself is replaced.
Result<ConfigSaved> save_config(const AppConfig& config, ConfigStore& store);

// After a save: `config` shows the session slots as the file holds them (`ConfigSaved`), and
// this run counts them as read, so that a later save changes only what changes since.
void take_saved_sessions(AppConfig& config, ConfigStore& store, std::vector<std::optional<TabSession>> sessions);

// The status text for a config.json refused or unreadable at start, empty when it was read (or absent).
std::string config_problem_text(const ConfigStore& store);

// Text that can be stored in config.json (valid UTF-8). Callers check a path with it
// before it enters the configuration: a pane folder falls back to the home folder, a
// favourite or tab that fails is left out. save_config applies the same rule to whatever
// still fails (a session whose own texts fail frees its slot), so one bad value never
// blocks the rest of the file.
bool storable_text(std::string_view text);

// --- values checked where they are used ---

inline constexpr std::array<float, 2> MIN_WINDOW_SIZE{760.0f, 480.0f};
inline constexpr float MAX_WINDOW_SIDE = 16384.0f;

// window_size fit for the window: not finite gives the default, then clamped to
// [minimum, 16384] per side.
std::array<float, 2> effective_window_size(const AppConfig& config);

// font_size fit for the fonts: not finite or outside [6, 72] gives 15.
float effective_font_size(const AppConfig& config);

}  // namespace bl
