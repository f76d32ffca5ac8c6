// An App on two real local folders, without a window, for the pane action tests.
#pragma once
#include "app/pane_actions.h"
#include "pane/pane_actions.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace bl {

struct ActionsFixture : ::testing::Test {
  TempDir dir;
  App app;
  std::string left;
  std::string right;

  ActionsFixture() {
    left = dir.mkdir("left").string();
    right = dir.mkdir("right").string();
    pane(app, Side::Left) = new_pane(left, false);
    pane(app, Side::Right) = new_pane(right, false);
  }
  TabState& tab(Side side) { return active_tab_mut(pane(app, side)); }
  void relist(Side side) { reload_listing(tab(side), false); }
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
};

}  // namespace bl
