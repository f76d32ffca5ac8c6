// Owns: the panes' snapshots and the session slots of the configuration: storing the layout in
// one, loading one, their names.
// Does not: draw the sessions bar (src/chrome) or carry out its requests (session_bar_requests).
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "app/app.h"

namespace bl {

// The pane's local tabs; one tab on `home` when it has none.
PaneSnapshot snapshot_pane(const Pane& pane, const std::string& home);
// Tabs on the stored folders (`home` for a folder gone); the active index kept within the tabs.
Pane restore_pane(const PaneSnapshot& snapshot, const std::string& home);

// The active session's slot; an index of 9 or more counts as none.
std::optional<std::size_t> active_session_slot(const AppConfig& config);
// Stores the layout in `slot` (below 9), makes it active and saves; no message. Fails, with the
// text to show, when the session did not reach the file: the disk's reason, or the slot taken
// by another window meanwhile (its session is then the one shown).
Status save_layout(App& app, std::size_t slot, std::string name);
// Saves the configuration and takes the session slots as the file now holds them, with the
// sessions other windows saved; the text to show when this run's sessions did not all reach it.
Status save_sessions(App& app);
// The status line after a session save: `done`, or why it failed.
void tell_session_save(App& app, const Status& saved, Text done);
// Replaces both panes by the session in `slot`; a free or missing slot does nothing.
void load_session(App& app, std::size_t slot);
// "Session {slot + 1}": the name of a session given none.
std::string default_session_name(std::size_t slot);
// The name of the session in `slot`, or the default name when the slot is free or missing.
std::string session_name_or_default(const AppConfig& config, std::size_t slot);
// The slot a new session goes into: the first free one of nine; none when all are used.
std::optional<std::size_t> new_session_slot(const AppConfig& config);
// The session bar's "new session": the name dialog for the chosen slot, or the refusal.
void start_new_session(App& app);

}  // namespace bl
