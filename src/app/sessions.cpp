/*
 * Turns the two panes into a storable session and back, and keeps the configuration's slots in
 * step with the saved file. Storing takes a snapshot of each pane, fills a slot, writes the
 * configuration and then takes the slots back as the file holds them, so any successful save may
 * change slots in memory. Loading rebuilds both panes from a slot and saves as well. Slot indexes
 * count from 0, while the default names and the messages count from 1.
 */
#include "app/sessions.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "app/app.h"
#include "core/text.h"
#include "pane/location.h"

namespace bl {

PaneSnapshot snapshot_pane(const Pane& pane, const std::string& home) {
  PaneSnapshot snapshot;
  for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
    const TabState& tab = pane.tabs[i];
    // Only local folders are kept, and only those the file can hold.
    if (!caps_of(tab).kept_in_sessions || !storable_text(tab.path)) continue;
    // Skipped tabs shift the index: with three tabs where the second is not kept and the third is
    // active, index 2 is stored as 1. When the active tab is itself skipped, the snapshot's
    // initial index stays.
    if (i == pane.active) snapshot.active = snapshot.tabs.size();
    snapshot.tabs.push_back(TabSnapshot{tab.path, tab.sort_column, tab.sort_order, tab.pinned});
  }
  if (snapshot.tabs.empty()) snapshot.tabs.push_back(TabSnapshot{home});
  return snapshot;
}

Pane restore_pane(const PaneSnapshot& snapshot, const std::string& home) {
  Pane pane;
  for (const TabSnapshot& stored : snapshot.tabs) {
    // Whether the folder is still there is asked by the worker that lists it: one gone since
    // shows the home folder.
    TabState tab = new_tab_state(stored.path);
    tab.fallback = home;
    tab.sort_column = stored.sort_column;
    tab.sort_order = stored.sort_order;
    tab.pinned = stored.pinned;
    pane.tabs.push_back(std::move(tab));
  }
  if (pane.tabs.empty()) pane.tabs.push_back(new_tab_state(home));
  // The line above guarantees one tab, without which size() - 1 would wrap around. A stored index
  // of 7 with three tabs gives 2.
  pane.active = std::min<std::uint64_t>(snapshot.active, pane.tabs.size() - 1);
  return pane;
}

std::optional<std::size_t> active_session_slot(const AppConfig& config) {
  if (!config.active_session || *config.active_session >= SESSION_SLOTS) return std::nullopt;
  return static_cast<std::size_t>(*config.active_session);
}

namespace {

std::string local_time_text(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The format gives 16 characters with a four-digit year, plus the terminator, so 32 leaves room.
  char text[32];
  std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", &local);
  return text;
}

const Text SESSION_NOT_SAVED{"Session not saved: {}.", "Session non enregistree : {}."};
const Text SLOT_TAKEN{"Session not saved: another window saved \"{}\" in slot {} meanwhile; it is shown now.",
                      "Session non enregistree : une autre fenetre a enregistre « {} » dans l'emplacement {} "
                      "entre-temps ; elle est affichee maintenant."};

// The slots another window took meanwhile, once the configuration is saved and the slots are
// taken as the file holds them; why nothing was written otherwise.
Result<std::vector<std::size_t>> save_taking_slots(App& app) {
  auto saved = save_config(app.config, app.context.store);
  // Returns before the slots are replaced, so a failed write keeps this run's sessions in memory
  // for a later save.
  if (!saved) return fail(tr_filled(SESSION_NOT_SAVED, saved.error()));
  take_saved_sessions(app.config, app.context.store, std::move(saved->sessions));
  return std::move(saved->taken);
}

// Call it only after the slots were taken from the file: the name is read from the slot, which
// must by then hold the other window's session. Slot 0 is shown as 1.
std::string slot_taken_text(const App& app, std::size_t slot) {
  return fmt::format(fmt::runtime(tr(SLOT_TAKEN)), session_name_or_default(app.config, slot), slot + 1);
}

}  // namespace

