// Owns: finding the per-user base folders (XDG base directories) and making private folders.
// Does not: decide which file of the program lives where.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace bl {

// Base folders of the current user, each absolute; none when it cannot be found.
struct UserFolders {
  std::optional<std::string> home = {};     // $HOME, else the account's entry in the user database
  std::optional<std::string> config = {};   // $XDG_CONFIG_HOME, else home/.config
  std::optional<std::string> data = {};     // $XDG_DATA_HOME, else home/.local/share
  std::optional<std::string> cache = {};    // $XDG_CACHE_HOME, else home/.cache
  std::optional<std::string> runtime = {};  // $XDG_RUNTIME_DIR only
  std::optional<std::string> state = {};    // $XDG_STATE_HOME, else home/.local/state
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The folders from an environment and the account's home (tests pass their own).
// Empty and relative values are ignored, as the XDG rules ask.
UserFolders user_folders_from(const EnvLookup& env, const std::optional<std::string>& account_home);

// The folders of this process: its environment and the user database.
UserFolders system_user_folders();

// Creates `path` and its missing parents, each new folder with mode 0700. An existing
// folder counts as success; anything else in the way is a failure.
Status create_private_folders(const std::string& path);

// The folder belongs to the effective user and neither group nor others may write to it.
bool folder_is_private(const std::string& path);

}  // namespace bl
