#include "app/app.h"

// Undoing renames, created items, moves and Recycle Bin deletions comes with the pane actions,
// which replace this body; until then an undo request changes nothing.
void undo_journal_entry(App&, std::uint64_t) {}
