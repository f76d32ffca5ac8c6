#include "pane/location.h"

namespace bl {

const TabState& active_tab(const Pane& pane) { return pane.tabs[pane.active]; }
TabState& active_tab_mut(Pane& pane) { return pane.tabs[pane.active]; }

const RemoteLocation* remote_of(const TabState& tab) { return std::get_if<RemoteLocation>(&tab.location); }

TabState new_tab_state(std::string path) {
  TabState tab;
  tab.path = std::move(path);
  list_again(tab, ShownMeanwhile::Loading);
  return tab;
}

TabState new_remote_tab(RemoteLocation location) {
  TabState tab;
  tab.path = location.root;
  tab.location = std::move(location);
  list_again(tab, ShownMeanwhile::Loading);
  return tab;
}

Pane new_pane(std::string path) {
  Pane pane;
  pane.tabs.push_back(new_tab_state(std::move(path)));
  return pane;
}

void new_tab(Pane& pane) {
  const TabState& from = active_tab(pane);
  // The location part comes along so a pseudo-path never reaches the local file system.
  TabState tab;
  tab.path = from.path;
  tab.location = from.location;
  tab.fallback = from.fallback;  // its folder may turn out gone too
  location_of(from).open_beside(from, tab);
  pane.tabs.push_back(std::move(tab));
  pane.active = pane.tabs.size() - 1;
}

std::string tab_title(const TabState& tab) { return location_of(tab).title(tab); }

}  // namespace bl
