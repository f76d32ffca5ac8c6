// Owns: what the application does on remote tabs: uploads, downloads and remote deletions
// through the queue, and the remote forms of new folder and rename.
// Does not: draw (remote/connect/ui does) or speak to a server itself (the backends do).
#pragma once
#include <string>
#include <vector>

#include "app/app.h"
#include "remote/jobs/jobs.h"

namespace bl {

// Each takes the remote tab with its location, which the remote location's actions pass.
// F5 from a local tab to a remote one, and from a remote tab to a local one.
void enqueue_upload(App& app, const RemoteLocation& location, const TabState& destination,
                    std::vector<std::string> sources);
void enqueue_download(App& app, const RemoteLocation& location, const TabState& source,
                      const std::vector<std::string>& targets, const std::string& destination);
// The server paths of a remote deletion, each a folder when the tab lists it as one; the
// refusal of the first path outside the tab's root.
Result<std::vector<RemoteDeleteItem>> remote_delete_items(const RemoteLocation& location, const TabState& tab,
                                                          const std::vector<std::string>& paths);
// The confirmed deletion on a remote tab: every path within the tab's root, permanently.
void enqueue_remote_delete(App& app, const RemoteLocation& location, const TabState& tab,
                           const std::vector<std::string>& paths);
// New folder and rename on a remote tab: the name is checked here (the failure returned), the
// server asked on a worker over a connection of its own; its failure goes to the message box
// under `failure_title`, its success re-lists the folder with the cursor on the item.
Status remote_new_folder(App& app, const RemoteLocation& location, TabState& tab, const std::string& name,
                         Text failure_title);
Status remote_rename(App& app, const RemoteLocation& location, TabState& tab, const std::string& path,
                     const std::string& name, Text failure_title);

}  // namespace bl
