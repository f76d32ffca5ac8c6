/*
 * Moves a tab between folders and keeps its back and forward history. Each change of path ends in
 * arrive, which resets the cursor and selection and asks for a listing. navigate_to refuses a path
 * outside the location's root, while go_to_disk_folder and go_parent first ask the location
 * whether the tab may leave it.
 */
#include "core/paths.h"
#include "pane/location.h"

namespace bl {

namespace {

bool outside_confinement(const TabState& tab, const std::string& path) {
  const std::optional<std::string> root = location_of(tab).root(tab);
  return root && !path_within(path, *root);
}

void clear_filter(TabState& tab) {
  tab.filter.clear();
  tab.filter_active = false;
}

// The common end of every move: cursor at the top, nothing selected, listed, scrolled.
void arrive(TabState& tab) {
  tab.cursor = 0;
  tab.selection.clear();
  tab.focus_on_listing.reset();
  tab.fallback.reset();
  list_again(tab, ShownMeanwhile::Loading);
  tab.scroll_to_cursor = true;
}

// From A with back holding X, Y, going back shows Y, leaves X and puts A on forward.
void step_history(TabState& tab, std::vector<std::string>& from, std::vector<std::string>& to) {
  if (from.empty()) return;
  to.push_back(tab.path);
  tab.path = std::move(from.back());
  from.pop_back();
  arrive(tab);
}

}  // namespace

void navigate_to(TabState& tab, const std::string& path) {
  if (same_path(path, tab.path)) {
    if (tab.loading) return;  // its listing is on its way
    list_again(tab);
    return;
  }
  if (outside_confinement(tab, path)) return;
  tab.back.push_back(tab.path);
  tab.forward.clear();
  tab.path = path;
  clear_filter(tab);
  arrive(tab);
}

void go_to_disk_folder(TabState& tab, const std::string& folder) {
  if (outside_confinement(tab, folder) && location_of(tab).leave_for(tab, folder)) {
    clear_filter(tab);
    return arrive(tab);
  }
  // Also reached when the location keeps the tab; navigate_to then drops the folder as outside the
  // root.
  navigate_to(tab, folder);
}

void go_back(TabState& tab) { step_history(tab, tab.back, tab.forward); }
void go_forward(TabState& tab) { step_history(tab, tab.forward, tab.back); }

void go_parent(TabState& tab) {
  const Location& location = location_of(tab);
  if (const auto root = location.root(tab); root && same_path(tab.path, *root)) {
    if (!location.leave_root(tab)) return;
    clear_filter(tab);
    return arrive(tab);
  }
  if (!has_parent(tab.path)) return;
  navigate_to(tab, parent_path(tab.path));
}

}  // namespace bl
