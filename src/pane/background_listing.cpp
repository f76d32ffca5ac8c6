#include "core/paths.h"
#include "core/thread.h"
#include "core/thrown.h"
#include "pane/location.h"
#include "platform/local_fs.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <tuple>

namespace bl {

namespace {

constexpr auto POLL_INTERVAL = std::chrono::seconds(30);
constexpr auto REPLY_CHECK = std::chrono::milliseconds(100);
// A file being written reports a change per write: its row moves at most this often.
constexpr auto ENTRY_UPDATE_INTERVAL = std::chrono::milliseconds(100);

constexpr std::size_t MAX_HELD_ENTRY_CHANGES = 100'000;
// A folder listed within this share of the poll interval (processor time) is listed at every
// poll, since only a listing shows a file that grew in place; a costlier one is listed only when
// its own times moved.
constexpr auto QUICK_LISTING = std::chrono::duration_cast<std::chrono::nanoseconds>(POLL_INTERVAL) / 600;

// What was reported or stat'ed before a listing of the whole folder started is in that listing.
void drop_entry_changes(BackgroundListing& state) {
  state.changed_names.clear();
  state.updates.reset();
}

// What a listing costs is the processor time of its thread: a loaded machine's waits are not it.
std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// True when what the tab shows changed.
bool take_reply(BackgroundListing& state, TabState& active, ListingClock::time_point now) {
  Received<SortedListing> got = state.reply->try_recv();
  if (got.status == RecvStatus::Empty) return false;
  const auto shown_before = std::tuple(active.rows_version, active.loading, active.error, active.path);
  // A worker gone without its reply counts as a listing too, so it is not restarted at once.
  const bool shown = listed_in_background(active) && same_path(active.path, state.requested);
  if (got.has_value() && !shown && got.value->instead)
    state.fell_back = std::pair(state.requested, *std::move(got.value->instead));
  if (got.has_value() && shown && !got.value->unchanged) {
    if (got.value->instead) state.requested = active.path = *std::move(got.value->instead);
    active.fallback.reset();
    state.listed_stamp = got.value->stamp;
    state.listing_took = got.value->took;
    apply_sorted_listing(active, std::move(*got.value), ListingInstall::KeepIfUnchanged);
  }
  state.reply.reset();
  state.last_path = state.requested;
  state.last_at = now;
  return shown_before != std::tuple(active.rows_version, active.loading, active.error, active.path);
}

void take_left_behind(BackgroundListing& state) {
  Received<SortedListing> got = state.left_behind->try_recv();
  if (got.status == RecvStatus::Empty) return;
  if (got.has_value() && got.value->instead)
    state.fell_back = std::pair(state.left_behind_for, *std::move(got.value->instead));
  state.left_behind.reset();
}

}  // namespace

void settle_fallback(BackgroundListing& state, Pane& pane) {
  if (!state.fell_back) return;
  auto [asked, instead] = *std::exchange(state.fell_back, std::nullopt);
  for (TabState& tab : pane.tabs) {
    if (!listed_in_background(tab)) continue;
    // Back and Forward lead where the tab would have gone, never to the folder found gone.
    for (std::vector<std::string>* history : {&tab.back, &tab.forward})
      std::ranges::replace_if(*history, [&](const std::string& path) { return same_path(path, asked); }, instead);
    if (!tab.fallback || !same_path(tab.path, asked)) continue;
    tab.path = instead;
    tab.path_text = display_line(instead);
    tab.fallback.reset();
  }
}

void check_folder_left(BackgroundListing& state, const TabState& tab) {
  if (state.left_behind || !tab.fallback || !listed_in_background(tab)) return;
  auto [sender, receiver] = channel<SortedListing>();
  state.left_behind = std::move(receiver);
  state.left_behind_for = tab.path;
  spawn_detached([sender, folder = tab.path, fallback = *tab.fallback, column = tab.sort_column,
                  order = tab.sort_order] {
    SortedListing answer{.rows = PaneRows{}, .column = column, .order = order};
    if (!is_folder(folder)) answer.instead = fallback;
    sender.send(std::move(answer));
  });
}

void listing_worker(Sender<SortedListing> reply, std::string folder, bool show_hidden, SortColumn column,
                    SortOrder order, std::optional<Sender<PaneRows>> spent,
                    std::optional<std::string> fallback, std::optional<FolderStamp> unless_stamp) {
  try {
    // Read before listing, so a change made while the folder is read moves it for the next poll.
    const std::optional<FolderStamp> stamp = folder_stamp(folder);
    if (unless_stamp && stamp == unless_stamp) {
      reply.send({.rows = {}, .column = column, .order = order, .stamp = stamp, .unchanged = true});
      return;
    }
    const auto started = thread_cpu_time();
    SortedRows rows = sorted_local_listing(folder, show_hidden, column, order);
    const auto took = thread_cpu_time() - started;
    if (!rows && fallback && !is_folder(folder))
      return (void)reply.send({.rows = sorted_local_listing(*fallback, show_hidden, column, order),
                               .column = column, .order = order, .spent = std::move(spent),
                               .instead = std::move(fallback)});
    reply.send({.rows = std::move(rows), .column = column, .order = order, .spent = std::move(spent), .stamp = stamp,
                .took = took});
  } catch (...) {
    reply.send({fail(thrown_text()), column, order, std::move(spent)});
  }
}

ListingStep background_listing_step(BackgroundListing& state, TabState& active, bool show_hidden,
                                    bool changed, ChangeSource source, ListingClock::time_point now) {
  ListingStep step;
  if (state.left_behind) take_left_behind(state);
  if (state.reply) step.redraw = take_reply(state, active, now);
  if (!listed_in_background(active)) return step;
  // The tab moved on, or asked again after a change its reply may predate: that reply is not
  // waited for (it goes nowhere), so older rows can never arrive last. Only whether the folder
  // left was there is still taken from it.
  if (state.reply && (active.listing_asked || !same_path(state.requested, active.path))) {
    if (state.requested_fallback && !same_path(state.requested, active.path)) {
      state.left_behind = std::move(state.reply);
      state.left_behind_for = state.requested;
    }
    state.reply.reset();
  }

  if (!state.last_path || !same_path(*state.last_path, active.path)) {
    state.last_path = active.path;
    state.last_at = now;
    state.listed_stamp.reset();
    state.listing_took.reset();
    drop_entry_changes(state);
    step.folder_changed = true;
    changed = false;
  }
  changed = changed || active.loading || active.listing_asked;
  if (state.reply) {
    // A slow folder: keep looking for the reply.
    step.check_after = REPLY_CHECK;
    return step;
  }

  const auto due_at = state.last_at + POLL_INTERVAL;
  if (!changed && (source == ChangeSource::Watcher || now < due_at)) {
    if (source == ChangeSource::Polling) step.check_after = due_at - now;
    return step;
  }
  // Only a poll may find the folder as it was listed and skip the listing.
  const bool quick = state.listing_took && *state.listing_took <= QUICK_LISTING;
  const std::optional<FolderStamp> unless_stamp = changed || quick ? std::nullopt : state.listed_stamp;
  auto [sender, receiver] = channel<SortedListing>();
  state.reply = std::move(receiver);
  state.requested = active.path;
  state.requested_fallback = active.fallback.has_value();
  active.listing_asked = false;
  drop_entry_changes(state);
  spawn_detached([sender, folder = active.path, show_hidden, column = active.sort_column, order = active.sort_order,
                  fallback = active.fallback, unless_stamp] {
    auto [spent, returned] = channel<PaneRows>();
    listing_worker(sender, folder, show_hidden, column, order, std::move(spent), fallback, unless_stamp);
    // Ends when the rows the install let go arrive (freed here) or when the reply is dropped.
    returned.recv();
  });
  step.started = true;
  step.check_after = REPLY_CHECK;
  return step;
}

ListingStep entry_update_step(BackgroundListing& state, TabState& active, std::vector<std::string> names,
                              bool show_hidden, ListingClock::time_point now, const std::function<void()>& wake) {
  ListingStep step;
  if (!listed_in_background(active) || !state.last_path || !same_path(*state.last_path, active.path)) {
    drop_entry_changes(state);
    return step;
  }
  // Held before anything else: the watcher reports each change once, and these were taken from it.
  state.changed_names.insert(state.changed_names.end(), std::make_move_iterator(names.begin()),
                             std::make_move_iterator(names.end()));
  // A listing of the whole folder on its way may predate these rows or not: they wait for it.
  // So does a new order on its way: it is for the rows as they were.
  const bool relisting = state.reply || active.loading || active.listing_asked || active.sorting;
  if (state.updates && !relisting) {
    Received<Result<std::vector<EntryUpdate>>> got = state.updates->try_recv();
    if (got.status == RecvStatus::Empty) {
      step.check_after = REPLY_CHECK;
      return step;
    }
    if (got.has_value() && *got.value) step.redraw = apply_entry_updates(active, std::move(**got.value));
    state.updates.reset();
  }
  if (state.changed_names.size() > MAX_HELD_ENTRY_CHANGES) {
    // Listing the folder again costs less than stat'ing all of these.
    state.changed_names.clear();
    active.listing_asked = true;
    step.check_after = REPLY_CHECK;
    return step;
  }
  if (state.changed_names.empty() || state.updates || relisting) return step;
  if (now < state.updates_at + ENTRY_UPDATE_INTERVAL && now >= state.updates_at) {
    step.check_after = state.updates_at + ENTRY_UPDATE_INTERVAL - now;
    return step;
  }

  auto [sender, receiver] = channel<Result<std::vector<EntryUpdate>>>();
  if (wake) receiver.wake_on_send(wake);
  state.updates = std::move(receiver);
  state.updates_at = now;
  spawn_detached([sender, folder = active.path, names = std::exchange(state.changed_names, {}), show_hidden]() mutable {
    try {
      sender.send(stat_entries(folder, std::move(names), show_hidden));
    } catch (...) {
      sender.send(fail(thrown_text()));
    }
  });
  step.check_after = REPLY_CHECK;
  return step;
}

}  // namespace bl
