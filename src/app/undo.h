// Owns: undoing journal entries: checking on the disk's worker what an undo would change, then
// renaming, removing, restoring or moving back, and telling the user.
// Does not: keep the journal (ops/ does) or draw its panel (ops/ui does).
#pragma once
#include <cstdint>
#include <span>

#include "app/app.h"

namespace bl {

// Ctrl+Z: undoes the newest entry not yet undone, else says there is nothing to undo.
void undo_last(App& app);
// Undoes one journal entry; built with the pane actions.
void undo_journal_entry(App& app, std::uint64_t id);
// After a poll: "Move undone." for a move back that has finished without errors.
void settle_undos(App& app, std::span<const SettledUndo> settled);

}  // namespace bl
