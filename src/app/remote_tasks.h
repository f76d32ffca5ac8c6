// Owns: the application's one-shot remote tasks (a remote tab's folder re-listed, a new folder or
// a rename done on the server, a server file fetched to a private copy to be opened or edited,
// an edited copy sent back): starting each as one-shot disk work, dropped (which cancels it)
// once the last tab holding its connection is gone, and carrying out their results, so that the
// window never waits for a server.
// Does not: speak to a server (remote/jobs runs the request on the task's own connection) or
// run the workers (app/disk_tasks does).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/text.h"
#include "platform/launch.h"
#include "editor/edit_origin.h"
#include "pane/pane.h"
#include "platform/temp_copies.h"
#include "remote/jobs/jobs.h"

namespace bl {

struct App;

// What a new folder or a rename on the server is followed by.
struct AfterChange {
  Text failure_title;
  std::string folder;  // re-listed once the server has done it
  std::string focus;
};
// What a fetched copy is for.
struct OpenFetched {
  Launcher launch;
};
struct EditFetched {
  EditOrigin origin;
  std::string title;
  std::string subtitle;
};
// A send-back on its way.
struct SentBack {
  std::uint64_t editor = 0;  // the text_id of the editor that saved
  RemoteOrigin origin;
  bool again = false;  // saved once more meanwhile: sent again once this one has ended
};

// Starts `request` (a new folder or a rename) over a connection of its own (from `open`) for the
// tab holding `location`; the status line says it waits for the server.
void start_app_remote_task(App& app, const RemoteLocation& location, SharedRemoteOpener open,
                           RemoteTaskRequest request, AfterChange then);
// The silent road with the application's connection options, for `params`.
SharedRemoteOpener app_remote_opener(const App& app, const RemoteParams& params);

// A remote tab's folder listed on a worker over `location` (the tab's own), the tab showing
// "Loading..." meanwhile; one listing per connection and folder at a time (a later focus
// replaces an earlier one).
void start_remote_listing(App& app, const RemoteLocation& location, TabState& tab,
                          std::optional<std::string> focus = std::nullopt);

// The server file behind `path` fetched over a connection from `open` into `copy` (a new
// private file, or why it could not be made), then opened or edited as `then` says; the status
// line and the bottom bar say it is on its way, the bar with a Cancel. A failure goes to the
// message box and removes the copy.
void start_remote_fetch(App& app, const RemoteLocation& location, const std::string& path, SharedRemoteOpener open,
                        Result<PrivateFile> copy, OpenFetched then);
void start_remote_fetch(App& app, const RemoteLocation& location, const std::string& path, SharedRemoteOpener open,
                        Result<PrivateFile> copy, EditFetched then);
// A later edit asked for: a server file still on its way to the editor is dropped (its copy
// removed), so that it can never replace what that edit opens.
void drop_edit_fetches(App& app);
// The editor's saved copy `path` sent back to its server file on a worker (the status line says
// so); a save while one is on its way sends the copy again once it has ended.
void start_send_back(App& app, std::uint64_t editor, const std::string& path, RemoteOrigin origin);

}  // namespace bl
