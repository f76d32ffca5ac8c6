#include "core/paths.h"
#include "pane/pane.h"

namespace bl {

namespace {

bool outside_confinement(const TabState& tab, const std::string& path) {
  if (const RemoteLocation* remote = remote_of(tab)) return !path_within(path, remote->root);
  if (const ArchiveView* archive = archive_of(tab)) return !path_within(path, archive->root);
  return false;
}

void clear_filter(TabState& tab) {
  tab.filter.clear();
  tab.filter_active = false;
}

// The common end of every move: cursor at the top, nothing selected, listed, scrolled.
void arrive(TabState& tab, bool show_hidden) {
  tab.cursor = 0;
  tab.selection.clear();
  tab.focus_on_listing.reset();
  list_on_arrival(tab, show_hidden);
  tab.scroll_to_cursor = true;
}

void step_history(TabState& tab, std::vector<std::string>& from, std::vector<std::string>& to, bool show_hidden) {
  if (from.empty()) return;
  to.push_back(tab.path);
  tab.path = std::move(from.back());
  from.pop_back();
  arrive(tab, show_hidden);
}

}  // namespace

void navigate_to(TabState& tab, const std::string& path, bool show_hidden) {
  if (same_path(path, tab.path)) {
    if (tab.loading) return;  // its listing is on its way
    relist_tab(tab, show_hidden);
    return;
  }
  if (outside_confinement(tab, path)) return;
  tab.back.push_back(tab.path);
  tab.forward.clear();
  tab.path = path;
  clear_filter(tab);
  arrive(tab, show_hidden);
}

void go_back(TabState& tab, bool show_hidden) { step_history(tab, tab.back, tab.forward, show_hidden); }
void go_forward(TabState& tab, bool show_hidden) { step_history(tab, tab.forward, tab.back, show_hidden); }

void go_parent(TabState& tab, bool show_hidden) {
  if (const ArchiveView* archive = archive_of(tab); archive && same_path(tab.path, archive->root)) {
    if (has_parent(archive->archive_path)) tab.path = parent_path(archive->archive_path);
    tab.location = LocalFolder{};
    tab.back.clear();
    tab.forward.clear();
    clear_filter(tab);
    return arrive(tab, show_hidden);
  }
  if (!has_parent(tab.path)) return;
  navigate_to(tab, parent_path(tab.path), show_hidden);
}

}  // namespace bl
