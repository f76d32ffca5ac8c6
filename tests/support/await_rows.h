// Waits for a tab's rows the way the program gets them: a local folder is listed by the
// background listing on a worker and the rows it sends are installed; a remote folder is
// listed through the tab's connection and installed as the remote listing's worker would.
#pragma once
#include "pane/location.h"
#include "remote/remote.h"
#include "support/step_until.h"
#include "support/wait.h"


namespace bl {

// Rows on their way, or the answer whether a folder the tab left before it was listed is there.
inline bool awaits_rows(const TabState& tab, const BackgroundListing& state) {
  return tab.loading || tab.listing_asked || state.reply.has_value() || state.left_behind.has_value();
}

// True once the rows are in (a folder inside an archive is built from memory at once); false
// for an archive still being entered, whose read the application's disk tasks bring. `now` is
// the frames' clock reading.
inline bool await_rows(TabState& tab, BackgroundListing& state, bool show_hidden = false,
                       ListingClock::time_point now = ListingClock::now()) {
  if (tab.opening) return false;
  if (const RemoteLocation* remote = remote_of(tab)) {
    if (!tab.loading && !tab.listing_asked) return true;
    tab.listing_asked = false;
    apply_remote_listing(tab, *remote, remote->fs->list_dir(remote_join(*remote, tab.path)), ListingInstall::Replace);
    return true;
  }
  if (!listed_in_background(tab)) return true;
  return step_until([&] { return !awaits_rows(tab, state); },
                    [&] { background_listing_step(state, tab, show_hidden, false, ChangeSource::Watcher, now); });
}

inline bool await_rows(TabState& tab, bool show_hidden = false) {
  BackgroundListing state;
  return await_rows(tab, state, show_hidden);
}

// A local tab on `path` with its rows in.
inline TabState listed_tab(std::string path, bool show_hidden = false) {
  TabState tab = new_tab_state(std::move(path));
  await_rows(tab, show_hidden);
  return tab;
}

// The tab's local folder listed again as the background listing's worker lists it, and
// installed as its refresh is.
inline void relist_tab(TabState& tab, bool show_hidden = false) {
  apply_sorted_listing(tab,
                       {sorted_local_listing(tab.path, show_hidden, tab.sort_column, tab.sort_order), tab.sort_column,
                        tab.sort_order},
                       ListingInstall::KeepIfUnchanged);
}

inline Pane listed_pane(std::string path, bool show_hidden = false) {
  Pane pane;
  pane.tabs.push_back(listed_tab(std::move(path), show_hidden));
  return pane;
}

}  // namespace bl
