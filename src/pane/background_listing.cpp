#include "core/paths.h"
#include "core/thread.h"
#include "pane/location.h"
#include "platform/local_fs.h"

#include <exception>

namespace bl {

namespace {

constexpr auto POLL_INTERVAL = std::chrono::seconds(30);
constexpr auto REPLY_CHECK = std::chrono::milliseconds(100);

void take_reply(BackgroundListing& state, TabState& active, ListingClock::time_point now) {
  Received<SortedListing> got = state.reply->try_recv();
  if (got.status == RecvStatus::Empty) return;
  // A worker gone without its reply counts as a listing too, so it is not restarted at once.
  if (got.has_value() && caps_of(active).local_disk && same_path(active.path, state.requested)) {
    if (got.value->instead) state.requested = active.path = *std::move(got.value->instead);
    active.fallback.reset();
    apply_sorted_listing(active, std::move(*got.value), ListingInstall::KeepIfUnchanged);
  }
  state.reply.reset();
  state.last_path = state.requested;
  state.last_at = now;
}

}  // namespace

void listing_worker(Sender<SortedListing> reply, std::string folder, bool show_hidden, SortColumn column,
                    SortOrder order, std::optional<Sender<std::vector<PaneEntry>>> spent,
                    std::optional<std::string> fallback) {
  try {
    ListingResult rows = sorted_local_listing(folder, show_hidden, column, order);
    if (!rows && fallback && !is_folder(folder))
      return (void)reply.send({sorted_local_listing(*fallback, show_hidden, column, order), column, order,
                               std::move(spent), std::move(fallback)});
    reply.send({std::move(rows), column, order, std::move(spent)});
  } catch (const std::exception& e) {
    reply.send({fail(e.what()), column, order, std::move(spent)});
  } catch (...) {
    reply.send({fail("unexpected failure while listing"), column, order, std::move(spent)});
  }
}

ListingStep background_listing_step(BackgroundListing& state, TabState& active, bool show_hidden,
                                    bool changed, ChangeSource source, ListingClock::time_point now) {
  ListingStep step;
  if (state.reply) take_reply(state, active, now);
  if (!caps_of(active).local_disk) return step;
  // The tab moved on, or asked again after a change its reply may predate: that reply is not
  // waited for (it goes nowhere), so older rows can never arrive last.
  if (state.reply && (active.stale || !same_path(state.requested, active.path))) state.reply.reset();

  if (!state.last_path || !same_path(*state.last_path, active.path)) {
    state.last_path = active.path;
    state.last_at = now;
    step.folder_changed = true;
    changed = false;
  }
  changed = changed || active.loading || active.stale;
  if (state.reply) {
    // A slow folder: keep looking for the reply.
    step.repaint_after = REPLY_CHECK;
    return step;
  }

  const auto due_at = state.last_at + POLL_INTERVAL;
  if (!changed && (source == ChangeSource::Watcher || now < due_at)) {
    if (source == ChangeSource::Polling) step.repaint_after = due_at - now;
    return step;
  }
  auto [sender, receiver] = channel<SortedListing>();
  state.reply = std::move(receiver);
  state.requested = active.path;
  active.stale = false;
  spawn_detached([sender, folder = active.path, show_hidden, column = active.sort_column, order = active.sort_order,
                  fallback = active.fallback] {
    auto [spent, returned] = channel<std::vector<PaneEntry>>();
    listing_worker(sender, folder, show_hidden, column, order, std::move(spent), fallback);
    // Ends when the rows the install let go arrive (freed here) or when the reply is dropped.
    returned.recv();
  });
  step.started = true;
  step.repaint_after = REPLY_CHECK;
  return step;
}

}  // namespace bl
