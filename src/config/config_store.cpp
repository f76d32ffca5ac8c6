// Where the configuration lives, its defaults, loading and saving, and the checks of values
// taken from a hand-edited file.
#include <algorithm>
#include <cmath>

#include "config/config.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/utf8.h"
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bl {

namespace {

const Text UNREADABLE_CONFIG{"The configuration file cannot be read ({}): settings are not saved in this run.",
                             "Le fichier de configuration est illisible ({}) : les reglages ne sont pas "
                             "enregistres pendant cette session."};

// The file a path leads to through any links (a dangling one too), so that a save replaces
// that file and keeps the link; the path itself when it is no link or a loop of links.
std::string link_target(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st{};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(n));
    at = target.starts_with('/') ? target : join_path(has_parent(at) ? parent_path(at) : ".", target);
  }
  return path;
}

// A file of the configuration folder, or its stand-in in the working folder when there are
// no per-user folders; none when the working folder is not the user's own.
std::optional<std::string> program_file(const UserFolders& folders, std::string_view name,
                                        std::string_view working_folder_name) {
  if (const auto dirs = project_dirs(folders)) {
    (void)create_private_folders(dirs->config);  // a failure shows in the read or write that follows
    return join_path(dirs->config, name);
  }
  if (!folder_is_private(".")) return std::nullopt;
  return std::string(working_folder_name);
}

// Drops the tabs whose folder cannot be stored; the active index keeps naming the same tab,
// or the next one kept when the active tab itself is dropped.
void keep_storable_tabs(PaneSnapshot& pane) {
  std::uint64_t dropped_before_active = 0;
  for (std::size_t i = 0; i < pane.tabs.size() && i < pane.active; ++i)
    if (!storable_text(pane.tabs[i].path)) ++dropped_before_active;
  std::erase_if(pane.tabs, [](const TabSnapshot& tab) { return !storable_text(tab.path); });
  pane.active -= dropped_before_active;
}

bool storable_favorite(const RemoteFavorite& f) {
  return storable_text(f.label) && storable_text(f.host) && storable_text(f.username) &&
         storable_text(f.root_path) && storable_text(f.password_protected.value_or(""));
}

// What save_config writes: every value that cannot be stored is left out on its own.
AppConfig storable_config(AppConfig config, const std::string& home) {
  const std::string fallback = storable_text(home) ? home : ".";
  std::erase_if(config.favorites, [](const std::string& path) { return !storable_text(path); });
  for (std::string* path : {&config.left_path, &config.right_path})
    if (!storable_text(*path)) *path = fallback;
  std::erase_if(config.remote_favorites, [](const RemoteFavorite& f) { return !storable_favorite(f); });
  for (auto& slot : config.sessions) {
    if (!slot) continue;
    if (!storable_text(slot->name) || !storable_text(slot->saved_at)) {
      slot.reset();
      continue;
    }
    keep_storable_tabs(slot->left);
    keep_storable_tabs(slot->right);
  }
  return config;
}

}  // namespace

std::optional<ProjectDirs> project_dirs(const UserFolders& folders) {
  if (!folders.config || !folders.data || !folders.cache) return std::nullopt;
  return ProjectDirs{join_path(*folders.config, "brisklane"), join_path(*folders.data, "brisklane"),
                     join_path(*folders.cache, "brisklane")};
}

std::string home_folder(const UserFolders& folders) { return folders.home.value_or("."); }

std::optional<std::string> config_path(const UserFolders& folders) {
  return program_file(folders, "config.json", "brisklane_config.json");
}

std::optional<std::string> known_hosts_path(const UserFolders& folders) {
  return program_file(folders, "known_hosts", "brisklane_known_hosts");
}

AppConfig default_config(const UserFolders& folders) {
  const std::string home = home_folder(folders);
  AppConfig config;
  config.favorites = {home};
  config.left_path = home;
  config.right_path = home;
  fit_session_slots(config);
  return config;
}

ConfigStore system_config_store() { return ConfigStore{system_user_folders()}; }

void fit_session_slots(AppConfig& config) { config.sessions.resize(SESSION_SLOTS); }

// Reading costs some thirty times the file's size: a settings file is a few kilobytes, and one
// past this is taken for unreadable rather than read.
constexpr std::uint64_t kConfigFileLimit = std::uint64_t{16} << 20;

namespace {

const Text REFUSED_CONFIG{"Configuration file refused ({}): default settings in use, the file is kept as {}.",
                          "Fichier de configuration refuse ({}) : reglages par defaut, le fichier est garde sous {}."};

// The text of config.json, or why it cannot be read; none when there is no such file. Absence
// is what one look found: a file another window writes after it is met at the next save.
std::optional<Result<std::string>> config_text(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kConfigFileLimit)
    return Result<std::string>(fail(tr_filled({"larger than {}", "plus de {}"}, format_size(kConfigFileLimit))));
  return read_whole_file(path);
}

