/*
 * Runs the queue, progress and journal panels in two steps: the panel draws and fills a fresh
 * request record, then the matching apply function carries that record out on the App. Changes
 * asked for during drawing are thus made here only after the panel call has returned.
 */
#include "app/queue_requests.h"

#include "app/undo.h"
#include "ops/ui/ops_ui.h"

namespace bl {

void apply_queue_requests(App& app, const QueueRequests& requests) {
  apply_requests_to_queue(app.ops.queue, requests, app.context.clock.now());
  if (requests.close) app.panels.show_queue = false;
}

void apply_journal_requests(App& app, const JournalRequests& requests) {
  if (requests.undo) undo_journal_entry(app, *requests.undo);
  if (requests.close) app.panels.show_journal = false;
}

void queue_panel_contents(App& app) {
  // The colours follow the style in use, so a theme switch earlier in the frame shows here.
  const ThemeColors colors = current_colors();
  const AppTime now = app.context.clock.now();
  QueueRequests requests;
  if (app.panels.show_queue) ops_queue_panel(app.ops.queue, colors, queue_counts(app.ops.queue), requests, now);
  else op_progress_panel(app.ops.queue, colors, requests, now);
  apply_queue_requests(app, requests);
}

bool journal_panel_shown(App& app) {
  // Clearing the flag, not just answering false, means a later journal entry does not bring the
  // panel back by itself.
  if (app.ops.journal.empty()) app.panels.show_journal = false;
  return app.panels.show_journal;
}

void journal_panel_contents(App& app) {
  JournalRequests requests;
  journal_panel(current_colors(), app.ops.journal, newest_not_undone(app.ops.journal), requests, app.context.clock.now());
  apply_journal_requests(app, requests);
}

}  // namespace bl
