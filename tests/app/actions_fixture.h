// An App on two real local folders, without a window, for the pane action tests.
#pragma once
#include "app/copy_paste.h"
#include "fake_host.h"
#include "pane/pane_actions.h"
#include "shown_rows.h"
#include "support/process.h"
#include "support/select_rows.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bl {

// A zip written by python's zipfile at `path`: each (name, bytes) in order, a repeated name too.
inline void write_python_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::string> argv{"/usr/bin/python3", "-W", "ignore", "-c",
                                "import sys, zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                "  for name, data in zip(sys.argv[2::2], sys.argv[3::2]): z.writestr(name, data)\n",
                                path};
  for (const auto& [name, data] : entries) argv.insert(argv.end(), {name, data});
  ASSERT_EQ(run_process(argv).exit_code, 0);
}

struct ActionsFixture : ::testing::Test {
  TempDir dir;
  FakeHost host;  // a re-listing asks it for the frame that takes the rows in
  App app;
  std::string left;
  std::string right;

  ActionsFixture() {
    left = dir.mkdir("left").string();
    right = dir.mkdir("right").string();
    app.context.host = &host;
    pane(app, Side::Left) = new_pane(left);
    pane(app, Side::Right) = new_pane(right);
    await_shown_rows(app);
  }
  TabState& tab(Side side) { return active_tab_mut(pane(app, side)); }
  // What a change made outside the panes shows once the worker's rows are in.
  void relist(Side side) {
    list_again(tab(side));
    await_shown_rows(app);
  }
  // Selects the rows of these names in the left pane.
  void select_left(std::initializer_list<std::string> names) {
    relist(Side::Left);
    for (const std::string& name : names) select_paths(tab(Side::Left), {left + "/" + name});
  }
  std::string message_text() const {
    if (!app.dialog) return {};
    const auto* message = std::get_if<Dialog::Message>(&app.dialog->value);
    return message ? message->text : std::string{};
  }
  std::string message_title() const {
    const auto* message = app.dialog ? std::get_if<Dialog::Message>(&app.dialog->value) : nullptr;
    return message ? message->title : std::string{};
  }
  std::string status() const { return app.status ? app.status->text : std::string{}; }
  // The size the panes are given for `folder`, once its worker has delivered.
  std::optional<std::uint64_t> size_of(const std::string& folder) {
    std::optional<std::uint64_t> bytes;
    wait_until([&] {
      drain_folder_sizes(app.folder_sizes);
      if (const auto size = request_folder_size(app.folder_sizes, folder)) bytes = size->bytes;
      return bytes.has_value();
    });
    return bytes;
  }
};

}  // namespace bl
