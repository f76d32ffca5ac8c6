// The sessions bar's requests on the session slots of the configuration.
#include "app/session_bar_requests.h"

#include "app/context_actions.h"
#include "app/sessions.h"

namespace bl {

namespace {

// Null stands both for an index past the end of the list and for a free slot inside it. The
// pointer goes into the configuration itself, so it holds only until that slot is reset or the
// list resized.
const TabSession* used_slot(const AppConfig& config, std::size_t slot) {
  return slot < config.sessions.size() && config.sessions[slot] ? &*config.sessions[slot] : nullptr;
}

// "Save layout": the active session keeps its name; a slot freed meanwhile gets the default one.
void save_active_session(App& app) {
  const auto slot = active_session_slot(app.config);
  if (!slot) return;
  const Status saved = save_layout(app, *slot, session_name_or_default(app.config, *slot));
  tell_session_save(app, saved, {"Layout saved.", "Disposition enregistree."});
}

void remove_session(App& app, std::size_t slot) {
  if (slot < app.config.sessions.size()) {
    app.config.sessions[slot].reset();
    // An active index left on the emptied slot would make the next "Save layout" store a session
    // there again. Removing any other slot leaves the active one as it is.
    if (app.config.active_session == slot) app.config.active_session.reset();
  }
  (void)save_sessions(app);
}

}  // namespace

void sessions_bar_panel(App& app) {
  SessionBarRequests requests;
  // The bar only fills `requests`; the slots it draws from are changed once this call has
  // returned.
  sessions_bar(app.config.sessions, active_session_slot(app.config), current_colors(), requests);
  apply_session_bar_requests(app, requests);
}

void apply_session_bar_requests(App& app, const SessionBarRequests& requests) {
  if (requests.open) load_session(app, *requests.open);
  if (requests.create) start_new_session(app);
  if (requests.save) save_active_session(app);
  if (requests.rename) {
    const TabSession* session = used_slot(app.config, *requests.rename);
    app.dialog = Dialog{Dialog::SessionName{session ? session->name : std::string(), *requests.rename, false}};
  }
  if (requests.remove) remove_session(app, *requests.remove);
}

}  // namespace bl
