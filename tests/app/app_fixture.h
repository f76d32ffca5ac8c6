// An App on temporary folders with a fake clock, a fake host and a chosen directory watcher.
#pragma once
#include <imgui.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "fake_host.h"
#include "support/temp_dir.h"

namespace bl {

struct FakeClock {
  AppTime now = std::chrono::steady_clock::now();
  std::chrono::system_clock::time_point wall = std::chrono::system_clock::now();
  void advance(std::chrono::steady_clock::duration d) { now += d; }
};

enum class WatchKind {
  None,     // no watcher could be created: every folder is polled
  Fake,     // every watch succeeds, changes come from the test
  Inotify,  // the real watcher
};

struct AppFixture {
  AppFixture();
  ~AppFixture();
  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;

  ConfigStore store() const;
  // The first-start configuration of these folders.
  AppConfig config() const;
  // With the shown tabs' rows in, as after the program's first frames.
  App make(AppConfig config, std::optional<std::string> start_path = std::nullopt, WatchKind watch = WatchKind::None);
  // As created, before any frame: the shown tabs' listings are still on their way.
  App create(AppConfig config, std::optional<std::string> start_path = std::nullopt,
             WatchKind watch = WatchKind::None);
  App make() { return make(config()); }
  std::filesystem::path config_file() const;
  // The configuration as the next start would read it.
  AppConfig saved_config() const;

  TempDir dir;
  std::string home;
  FakeHost host;
  FakeClock clock;
  std::vector<std::string> watch_requests;  // of the fake watcher, in order
  ImGuiContext* imgui = nullptr;
};

// The names of the tab's rows, ".." included, in display order.
std::vector<std::string> row_names(const TabState& tab);

// Sets UI_LANG for the scope.
struct ScopedLang {
  explicit ScopedLang(std::uint8_t lang) : old(UI_LANG.exchange(lang)) {}
  ~ScopedLang() { UI_LANG = old; }
  std::uint8_t old;
};

}  // namespace bl
