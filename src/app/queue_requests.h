// Owns: the frame step's side of the queue, progress and journal panels: which of them draws,
// and carrying out what they ask for on the App; does not: place or fill their windows (the
// frame step opens the window of the layout's area and calls the contents function inside).
#pragma once
#include "app/app.h"
#include "ops/panels.h"

namespace bl {

// A queue or progress panel's record: the queue's part, then `close` shows the progress panel
// from the next frame.
void apply_queue_requests(App& app, const QueueRequests& requests);
// The journal panel's record: the undo of the asked entry, then `close` hides the panel.
void apply_journal_requests(App& app, const JournalRequests& requests);

// The queue area's contents: the queue panel while show_queue is set, else the progress panel,
// each followed by its requests. The area exists only while the queue is not empty.
void queue_panel_contents(App& app);

// Whether the journal area shows this frame: show_journal is set and the journal has entries;
// an empty journal clears show_journal. Call it before laying the frame out.
bool journal_panel_shown(App& app);
// The journal area's contents, followed by its requests.
void journal_panel_contents(App& app);

}  // namespace bl
