// Owns: the application's archive actions: browsing a zip or 7z file in a tab, enqueuing
// extractions (copy out of an archive tab, "Extract here", "Extract to...") and ZIP creation.
// Does not: read or write archives (src/archive does), or draw anything.
#pragma once
#include "app/app.h"

#include <string>
#include <vector>

namespace bl {

// Opens `path` in the side's active tab when it is a zip or 7z file of a local tab; false
// (nothing changed) otherwise. Its directory is read on a worker while the tab shows its
// loading state; once read, each tab still waiting shows its root, or is back as it was with
// the message box saying why the archive could not be read.
bool browse_archive(App& app, Side side, const std::string& path);

// F5 from an archive tab: the target rows into the local folder `destination`.
void enqueue_extract_selected(App& app, const ArchiveView& archive, const TabState& source,
                              const std::vector<std::string>& targets, const std::string& destination);

// The whole archive into `destination`.
void enqueue_extract_archive(App& app, const std::string& archive, const std::string& destination);
// The whole archive into a new numbered folder beside it; nothing for a path without a parent.
void extract_here(App& app, const std::string& archive);
// "Extract to...": the chooser on the archive's folder.
void choose_extract_destination(App& app, const std::string& archive);

// "Compress selection to ZIP": the chooser proposes the archive beside the active tab's
// targets; an archive or remote tab is refused with a status message.
void compress_selection(App& app);
void enqueue_compress(App& app, const std::vector<std::string>& targets, const std::string& archive);

}  // namespace bl
