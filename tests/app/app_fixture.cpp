/*
 * Builds an App whose folders, clocks and drives come from the test, as does its folder watcher
 * unless Inotify is chosen. make runs create and then waits for the shown tabs' rows, so a test
 * that wants the state before the first frame calls create itself. The App keeps pointers to the
 * fixture's host and clock, so the fixture must outlive it.
 */
#include "app_fixture.h"
#include "shown_rows.h"

namespace bl {

AppFixture::AppFixture() : home(dir.mkdir("home").string()), imgui(ImGui::CreateContext()) {}

AppFixture::~AppFixture() { ImGui::DestroyContext(imgui); }

ConfigStore AppFixture::store() const {
  ConfigStore store;
  store.folders = UserFolders{home, dir.str() + "/config", dir.str() + "/data", dir.str() + "/cache", std::nullopt};
  return store;
}

AppConfig AppFixture::config() const { return default_config(store().folders); }

App AppFixture::make(AppConfig config, std::optional<std::string> start_path, WatchKind watch) {
  App app = create(std::move(config), std::move(start_path), watch);
  // What the first frames of the program bring in.
  EXPECT_TRUE(shown_rows_in(app)) << "a listing never came back";
  return app;
}

App AppFixture::create(AppConfig config, std::optional<std::string> start_path, WatchKind watch) {
  AppContext context;
  context.host = &host;
  context.store = store();
  context.clock = AppClock{[this] { return clock.now; }, [this] { return clock.wall; }};
  // One fixed mount keeps the machine's own drives out of the list, which then holds just "/".
  context.drive_sources = [] { return DriveSources{{{"/", "ext4", "/dev/sda1"}}, "/nonexistent", "/nonexistent"}; };
  if (watch == WatchKind::None) {
    context.make_dir_watch = [](CheckAfter check_after) {
      DirWatch none;
      none.check_after = std::move(check_after);
      return none;
    };
  } else if (watch == WatchKind::Fake) {
    context.make_dir_watch = [this](CheckAfter check_after) {
      DirWatch fake;
      fake.check_after = std::move(check_after);
      // Reports success for every folder, so the app relies on this watcher, and notes the folder
      // for the test to check.
      fake.watcher = FolderWatcher{[this](const std::string& folder) -> Status {
                                     watch_requests.push_back(folder);
                                     return {};
                                   },
                                   [](const std::string&) {}};
      return fake;
    };
  }
  return create_app(std::move(context), std::move(config), std::move(start_path));
}

std::filesystem::path AppFixture::config_file() const { return dir.path() / "config/brisklane/config.json"; }

AppConfig AppFixture::saved_config() const {
  // A new store, so the settings are read from the file and not from anything the app holds in
  // memory.
  ConfigStore again = store();
  return load_config(again);
}

std::vector<std::string> row_names(const TabState& tab) {
  std::vector<std::string> names;
  for (const PaneEntry& entry : tab.entries) names.push_back(entry.name);
  return names;
}

}  // namespace bl
