/*
 * Checks how the per-user folders are derived from environment values, and how private folders are
 * created and judged. The derivation is mostly tested through a lookup function over a map, so
 * those cases do not depend on the process environment; one further test sets real variables and
 * goes through the system lookup. The folder tests work on real directories below a temporary one,
 * changing mode and owner and asking again after each change. One step gives a folder to another
 * user, so it needs the privilege to call chown that way.
 */
#include "platform/user_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace bl {

namespace fs = std::filesystem;

namespace {

// The lookup answers nullopt for a name missing from the map and an empty string for one stored
// empty, so a case can tell an unset variable from an empty one.
UserFolders folders_with(std::map<std::string, std::string> env, std::optional<std::string> account_home) {
  return user_folders_from(
      [&](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      account_home);
}

TEST(UserFolders, FollowTheXdgRules) {
  const auto from_home = folders_with({{"HOME", "/home/ana"}}, "/home/other");
  EXPECT_EQ(from_home.home, "/home/ana");
  EXPECT_EQ(from_home.config, "/home/ana/.config");
  EXPECT_EQ(from_home.data, "/home/ana/.local/share");
  EXPECT_EQ(from_home.cache, "/home/ana/.cache");
  EXPECT_EQ(from_home.state, "/home/ana/.local/state");
  EXPECT_FALSE(from_home.runtime);

  // Each absolute XDG value replaces the path built from HOME as it stands: /cfg, not
  // /cfg/.config.
  const auto explicit_folders = folders_with({{"HOME", "/home/ana"},
                                              {"XDG_CONFIG_HOME", "/cfg"},
                                              {"XDG_DATA_HOME", "/dat"},
                                              {"XDG_CACHE_HOME", "/cch"},
                                              {"XDG_STATE_HOME", "/stt"},
                                              {"XDG_RUNTIME_DIR", "/run/user/1000"}},
                                             std::nullopt);
  EXPECT_EQ(explicit_folders.config, "/cfg");
  EXPECT_EQ(explicit_folders.data, "/dat");
  EXPECT_EQ(explicit_folders.cache, "/cch");
  EXPECT_EQ(explicit_folders.state, "/stt");
  EXPECT_EQ(explicit_folders.runtime, "/run/user/1000");

  // Relative and empty values are ignored; the account's home stands in for a missing HOME.
  const auto ignored = folders_with(
      {{"HOME", "relative"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", ""}, {"XDG_RUNTIME_DIR", "run"}}, "/home/acct");
  EXPECT_EQ(ignored.home, "/home/acct");
  EXPECT_EQ(ignored.config, "/home/acct/.config");
  EXPECT_EQ(ignored.data, "/home/acct/.local/share");
  EXPECT_FALSE(ignored.runtime);

  // Without a usable home the folders stay unset instead of turning into relative paths such as
  // .config.
  const auto nothing = folders_with({{"HOME", ""}}, std::nullopt);
  EXPECT_FALSE(nothing.home);
  EXPECT_FALSE(nothing.config);
  EXPECT_FALSE(nothing.data);
  EXPECT_FALSE(nothing.cache);

  // An absolute XDG value needs no home, while data would have to be built from one and stays
  // unset.
  const auto xdg_only = folders_with({{"XDG_CONFIG_HOME", "/cfg"}}, std::nullopt);
  EXPECT_EQ(xdg_only.config, "/cfg");
  EXPECT_FALSE(xdg_only.data);
}

TEST(UserFolders, SystemLookupReadsTheEnvironment) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.str());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", tmp.str() + "/d");
  const auto folders = system_user_folders();
  EXPECT_EQ(folders.home, tmp.str());
  EXPECT_EQ(folders.config, tmp.str() + "/.config");
  EXPECT_EQ(folders.data, tmp.str() + "/d");
}

TEST(PrivateFolders, AreMadeWithTheirParentsMode0700) {
  TempDir tmp;
  const std::string target = tmp.str() + "/a/b/c";
  ASSERT_TRUE(create_private_folders(target));
  // All three levels were missing, so each has to come out as 0700, not just the last.
  for (const char* part : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(file_mode(tmp.str() + part), 0700u) << part;
  EXPECT_TRUE(create_private_folders(target)) << "an existing folder is fine";
  tmp.write("file", "x");
  EXPECT_FALSE(create_private_folders(tmp.str() + "/file"));
  EXPECT_FALSE(create_private_folders(tmp.str() + "/file/below"));
}

TEST(PrivateFolders, BelongToTheUserAndNobodyElseMayWrite) {
  TempDir tmp;
  const auto folder = tmp.mkdir("f");
  // Mode 0755: reading and entering by others is allowed, only writing is not. Each write bit is
  // then added and removed alone, so neither can hide the other.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  EXPECT_TRUE(folder_is_private(folder.string()));
  fs::permissions(folder, fs::perms::group_write, fs::perm_options::add);
  EXPECT_FALSE(folder_is_private(folder.string()));
  fs::permissions(folder, fs::perms::group_write, fs::perm_options::remove);
  fs::permissions(folder, fs::perms::others_write, fs::perm_options::add);
  EXPECT_FALSE(folder_is_private(folder.string()));
  fs::permissions(folder, fs::perms::others_write, fs::perm_options::remove);
  // The mode is back to 0755 here, so only the changed owner can turn the answer false.
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(folder_is_private(folder.string()));
  EXPECT_FALSE(folder_is_private(tmp.write("file", "x").string()));
}

}  // namespace

}  // namespace bl
