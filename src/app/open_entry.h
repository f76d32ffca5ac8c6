// Owns: opening a pane row: entering folders, browsing archives, handing files to their default
// program, through a private temporary copy for remote files and archive entries.
// Does not: read archives or speak to servers (the services of the App's context do).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/entry_copies.h"
#include "archive/archive.h"
#include "core/result.h"
#include "platform/launch.h"
#include "platform/temp_copies.h"
#include "remote/jobs/jobs.h"
#include "remote/remote.h"

namespace bl {

// The private folder (below the per-user temporary root) that opened copies go in.
inline constexpr std::string_view OPENED_COPIES = "brisklane_open";

// A local file, a private copy of an archive entry, or of a server file fetched on a worker,
// handed to its default program (the locations' actions call them).
// `path` handed to `launch`; a failure goes to the message box. True when it started.
// The opener's later failure goes there too. `unused` runs on either failure (a private copy
// nobody will open goes).
bool launch_or_report(App& app, const Launcher& launch, const std::string& path,
                      std::function<void()> unused = {});
void launch_file(App& app, const std::string& path);
// `record`: the archive record the row at `path` carries (archive_row_record).
void open_archive_entry(App& app, const ArchiveView& archive, const std::string& path,
                        std::optional<std::size_t> record = {});
void open_remote_file(App& app, const RemoteLocation& location, const std::string& path);

// A folder row (".." too) is entered; a local zip or 7z file is browsed; any other file is
// handed to its default program, from a temporary copy when it lives in an archive or on a
// server. Failures go to the message box.
void open_entry(App& app, Side side, const std::string& path, bool is_dir);
// Enter: open_entry on the cursor row of the side's active tab.
void open_cursor_entry(App& app, Side side);
// Right: the cursor row's folder is entered and an archive browsed; other files stay closed.
void enter_entry(App& app, Side side);

}  // namespace bl
