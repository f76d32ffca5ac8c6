// Owns: the windows of the tools: they draw from the tool's state and fill a request record.
// Does not: carry out a request (the application does) or hold any state of its own.
//
// Drawing functions run inside an ImGui frame; this header itself does not include imgui.h.
#pragma once
#include "chrome/chrome.h"
#include "tools/tools.h"

namespace bl {

// The batch rename dialog's body. Any control that changes recomputes the plan; Apply plans once
// more against the disk as it is now and asks for the renaming only when nothing is in conflict.
void batch_rename_window(DialogOutcome& out, BatchRenameForm& form);

// The search window ("###Rechercher", 580 x 480 points at first) and its body. A double click on
// a name-only hit asks to reveal it; on a content hit, to open it at its line, while
// `can_open_at_line` (the editor exists), else nothing.
void search_window(SearchState& state, SearchRequests& out, bool can_open_at_line);

}  // namespace bl