Result<AppConfig> config_of_text(const std::string& text, const ConfigStore& store) {
  if (!valid_utf8(text)) return fail("not UTF-8");
  return config_from_json(text, home_folder(store.folders));
}

// A refused file is copied before anything replaces it, for the user to mend by hand.
Status keep_refused(const std::string& path, const std::string& text) { return write_file_atomic(path + ".bak", text); }

// The configuration folder locked for the scope: a save of another window waits. Where the file
// system refuses locks the scope goes on unlocked, as a save did before there were locks.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    int locked = -1;
    while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    held_ = locked == 0;
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

std::string folder_of(const std::string& path) { return has_parent(path) ? parent_path(path) : "."; }

}  // namespace

AppConfig load_config(ConfigStore& store) {
  store.refused.clear();
  store.kept_as.clear();
  store.replace_refused = false;
  store.unreadable.clear();
  AppConfig config = default_config(store.folders);
  if (const auto path = config_path(store.folders)) {
    const std::string target = link_target(*path);
    const FolderLock lock(folder_of(target));
    // Every save writes and renames its temporary under this lock: one met while holding it was
    // left by a save that ended without its rename.
    if (lock.held()) remove_stale_siblings(target);
    if (const auto text = config_text(*path); text && *text) {
      if (auto read = config_of_text(**text, store)) {
        config = std::move(*read);
      } else if (Status kept = keep_refused(*path, **text); !kept) {
        store.unreadable = kept.error();  // rather no save than the loss of the file
      } else {
        store.refused = read.error();
        store.kept_as = *path + ".bak";
        store.replace_refused = true;
      }
    } else if (text) {
      // It is there (or cannot even be looked at): replacing it would lose it.
      store.unreadable = text->error();
    }
  }
  fit_session_slots(config);
  store.base = storable_config(config, home_folder(store.folders));
  return config;
}

std::string config_problem_text(const ConfigStore& store) {
  if (!store.unreadable.empty()) return fmt::format(fmt::runtime(tr(UNREADABLE_CONFIG)), store.unreadable);
  if (!store.refused.empty()) return fmt::format(fmt::runtime(tr(REFUSED_CONFIG)), store.refused, store.kept_as);
  return {};
}

Result<ConfigSaved> save_config(const AppConfig& config, ConfigStore& store) {
  if (!store.unreadable.empty()) return fail(store.unreadable);
  const auto found = config_path(store.folders);
  if (!found) return fail(tr("no private folder to keep it in", "aucun dossier prive pour le garder"));
  const AppConfig mine = storable_config(config, home_folder(store.folders));
  // A link is written through only to a configuration (a dotfiles folder) or to nothing yet: a
  // link to any other file is kept as the backup and replaced by a plain file, so that a save
  // never writes JSON into a file the link merely names.
  const std::string path = store.replace_refused ? *found : link_target(*found);
  const FolderLock lock(folder_of(path));
  MergedConfig merged{mine, {}};
  if (const auto text = config_text(path)) {
    if (!*text) return fail(text->error());  // it cannot be read now: replacing it would lose it
    auto disk = config_of_text(**text, store);
    if (disk && store.base) merged = merged_config(std::move(*disk), *store.base, mine);
    // Refused since the start (another program wrote it): copied first, as at the start.
    else if (!disk && !store.replace_refused)
      if (Status kept = keep_refused(path, **text); !kept) return fail(kept.error());
  }
  const auto text = config_to_json(merged.config);
  if (!text) return fail(text.error());
  if (Status written = write_file_atomic(path, *text); !written) return fail(written.error());
  store.replace_refused = false;
  store.base = mine;
  return ConfigSaved{std::move(merged.config.sessions), std::move(merged.taken)};
}

void take_saved_sessions(AppConfig& config, ConfigStore& store, std::vector<std::optional<TabSession>> sessions) {
  config.sessions = std::move(sessions);
  if (store.base) store.base->sessions = config.sessions;
}

bool storable_text(std::string_view text) { return valid_utf8(text); }

std::array<float, 2> effective_window_size(const AppConfig& config) {
  std::array<float, 2> size{};
  for (std::size_t i = 0; i < 2; ++i) {
    const float given = config.window_size[i];
    size[i] = std::clamp(std::isfinite(given) ? given : DEFAULT_WINDOW_SIZE[i], MIN_WINDOW_SIZE[i], MAX_WINDOW_SIDE);
  }
  return size;
}

float effective_font_size(const AppConfig& config) {
  const float size = config.font_size;
  return std::isfinite(size) && size >= 6.0f && size <= 72.0f ? size : DEFAULT_FONT_SIZE;
}

}  // namespace bl
