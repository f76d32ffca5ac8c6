/*
 * Drives the loading and saving of the JSON configuration against a real file system, under a
 * temporary folder that HOME and the XDG variables point into. A ConfigStore with the AppConfig
 * loaded through it plays one window or process: load first, change the value, then save through
 * the same store. The result is checked as raw bytes or by loading again, often through a fresh
 * store. Concurrency tests fork real children and wait for them before the final checks. The last
 * two tests check folder derivation and size limits without touching the disk. UI_LANG outlives a
 * test, so whoever sets it to 1 puts back 0.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "config/config.h"
#include "core/text.h"
#include "support/file_mode.h"
#include "support/held_child.h"
#include "support/temp_dir.h"

namespace bl {

namespace fs = std::filesystem;

namespace {

// Directory iteration has no fixed order, hence the sort. Dot files and subfolders are listed too,
// so comparing the whole list also proves that no temporary or backup was left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process under an unprivileged uid; gives its exit status.
int run_as_nobody(const std::function<int()>& body) {
  // The child starts as a copy of this process, so the body sees the same environment variables
  // and therefore the same temporary folders.
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first: once the uid is given up, the process no longer has the right to
    // change its gid. Status 100 keeps a failure here apart from the small codes the body returns.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    // Leaving with _exit stops the child here. If it returned, it would run the rest of the test a
    // second time and destroy the fixture while the parent still uses the folder.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit status lies between 0 and 255, so -1 for a child ended by a signal cannot be mistaken
  // for one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Changes the working folder of the whole process for one scope. The old folder is stored before
// the change, and the destructor restores it even when a failed ASSERT returns early, so later
// tests do not inherit it.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Every per-user folder points into a temporary folder.
class ConfigStorage : public ::testing::Test {
 protected:
  // Must stay the first member: the initialisers below take their paths from it, and since members
  // are destroyed in reverse order the variables are restored before the folder object goes.
  TempDir tmp;
  ScopedEnv home_env{"HOME", tmp.str() + "/home"};
  ScopedEnv config_env{"XDG_CONFIG_HOME", tmp.str() + "/config"};
  ScopedEnv data_env{"XDG_DATA_HOME", tmp.str() + "/data"};
  ScopedEnv cache_env{"XDG_CACHE_HOME", tmp.str() + "/cache"};
  // Declared after the four variables so that the folders it works out lie under tmp. A test that
  // needs a second window or a later start calls system_config_store() again.
  ConfigStore store = system_config_store();

  fs::path folder() const { return tmp.path() / "config/brisklane"; }
  fs::path file() const { return folder() / "config.json"; }
  fs::path backup() const { return folder() / "config.json.bak"; }
  std::string home() const { return tmp.str() + "/home"; }
  // Writes raw bytes without going through save_config, so a test can plant content that a save
  // would not produce.
  void put(const std::string& text) const { tmp.write("config/brisklane/config.json", text); }
  // The exact bytes a full save of this configuration should leave. value() throws if the
  // conversion gives no result, which fails the test.
  std::string written(const AppConfig& config) const { return config_to_json(config).value(); }
};

// The test makes no folder itself: the private folder, and the XDG parent that was missing too,
// must exist with mode 0700 once the path has been asked for.
TEST_F(ConfigStorage, PlacesItsFilesInThePrivateXdgConfigFolder) {
  EXPECT_EQ(config_path(store.folders), file().string());
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_EQ(file_mode(folder()), 0700u);
  EXPECT_EQ(file_mode(folder().parent_path()), 0700u);
  EXPECT_EQ(known_hosts_path(store.folders), (folder() / "known_hosts").string());
  const auto dirs = project_dirs(store.folders);
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->data, tmp.str() + "/data/brisklane");
  EXPECT_EQ(dirs->cache, tmp.str() + "/cache/brisklane");
}

TEST_F(ConfigStorage, WithoutAFileStartsFromTheDefaults) {
  const AppConfig config = load_config(store);
  EXPECT_EQ(config, default_config(store.folders));
  EXPECT_EQ(config.favorites, std::vector<std::string>{home()});
  EXPECT_EQ(config.left_path, home());
  EXPECT_EQ(config.right_path, home());
  EXPECT_EQ(config.sessions, std::vector<std::optional<TabSession>>(9));
  EXPECT_EQ(config.window_size, (std::array<float, 2>{1440.0f, 880.0f}));
  EXPECT_EQ(config.theme, Theme::Dark);
  EXPECT_EQ(config.lang, Language::Fr);
  // Loading alone must not create the file; only the save below does. No backup follows either,
  // because there was no earlier content to keep.
  EXPECT_FALSE(fs::exists(file()));
  save_config(config, store);
  EXPECT_EQ(read_file(file()), written(config));
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(ConfigStorage, ARefusedFileGivesTheDefaultsIsKeptAsBackupAndTheStatusSaysWhere) {
  // Some cases hold usable settings and are refused all the same: the first has valid JSON behind
  // its byte-order mark, and in the last one the number given for show_hidden also costs the valid
  // "lang", since the whole default configuration is expected.
  const std::pair<const char*, std::string> cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"theme\":\"Light\"}"},
      {"empty", ""},
      {"white space only", " \n\t"},
      {"not UTF-8", "{\"theme\":\"Light\",\"left_path\":\"/x\xFF\"}"},
      {"malformed", "{\"theme\":"},
      {"a value of the wrong type", R"({"lang":"En","show_hidden":1})"},
  };
  for (const auto& [what, text] : cases) {
    // The backup of the previous case has to go, or it could stand in for one this case failed to
    // make.
    fs::remove(backup());
    put(text);
    // The refusal is remembered in the store (its refused text goes into the message), so each
    // case needs a new one.
    ConfigStore run = system_config_store();
    AppConfig config = load_config(run);
    EXPECT_EQ(config, default_config(run.folders)) << what;
    EXPECT_EQ(read_file(file()), text) << what << ": reading leaves the file alone";
    EXPECT_EQ(read_file(backup()), text) << what << ": kept before anything may replace it";
    UI_LANG = 1;
    EXPECT_EQ(config_problem_text(run), "Configuration file refused (" + run.refused +
                                            "): default settings in use, the file is kept as " + backup().string() + ".")
        << what;
    UI_LANG = 0;
    EXPECT_TRUE(config_problem_text(run).starts_with("Fichier de configuration refuse (")) << what;
    EXPECT_TRUE(config_problem_text(run).ends_with("garde sous " + backup().string() + ".")) << what;
    save_config(config, run);
    EXPECT_EQ(read_file(file()), written(config)) << what;
    EXPECT_EQ(read_file(backup()), text) << what;
    // A second save of the same run: the file on disk is now the good one written just above, and
    // copying it over the backup would destroy the user's refused text.
    config.theme = Theme::Light;
    save_config(config, run);
    EXPECT_EQ(read_file(file()), written(config)) << what;
    EXPECT_EQ(read_file(backup()), text) << what << ": kept once, not replaced by later saves";
  }
}

// A file of some fields only (one written before a field existed): the others take their
// defaults and nothing is refused, backed up or replaced by the defaults.
TEST_F(ConfigStorage, AFileWithFieldsMissingKeepsTheOthers) {
  put(R"({"lang":"En","show_hidden":true,"favorites":["/srv"]})");
  AppConfig config = load_config(store);
  AppConfig expected = default_config(store.folders);
  expected.lang = Language::En;
  expected.show_hidden = true;
  expected.favorites = {"/srv"};
  EXPECT_EQ(config, expected);
  EXPECT_EQ(config_problem_text(store), "");
  // The save completes the file: fields it lacked are written with their defaults, so the bytes
  // match the full configuration and not the three fields put there.
  save_config(config, store);
  EXPECT_EQ(read_file(file()), written(expected));
  EXPECT_FALSE(fs::exists(backup()));
}

// Two windows on one HOME: each save applies what that window changed, over what the other saved.
TEST_F(ConfigStorage, TwoWindowsKeepEachOthersSettingsAndSessions) {
  const auto session = [](const char* name) { return TabSession{name, {}, {}, Side::Left, ViewMode::List, "t"}; };
  AppConfig before = load_config(store);
  // Slot 4 is filled before either window loads, so both start out showing "old" there; the second
  // half of the test depends on it.
  before.sessions[4] = session("old");
  save_config(before, store);
  ConfigStore first_store = system_config_store();
  ConfigStore second_store = system_config_store();
  AppConfig first = load_config(first_store);
  AppConfig second = load_config(second_store);
  first.sessions[1] = session("first");
  save_config(first, first_store);
  second.sessions[2] = session("second");
  save_config(second, second_store);
  // This window still has slot 2 empty in memory. It did not change that slot itself, so its save
  // must not erase the "second" session written in between.
  first.show_hidden = true;
  save_config(first, first_store);
  second.window_size = {1000.0f, 700.0f};  // the second window closes
  save_config(second, second_store);

  ConfigStore next = system_config_store();
  AppConfig both = load_config(next);
  ASSERT_TRUE(both.sessions[1]);
  EXPECT_EQ(both.sessions[1]->name, "first");
  ASSERT_TRUE(both.sessions[2]);
  EXPECT_EQ(both.sessions[2]->name, "second");
  EXPECT_TRUE(both.show_hidden);
  EXPECT_EQ(both.window_size, (std::array<float, 2>{1000.0f, 700.0f}));

  first.sessions[1].reset();  // freed in the window that saved it
  first.sessions[4] = session("new");
  save_config(first, first_store);
  // The second window frees "old", but the file already holds "new" in slot 4. The session it
  // meant to free is gone, so the newer one has to stay.
  second.sessions[4].reset();  // freed in a window that still shows the old one
  save_config(second, second_store);
  both = load_config(next);
  EXPECT_FALSE(both.sessions[1]);
  ASSERT_TRUE(both.sessions[2]);
  EXPECT_EQ(both.sessions[2]->name, "second");
  ASSERT_TRUE(both.sessions[4]);
  EXPECT_EQ(both.sessions[4]->name, "new");
}

// Two processes saving at once: each save reads and writes under the lock, so none is lost.
TEST_F(ConfigStorage, TwoWritersAtOnceLoseNoSave) {
  // Each child loads once and then saves 150 times, changing only its own slot. Its copy of the
  // other slot is soon stale, so a save that wrote the whole copy would put back an old name; the
  // file must end with first150 and second150.
  constexpr int SAVES = 150;
  const auto writer = [&](std::size_t slot, const std::string& who) {
    return fork_running([=] {
      ConfigStore run = system_config_store();
      AppConfig config = load_config(run);
      for (int i = 1; i <= SAVES; ++i) {
        config.sessions[slot] = TabSession{who + std::to_string(i), {}, {}, Side::Left, ViewMode::List, ""};
        save_config(config, run);
      }
    });
  };
  // Writes the file once beforehand, so both children start from an existing configuration.
  save_config(load_config(store), store);
  const pid_t writers[] = {writer(0, "first"), writer(1, "second")};
  for (const pid_t child : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  ConfigStore next = system_config_store();
  const AppConfig config = load_config(next);
  ASSERT_TRUE(config.sessions[0] && config.sessions[1]);
  EXPECT_EQ(config.sessions[0]->name, "first" + std::to_string(SAVES));
  EXPECT_EQ(config.sessions[1]->name, "second" + std::to_string(SAVES));
}

// Favourites and saved servers are the user's items: each window's additions and removals
// reach the file item by item.
TEST_F(ConfigStorage, TwoWindowsKeepEachOthersFavouritesAndServers) {
  // The host also serves as the label, so server("one") and server("one", "other") differ in the
  // user alone and stand for one entry before and after an edit.
  const auto server = [](const char* host, const char* user = "me") {
    return RemoteFavorite{host, RemoteProtocol::Sftp, host, 22, user, "/", false, std::nullopt};
  };
  AppConfig before = load_config(store);
  before.remote_favorites = {server("one"), server("two")};
  save_config(before, store);
  ConfigStore a_store = system_config_store();
  ConfigStore b_store = system_config_store();
  AppConfig a = load_config(a_store);
  AppConfig b = load_config(b_store);
  // After this save the file holds home and /alpha, with servers one, two and a-host. The second
  // window loaded earlier and knows of neither addition.
  a.favorites.push_back("/alpha");
  a.remote_favorites.push_back(server("a-host"));
  save_config(a, a_store);
  b.favorites.push_back("/beta");
  b.favorites.erase(b.favorites.begin());  // the home folder, removed in the second window
  b.remote_favorites[0] = server("one", "other");  // edited in place
  b.remote_favorites.push_back(server("b-host"));
  save_config(b, b_store);
  // The home folder is still in this window's list, but it was there at load and is no addition of
  // this window, so the save must not bring it back. Removing /alpha then leaves /beta alone.
  a.favorites.erase(std::ranges::find(a.favorites, "/alpha"));  // the first window still shows the home folder
  // Index 1 is "two". The edit of "one" made by the other window must survive this save, although
  // this window still holds the unedited entry.
  a.remote_favorites.erase(a.remote_favorites.begin() + 1);
  save_config(a, a_store);

  ConfigStore next = system_config_store();
  const AppConfig both = load_config(next);
  EXPECT_EQ(both.favorites, std::vector<std::string>{"/beta"});
  EXPECT_EQ(both.remote_favorites, (std::vector<RemoteFavorite>{server("one", "other"), server("b-host"), server("a-host")}));
}

TEST_F(ConfigStorage, ThreeProcessesAddingFavouritesKeepThemAll) {
  constexpr int EACH = 30;
  save_config(load_config(store), store);
  std::vector<pid_t> children;
  for (const char* who : {"a", "b", "c"})
    children.push_back(fork_running([who] {
      ConfigStore run = system_config_store();
      AppConfig config = load_config(run);
      for (int i = 0; i < EACH; ++i) {
        config.favorites.push_back("/" + std::string(who) + std::to_string(i));
        save_config(config, run);
      }
    }));
  for (const pid_t child : children) ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  ConfigStore next = system_config_store();
  // 1 + 3 * 30 = 91: the home folder from the defaults plus 30 favourites from each child. Only
  // the count is checked, as the order depends on how the children interleave.
  EXPECT_EQ(load_config(next).favorites.size(), std::size_t{1 + 3 * EACH});
}

// A window that starts while another writes the very first config.json: the file is there or
// it is not, never "unreadable" (such a window would save nothing for its whole run).
TEST_F(ConfigStorage, AStartBesideTheFirstSaveOfAnotherProcessIsNeverUnreadable) {
  constexpr int TRIALS = 150;
  int unreadable = 0;
  for (int trial = 0; trial < TRIALS; ++trial) {
    // A new root for each trial, so that the child's save is the very first one there and has to
    // create the file.
    const std::string root = tmp.str() + "/trial" + std::to_string(trial);
    const UserFolders folders{home(), root + "/config", root + "/data", root + "/cache", std::nullopt};
    const fs::path file = root + "/config/brisklane/config.json";
    const pid_t first = fork_running([&] {
      ConfigStore run{folders};
      AppConfig config = load_config(run);
      config.theme = Theme::Light;
      save_config(config, run);
    });
    int lost = 0;
    for (bool ended = false; !ended;) {
      // With WNOHANG the call gives 0 while the child runs and its pid once it has ended. The load
      // comes after this check, so the last round always runs on the finished state.
      ended = ::waitpid(first, nullptr, WNOHANG) == first;  // a start after the save's end finds its file
      ConfigStore run{folders};
      load_config(run);
      if (!run.unreadable.empty()) ++unreadable;
    }
    // The child has ended, so its file must exist. It would be missing if a load here had removed
    // the temporary as a leftover before the child could rename it.
    if (!fs::exists(file)) ++lost;
    EXPECT_EQ(lost, 0) << "a start took the first save's temporary";
  }
  EXPECT_EQ(unreadable, 0);
}

namespace {

// Whether process `pid` waits for a file lock (the kernel lists it with "->" in /proc/locks).
bool waits_for_lock(pid_t pid) {
  std::istringstream locks(read_file("/proc/locks"));
  // The spaces on both sides make the match exact: without them, pid 123 would also be found in a
  // line about 1234.
  const std::string own = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(own) != std::string::npos) return true;
  return false;
}

}  // namespace

// A start while another window saves: that save's temporary is live, not a killed save's.
TEST_F(ConfigStorage, AStartDuringAnotherProcesssSaveLeavesItsTemporaryAlone) {
  put(R"({"theme":"Dark"})");
  // The lock is taken on the folder, not on config.json: a save replaces the file by renaming
  // another over it, and a lock on the old file would not cover the new one.
  const int folder_fd = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder_fd, 0);
  ASSERT_EQ(::flock(folder_fd, LOCK_EX), 0);  // the saving window's lock
  // The name has the shape of a save's temporary, .config.json. and six characters, which a start
  // removes when no save is running.
  const fs::path live = tmp.write("config/brisklane/.config.json.Ab3dE9", R"({"theme":"Light"})");
  // A flock belongs to the open file description, which parent and child share after the fork. If
  // the child kept its copy, the parent's close would not release the lock and the child would
  // wait for it without end.
  const pid_t start = fork_running([folder_fd] {
    ::close(folder_fd);  // the lock is the saving window's, not this copy's
    ConfigStore run = system_config_store();
    _exit(load_config(run).theme == Theme::Light ? 0 : 1);
  });
  int status = 0;
  // The wait ends when the child blocks on the lock or when it has exited early. In the second
  // case ended holds its pid and status is filled, so it must not be waited for again.
  pid_t ended = 0;
  while (!waits_for_lock(start) && (ended = ::waitpid(start, &status, WNOHANG)) == 0) ::usleep(1000);
  // The rename has to come before the close that releases the lock, so that a child that waited
  // finds the Light file. Had the child deleted the temporary, the rename would fail.
  const bool renamed = ::rename(live.c_str(), file().c_str()) == 0;  // the save ends
  ::close(folder_fd);
  if (ended == 0) {
    ASSERT_EQ(::waitpid(start, &status, 0), start);
  }
  EXPECT_TRUE(renamed) << "the start removed the save's temporary";
  EXPECT_EQ(read_file(file()), R"({"theme":"Light"})");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start read the file before the save ended";
}

// Two windows both showing slot 3 free: the second to save finds the first's session there.
TEST_F(ConfigStorage, ASessionSlotAnotherWindowTookKeepsItsSession) {
  const auto session = [](const char* name) { return TabSession{name, {}, {}, Side::Left, ViewMode::List, "t"}; };
  save_config(load_config(store), store);
  ConfigStore a_store = system_config_store();
  ConfigStore b_store = system_config_store();
  AppConfig a = load_config(a_store);
  AppConfig b = load_config(b_store);
  a.sessions[3] = session("first");
  save_config(a, a_store);
  b.sessions[3] = session("second");
  // A free slot in the same save shows that the conflict in slot 3 does not hold back the other
  // changes.
  b.sessions[5] = session("elsewhere");
  const auto saved = save_config(b, b_store);

  ConfigStore next = system_config_store();
  const AppConfig disk = load_config(next);
  ASSERT_TRUE(disk.sessions[3] && disk.sessions[5]);
  EXPECT_EQ(disk.sessions[3]->name, "first");
  EXPECT_EQ(disk.sessions[5]->name, "elsewhere");
  ASSERT_TRUE(saved);
  // The result tells the caller which slots it did not get, here 3, and gives the slots as they
  // now stand on disk, so "second" is not mistaken for a stored session.
  EXPECT_EQ(saved->taken, std::vector<std::size_t>{3});
  EXPECT_EQ(saved->sessions, disk.sessions);
}

TEST_F(ConfigStorage, ABackupReplacesAnOlderOneAndAGoodFileMakesNone) {
  // This backup is from before the run, so the newly refused "{" takes its place. A backup made
  // within the same run, by contrast, is kept through later saves.
  tmp.write("config/brisklane/config.json.bak", "old");
  put("{");
  AppConfig config = load_config(store);
  save_config(config, store);
  EXPECT_EQ(read_file(backup()), "{");

  fs::remove(backup());
  ConfigStore next = system_config_store();
  config = load_config(next);
  save_config(config, next);
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(ConfigStorage, AFolderInPlaceOfTheFileIsNeitherReadNorReplaced) {
  // Writing a file below config.json makes config.json itself a folder.
  tmp.write("config/brisklane/config.json/inside", "x");
  const AppConfig config = load_config(store);
  EXPECT_EQ(config, default_config(store.folders));
  save_config(config, store);
  EXPECT_TRUE(fs::is_directory(file()));
  // The failed save must clean up after itself: neither its temporary nor a backup may remain
  // beside the folder.
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"config.json"});
}

// A file that is there but cannot be read may hold the user's settings: it is never replaced.
TEST_F(ConfigStorage, AnExistingFileThatCannotBeReadIsNeverReplacedAndTheStatusSaysWhy) {
  fs::create_directories(folder());
  // A plain open of a FIFO for reading blocks until a writer comes, and none does here, so a
  // loader that opened it that way would hang the test.
  ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
  AppConfig config = load_config(store);
  EXPECT_EQ(config, default_config(store.folders));
  UI_LANG = 1;
  EXPECT_TRUE(config_problem_text(store).starts_with("The configuration file cannot be read (")) << config_problem_text(store);
  UI_LANG = 0;
  config.theme = Theme::Light;
  save_config(config, store);
  EXPECT_TRUE(fs::is_fifo(file()));
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"config.json"});

  // With the FIFO gone, a new store must report nothing: a missing file has to be told apart from
  // an unreadable one, because only the latter stops saving.
  fs::remove(file());
  ConfigStore missing = system_config_store();
  load_config(missing);
  EXPECT_EQ(config_problem_text(missing), "") << "a missing file is no problem";
}

// Reading costs many times the size: a huge file is unreadable, never read nor replaced.
TEST_F(ConfigStorage, AFilePastSixteenMegabytesIsUnreadable) {
  // Two bytes of JSON and 16777215 spaces make 16777217, one byte past 16 MB (16777216). The text
  // is valid JSON, so size is the only ground for turning it down.
  const std::string huge = "{}" + std::string((16 << 20) - 1, ' ');
  put(huge);
  UI_LANG = 1;
  AppConfig config = load_config(store);
  EXPECT_EQ(config_problem_text(store),
            "The configuration file cannot be read (larger than 16 MB): settings are not saved in this run.");
  UI_LANG = 0;
  config.theme = Theme::Light;
  save_config(config, store);
  EXPECT_EQ(fs::file_size(file()), huge.size());
}

// A dotfiles set-up: config.json is a relative link into another folder, dangling at first.
TEST_F(ConfigStorage, AConfigurationFileThatIsALinkStaysALink) {
  fs::create_directories(folder());
  const fs::path dotfiles = tmp.mkdir("dotfiles");
  // A relative target counts from the folder that holds the link: two levels up from
  // config/brisklane is the temporary root, where dotfiles lies.
  fs::create_symlink("../../dotfiles/brisklane.json", file());
  AppConfig config = load_config(store);
  EXPECT_EQ(config_problem_text(store), "") << "a dangling link is a missing file";
  save_config(config, store);
  config.theme = Theme::Light;
  // The first save creates the missing target and this one replaces it; in both cases the link
  // itself must survive.
  save_config(config, store);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(fs::read_symlink(file()), "../../dotfiles/brisklane.json");
  EXPECT_EQ(read_file(dotfiles / "brisklane.json"), written(config));
  EXPECT_EQ(names_in(dotfiles), std::vector<std::string>{"brisklane.json"});
  EXPECT_EQ(file_mode((dotfiles / "brisklane.json").string()), 0600u);
  ConfigStore next = system_config_store();
  EXPECT_EQ(load_config(next).theme, Theme::Light);
}

// A link to some other file of the user's (a mistake, or planted): the file it names is never
// written; its content is kept as the backup and config.json becomes a file of its own.
TEST_F(ConfigStorage, ALinkToAFileThatIsNoConfigurationIsNeverWrittenThrough) {
  fs::create_directories(folder());
  const std::string rc = "alias ll='ls -l'\n";
  tmp.write("home/.bashrc", rc);
  fs::create_symlink(tmp.path() / "home/.bashrc", file());
  AppConfig config = load_config(store);
  EXPECT_EQ(config, default_config(store.folders));
  config.theme = Theme::Light;
  save_config(config, store);
  EXPECT_EQ(read_file(tmp.path() / "home/.bashrc"), rc);
  // Neither a temporary nor a backup may appear beside the file the link points to.
  EXPECT_EQ(names_in(tmp.path() / "home"), std::vector<std::string>{".bashrc"});
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(file()), written(config));
  EXPECT_EQ(read_file(backup()), rc);
  ConfigStore next = system_config_store();
  EXPECT_EQ(load_config(next).theme, Theme::Light);
}

TEST_F(ConfigStorage, TemporarySiblingsOfAKilledSaveAreRemovedAtStart) {
  put(R"({"theme":"Light"})");
  // Near misses of the temporary's name: eight or two characters after the last dot instead of
  // six, another file's prefix, no leading dot, or no likeness at all.
  const std::vector<std::string> left_alone{".config.json.toolong7", ".config.json.ab", ".known_hosts.abc123",
                                            "config.json.abc123", "notes.txt"};
  for (const auto& name : left_alone) tmp.write("config/brisklane/" + name, "x");
  tmp.write("config/brisklane/.config.json.Ab3dE9", "half a save");
  // "folder" has six characters, so this name fits the pattern, but a directory is not a save's
  // temporary and has to stay.
  tmp.mkdir("config/brisklane/.config.json.folder");
  EXPECT_EQ(load_config(store).theme, Theme::Light);
  std::vector<std::string> expected = left_alone;
  expected.insert(expected.end(), {".config.json.folder", "config.json"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder()), expected);
}

TEST_F(ConfigStorage, AConfigurationFolderThatCannotBeMadeLosesNothingButTheSave) {
  // A regular file stands where the XDG config folder should be, so nothing can be created below
  // it.
  tmp.write("config", "a file where the folder must be");
  ConfigStore run = system_config_store();
  const AppConfig config = load_config(run);
  EXPECT_EQ(config, default_config(run.folders));
  save_config(config, run);
  EXPECT_EQ(read_file(tmp.path() / "config"), "a file where the folder must be");
}

TEST_F(ConfigStorage, AFileThatCannotBeWrittenKeepsTheOldContentAndTheChangeInMemory) {
  AppConfig first = load_config(store);
  save_config(first, store);
  const std::string before = read_file(file());
  // Others get only the right to pass through these folders: the unprivileged child can reach
  // config.json and read it, but cannot create a temporary beside it.
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::others_exec);
  for (const auto& part : {tmp.path() / "config", folder()})
    fs::permissions(part, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  // Root is not held back by file permissions, so the failing save has to run under another uid.
  // Status 1 means the loaded theme was not Dark, 2 that the failed save undid the change in
  // memory, and 100 that the uid could not be dropped.
  const int status = run_as_nobody([] {
    ConfigStore run = system_config_store();
    AppConfig config = load_config(run);
    if (config.theme != Theme::Dark) return 1;
    config.theme = Theme::Light;
    save_config(config, run);
    return config.theme == Theme::Light ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigStorage, SessionsArePaddedOrCutToNineSlots) {
  // Builds a file with `used` sessions named s0, s1 and so on, followed by `free_after` null
  // slots.
  const auto with_slots = [](int used, int free_after) {
    std::string slots;
    for (int i = 0; i < used + free_after; ++i) {
      if (i > 0) slots += ",";
      slots += i < used ? R"({"name":"s)" + std::to_string(i) +
                              R"(","left":{"tabs":[],"active":0},"right":{"tabs":[],"active":0},)"
                              R"("active_side":"Left","view_mode":"List","saved_at":""})"
                        : "null";
    }
    return R"({"theme":"Dark","active_session":10,"sessions":[)" + slots + "]}";
  };
  // Twelve entries, eleven of them filled: the cut to nine keeps s0 to s8 and drops s9, s10 and
  // the null.
  put(with_slots(11, 1));
  AppConfig config = load_config(store);
  ASSERT_EQ(config.sessions.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(config.sessions[i]) << i;
    EXPECT_EQ(config.sessions[i]->name, "s" + std::to_string(i));
  }
  // The number is kept as read even though it lies past the nine slots, so code that uses it as an
  // index must check it first.
  EXPECT_EQ(config.active_session, 10u);

  put(with_slots(3, 0));
  config = load_config(store);
  ASSERT_EQ(config.sessions.size(), 9u);
  EXPECT_EQ(std::count_if(config.sessions.begin(), config.sessions.end(), [](auto& s) { return s.has_value(); }), 3);
  EXPECT_TRUE(config.sessions[2]);
  EXPECT_FALSE(config.sessions[3]);
}

TEST_F(ConfigStorage, SavesArePrivateAtomicAndRepeatable) {
  AppConfig config = load_config(store);
  config.favorites.push_back("/srv");
  save_config(config, store);
  const std::string first = read_file(file());
  save_config(config, store);
  EXPECT_EQ(read_file(file()), first);
  EXPECT_EQ(file_mode(file()), 0600u);
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"config.json"});
  ConfigStore next = system_config_store();
  EXPECT_EQ(load_config(next), config);

  // The folder vanishes during the run. Nothing in config has changed since the last save, yet the
  // next one must make the folder again and write the whole file.
  fs::remove_all(folder());
  save_config(config, store);
  EXPECT_EQ(read_file(file()), first);
}

TEST_F(ConfigStorage, AValueThatCannotBeStoredIsLeftOutAlone) {
  // The byte FF occurs in no valid UTF-8 text, so this path cannot be written as a JSON string.
  const std::string bad = "/data/\xFF";
  AppConfig config = load_config(store);
  config.favorites = {"/ok", bad, "/also"};
  config.left_path = bad;
  config.right_path = "/right";
  config.remote_favorites = {{"lab\xFE", RemoteProtocol::Ftp, "h", 21, "u", "/", false, std::nullopt},
                             {"good", RemoteProtocol::Sftp, "h", 22, "u", "/", false, std::nullopt}};
  const TabSnapshot ok_tab{"/kept", SortColumn::Size, SortOrder::Desc, true};
  // The left pane has the bad tab at 0 and the good one active at 1: once the bad one is dropped,
  // the good tab moves to 0 and the active index must follow. On the right the good tab is already
  // at 0, so the index stays.
  config.sessions[0] = TabSession{"s", {{{bad}, ok_tab}, 1}, {{ok_tab, {bad}}, 0}, Side::Right, ViewMode::Icons, "t"};
  // Here the name itself cannot be stored, so the whole session is left out and the slot reads
  // back as free.
  config.sessions[1] = TabSession{"\xC0", {}, {}, Side::Left, ViewMode::List, ""};
  save_config(config, store);

  ConfigStore next = system_config_store();
  const AppConfig back = load_config(next);
  EXPECT_EQ(back.favorites, (std::vector<std::string>{"/ok", "/also"}));
  // A single value has no list to drop out of: the field is left out of the file and the next load
  // fills in its default, the home folder.
  EXPECT_EQ(back.left_path, home());
  EXPECT_EQ(back.right_path, "/right");
  ASSERT_EQ(back.remote_favorites.size(), 1u);
  EXPECT_EQ(back.remote_favorites[0].label, "good");
  ASSERT_TRUE(back.sessions[0]);
  EXPECT_EQ(back.sessions[0]->left, (PaneSnapshot{{ok_tab}, 0}));
  EXPECT_EQ(back.sessions[0]->right, (PaneSnapshot{{ok_tab}, 0}));
  EXPECT_FALSE(back.sessions[1]);
  EXPECT_EQ(config.favorites.size(), 3u) << "the configuration in memory is unchanged";
}

TEST_F(ConfigStorage, WithoutPerUserFoldersUsesAPrivateWorkingFolder) {
  const fs::path work = tmp.mkdir("work");
  fs::permissions(work, fs::perms::owner_all);
  // The paths in this mode are relative, so the working folder must stay changed until the last
  // load.
  ScopedCwd cwd(work);
  ConfigStore run{UserFolders{}};
  EXPECT_FALSE(project_dirs(run.folders));
  EXPECT_EQ(home_folder(run.folders), ".");
  EXPECT_EQ(config_path(run.folders), "brisklane_config.json");
  EXPECT_EQ(known_hosts_path(run.folders), "brisklane_known_hosts");

  AppConfig config = load_config(run);
  EXPECT_EQ(config.favorites, std::vector<std::string>{"."});
  EXPECT_EQ(config.left_path, ".");
  config.theme = Theme::Light;
  save_config(config, run);
  EXPECT_EQ(file_mode(work / "brisklane_config.json"), 0600u);
  ConfigStore again{UserFolders{}};
  EXPECT_EQ(load_config(again).theme, Theme::Light);
}

TEST_F(ConfigStorage, AWorkingFolderOthersMayWriteOrOwnPersistsNothing) {
  const fs::path shared = tmp.mkdir("shared");
  fs::permissions(shared, fs::perms::all);
  const fs::path foreign = tmp.mkdir("foreign");
  fs::permissions(foreign, fs::perms::owner_all);
  // Giving a folder to another uid needs root. Its mode is a private 0700, so only the owner can
  // be the reason for turning it down, while the other folder fails on its mode.
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  for (const auto& work : {shared, foreign}) {
    ScopedCwd cwd(work);
    ConfigStore run{UserFolders{}};
    EXPECT_FALSE(config_path(run.folders)) << work;
    EXPECT_FALSE(known_hosts_path(run.folders)) << work;
    // Without a path, load and save still have to run through quietly, and the folder must stay
    // empty.
    save_config(load_config(run), run);
    EXPECT_TRUE(fs::is_empty(work)) << work;
  }
}

TEST(ConfigLocations, PerUserFoldersNeedConfigDataAndCache) {
  // Home is unset here and stays unset, and a runtime folder is given from the start; neither
  // affects the outcome, which turns on the cache folder alone.
  UserFolders folders{.home = std::nullopt, .config = "/c", .data = "/d", .cache = std::nullopt, .runtime = "/r"};
  EXPECT_FALSE(project_dirs(folders));
  folders.cache = "/k";
  const auto dirs = project_dirs(folders);
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->config, "/c/brisklane");
  EXPECT_EQ(home_folder(folders), ".");
}

TEST(ConfigValues, WindowAndFontSizesAreCheckedWhereUsed) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  // Width and height are treated separately. A finite value is clamped, to 760..16384 for the
  // width and 480..16384 for the height, so 100 x 100 gives 760 x 480. A value that is not finite
  // becomes that side's default, so -inf x 500 gives 1440 x 500.
  const std::pair<std::array<float, 2>, std::array<float, 2>> sizes[] = {
      {{1440.0f, 880.0f}, {1440.0f, 880.0f}}, {{100.0f, 100.0f}, {760.0f, 480.0f}},
      {{nan, inf}, {1440.0f, 880.0f}},        {{-inf, 500.0f}, {1440.0f, 500.0f}},
      {{1e9f, 20000.0f}, {16384.0f, 16384.0f}}, {{760.0f, 480.0f}, {760.0f, 480.0f}},
  };
  for (const auto& [given, used] : sizes) {
    AppConfig config;
    config.window_size = given;
    EXPECT_EQ(effective_window_size(config), used) << given[0] << " x " << given[1];
  }
  // Font sizes are not clamped: 6 to 72 are used as given, and anything else falls back to 15, so
  // 5.9 gives 15 and not 6.
  const std::pair<float, float> fonts[] = {{15.0f, 15.0f}, {6.0f, 6.0f},  {72.0f, 72.0f}, {5.9f, 15.0f},
                                           {73.0f, 15.0f}, {nan, 15.0f},  {inf, 15.0f},   {-20.0f, 15.0f}};
  for (const auto& [given, used] : fonts) {
    AppConfig config;
    config.font_size = given;
    EXPECT_EQ(effective_font_size(config), used) << given;
  }
}

}  // namespace

}  // namespace bl
