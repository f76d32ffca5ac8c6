#include "core/overload.h"
#include "core/paths.h"
#include "pane/pane.h"

namespace bl {

namespace {

// The last named component; none for a root or a path ending in "..".
std::optional<std::string_view> last_component(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return std::nullopt;
  return parts.back();
}

}  // namespace

const TabState& active_tab(const Pane& pane) { return pane.tabs[pane.active]; }
TabState& active_tab_mut(Pane& pane) { return pane.tabs[pane.active]; }

TabKind tab_kind(const TabState& tab) {
  return std::visit(Overload{[](const LocalFolder&) { return TabKind::Local; },
                             [](const RemoteLocation&) { return TabKind::Remote; },
                             [](const ArchiveView&) { return TabKind::Archive; }},
                    tab.location);
}

bool is_local(const TabState& tab) { return std::holds_alternative<LocalFolder>(tab.location); }
const RemoteLocation* remote_of(const TabState& tab) { return std::get_if<RemoteLocation>(&tab.location); }
const ArchiveView* archive_of(const TabState& tab) { return std::get_if<ArchiveView>(&tab.location); }

TabState new_tab_state(std::string path, bool) {
  TabState tab;
  tab.path = std::move(path);
  await_listing(tab);
  return tab;
}

TabState new_remote_tab(RemoteLocation location, bool) {
  TabState tab;
  tab.path = location.root;
  tab.location = std::move(location);
  await_listing(tab);
  return tab;
}

Pane new_pane(std::string path, bool show_hidden) {
  Pane pane;
  pane.tabs.push_back(new_tab_state(std::move(path), show_hidden));
  return pane;
}

void new_tab(Pane& pane, bool) {
  const TabState& from = active_tab(pane);
  // The location part comes along so a pseudo-path never reaches the local file system.
  TabState tab;
  tab.path = from.path;
  tab.location = from.location;
  await_listing(tab);
  pane.tabs.push_back(std::move(tab));
  pane.active = pane.tabs.size() - 1;
}

std::string tab_title(const TabState& tab) {
  const auto last = last_component(tab.path);
  if (const RemoteLocation* remote = remote_of(tab)) {
    const std::string name = last ? display_line(*last) : display_line(remote->params.host);
    return std::string(protocol_caption(remote->params.protocol)) + " " + name;
  }
  if (const ArchiveView* archive = archive_of(tab)) {
    if (same_path(tab.path, archive->root)) {
      const auto archive_name = last_component(archive->archive_path);
      return archive_name ? display_line(*archive_name) : std::string();
    }
    return last ? display_line(*last) : std::string();
  }
  return display_line(last ? *last : std::string_view(tab.path));
}

}  // namespace bl
