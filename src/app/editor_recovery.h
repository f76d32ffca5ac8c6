// Owns: the recovery copy of the editor's unsaved text when the run ends with no one to ask (a
// logout, a kill by the session), and the one notice at the next start saying where it is.
// Does not: save the document itself (the editor does).
#pragma once
#include <optional>
#include <string>

#include "app/app.h"

namespace bl {

// Where the copies go: in the program's state folder.
std::string recovery_folder(const std::string& state_folder);

// Writes the text the editor holds unsaved (UTF-8, as edited) to a new file of the recovery
// folder and notes it for the next start: the copy's path, none when nothing is unsaved.
Result<std::optional<std::string>> keep_unsaved_editor_text(const App& app);

// At start: a message box naming the copies kept since the last start; the note goes with it,
// so that it is said once.
void tell_kept_editor_text(App& app);

}  // namespace bl
