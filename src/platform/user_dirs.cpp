/*
 * Turns environment values and the user database into absolute base folders, and creates or checks
 * folders by path. The lookup is passed in as a function, so the rules for choosing a folder touch
 * no process state; only the system variant reads the real environment and account. Nothing here
 * creates the folders it finds.
 */
#include "platform/user_dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/paths.h"

namespace bl {

namespace {

// An empty value fails the '/' test too, so it counts as unset.
std::optional<std::string> absolute(const std::optional<std::string>& value) {
  if (!value || !value->starts_with('/')) return std::nullopt;
  return *value;
}

std::optional<std::string> account_home() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing account gives 0 with `found` null, so both are tested. `pw_dir` points into
  // `buffer`, hence the copy returned.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

UserFolders user_folders_from(const EnvLookup& env, const std::optional<std::string>& account_home_folder) {
  UserFolders out;
  out.home = absolute(env("HOME"));
  if (!out.home) out.home = absolute(account_home_folder);
  // With home /home/a, a relative XDG_CACHE_HOME is dropped and gives /home/a/.cache.
  const auto base = [&](const char* name, const char* below_home) -> std::optional<std::string> {
    if (auto value = absolute(env(name))) return value;
    if (!out.home) return std::nullopt;
    return join_path(*out.home, below_home);
  };
  out.config = base("XDG_CONFIG_HOME", ".config");
  out.data = base("XDG_DATA_HOME", ".local/share");
  out.cache = base("XDG_CACHE_HOME", ".cache");
  out.runtime = absolute(env("XDG_RUNTIME_DIR"));
  out.state = base("XDG_STATE_HOME", ".local/state");
  return out;
}

UserFolders system_user_folders() {
  const EnvLookup env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  return user_folders_from(env, account_home());
}

Status create_private_folders(const std::string& path) {
  if (path.empty()) return fail("empty folder path");
  std::string current = path.starts_with('/') ? "/" : "";
  for (const auto part : path_components(path)) {
    if (part == "/") continue;
    current = current.empty() ? std::string(part) : join_path(current, part);
    // EEXIST also comes for a plain file; the stat after the loop catches one at the end of the
    // path.
    if (mkdir(current.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return fail(current + ": " + std::strerror(errno));
  }
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return fail(path + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail(path + ": not a folder");
  return {};
}

bool folder_is_private(const std::string& path) {
  struct stat st{};
  // Read access does not count: mode 0755 passes, 0775 fails.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace bl