Status save_sessions(App& app) {
  const auto taken = save_taking_slots(app);
  if (!taken) return fail(taken.error());
  // Several slots may have been taken in one save; the message names the first.
  if (!taken->empty()) return fail(slot_taken_text(app, taken->front()));
  return {};
}

void tell_session_save(App& app, const Status& saved, Text done) {
  set_status_message(app, saved ? std::string(tr(done)) : saved.error());
}

Status save_layout(App& app, std::size_t slot, std::string name) {
  // The list holds nine slots at most; an index beyond them stores nothing.
  if (slot >= SESSION_SLOTS) return {};
  // Grows to the full count at once, so storing into slot 4 of an empty list leaves free slots on
  // both sides of it.
  if (app.config.sessions.size() <= slot) app.config.sessions.resize(SESSION_SLOTS);
  const std::string home = home_folder(app.context.store.folders);
  app.config.sessions[slot] = TabSession{
      std::move(name),
      snapshot_pane(pane(app, Side::Left), home),
      snapshot_pane(pane(app, Side::Right), home),
      app.active_side,
      app.config.view_mode,
      local_time_text(app.context.clock.wall()),
  };
  // Set before the save so that the file records the new active slot; the previous value is kept
  // for the refusal below.
  const auto was_active = std::exchange(app.config.active_session, slot);
  const auto taken = save_taking_slots(app);
  if (!taken) return fail(taken.error());
  // Only the loss of this very slot counts as a failure; another slot taken in the same save is
  // not reported here.
  if (std::ranges::find(*taken, slot) == taken->end()) return {};
  app.config.active_session = was_active;  // another window's session is not this one's to go on with
  return fail(slot_taken_text(app, slot));
}

void load_session(App& app, std::size_t slot) {
  if (slot >= app.config.sessions.size() || !app.config.sessions[slot]) return;
  // A copy, because the save below may replace the slots while the name is still needed for the
  // message.
  const TabSession session = *app.config.sessions[slot];
  const std::string home = home_folder(app.context.store.folders);
  pane(app, Side::Left) = restore_pane(session.left, home);
  pane(app, Side::Right) = restore_pane(session.right, home);
  app.active_side = session.active_side;
  app.config.view_mode = session.view_mode;
  app.config.active_session = slot;
  (void)save_sessions(app);  // settings saves stay silent
  set_status_message(app, fmt::format(fmt::runtime(tr("Session \"{}\" restored.", "Session « {} » restauree.")),
                                      session.name));
}

std::string default_session_name(std::size_t slot) { return fmt::format("Session {}", slot + 1); }

std::string session_name_or_default(const AppConfig& config, std::size_t slot) {
  return slot < config.sessions.size() && config.sessions[slot] ? config.sessions[slot]->name
                                                                 : default_session_name(slot);
}

std::optional<std::size_t> new_session_slot(const AppConfig& config) {
  const std::size_t slots = std::min(config.sessions.size(), SESSION_SLOTS);
  for (std::size_t i = 0; i < slots; ++i)
    if (!config.sessions[i]) return i;
  // A list shorter than the limit has its next free slot just past its end: three used slots give
  // index 3, and save_layout then grows the list.
  if (config.sessions.size() < SESSION_SLOTS) return config.sessions.size();
  return std::nullopt;
}

void start_new_session(App& app) {
  const auto slot = new_session_slot(app.config);
  if (!slot) {
    set_status_message(app, tr("9 sessions maximum: delete one before creating a new one.",
                               "9 sessions au maximum : supprimez-en une avant d'en creer une nouvelle."));
    return;
  }
  // Nothing is stored yet: the dialog carries the slot and the proposed name.
  app.dialog = Dialog{Dialog::SessionName{default_session_name(*slot), *slot, true}};
}

}  // namespace bl
