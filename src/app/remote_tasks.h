// Owns: the application's one-shot remote tasks (a remote tab's folder re-listed, a new folder or
// a rename done on the server, a server file fetched to a private copy to be opened or edited,
// an edited copy sent back): starting each on a worker, looking at them every frame, cancelling
// a fetch, and carrying out their results, so that the window never waits for a server.
// Does not: speak to a server (remote/jobs runs the request on the task's own connection).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/result.h"
#include "chrome/bars.h"
#include "core/text.h"
#include "platform/launch.h"
#include "editor/editor.h"
#include "pane/pane.h"
#include "platform/temp_copies.h"
#include "remote/jobs/jobs.h"

namespace bl {

struct App;

// What is done with a task's result.
struct ShowListing {
  std::string folder;                // installed in every tab of the connection showing it
  std::optional<std::string> focus;  // the row the cursor goes to (a made or renamed item)
};
struct AfterChange {
  Text failure_title;
  std::string folder;  // re-listed once the server has done it
  std::string focus;
};
struct OpenFetched {
  Launcher launch;
};
struct EditFetched {
  EditOrigin origin;
  std::string title;
  std::string subtitle;
};
struct SentBack {
  std::uint64_t editor = 0;  // the text_id of the editor that saved
  RemoteOrigin origin;
  bool again = false;  // saved once more meanwhile: sent again once this one has ended
};
using RemoteFollowUp = std::variant<ShowListing, AfterChange, OpenFetched, EditFetched, SentBack>;

struct PendingRemoteTask {
  RemoteTask task;
  // The connection of the tab it came from: once the last tab holding it is gone, the task is
  // dropped. None for a send-back, which runs to its end whatever tab closes.
  std::optional<std::weak_ptr<RemoteFs>> tab;
  RemoteFollowUp then;
  std::string local_copy;  // a fetch's private copy, the copy a send-back sends
  std::string shown;       // a file transfer's text in the bottom bar while it runs
  bool cancel_asked = false;
};

// The newest file transfer running, for the bottom bar; a fetch can be cancelled.
std::optional<BarTransfer> shown_transfer(const App& app);
// The bottom bar's Cancel: the shown transfer, when a fetch, stops at its next check; its end is
// reported as any other and its copy removed.
void cancel_remote_fetch(App& app);

// Starts `request` over a connection of its own (from `open`) for the tab holding `location`.
void start_app_remote_task(App& app, const RemoteLocation& location, SharedRemoteOpener open,
                           RemoteTaskRequest request, RemoteFollowUp then);
// The silent road with the application's connection options, for `params`.
SharedRemoteOpener app_remote_opener(const App& app, const RemoteParams& params);

// A remote tab's folder listed on a worker over `location` (the tab's own), the tab showing
// "Loading..." meanwhile; one listing per connection and folder at a time (a later focus
// replaces an earlier one).
void start_remote_listing(App& app, const RemoteLocation& location, TabState& tab,
                          std::optional<std::string> focus = std::nullopt);

// The server file behind `path` fetched over a connection from `open` into `copy` (a new
// private file, or why it could not be made), then opened or edited as `then` says; the status
// line says it is on its way. A failure goes to the message box and removes the copy.
void start_remote_fetch(App& app, const RemoteLocation& location, const std::string& path, SharedRemoteOpener open,
                        Result<PrivateFile> copy, RemoteFollowUp then);
// A later edit asked for: a server file still on its way to the editor is dropped (its copy
// removed), so that it can never replace what that edit opens.
void drop_edit_fetches(App& app);
// The editor's saved copy `path` sent back to its server file on a worker (the status line says
// so); a save while one is on its way sends the copy again once it has ended.
void start_send_back(App& app, std::uint64_t editor, const std::string& path, RemoteOrigin origin);

// The frame logic's look at every task: the finished ones are carried out, the ones whose tab
// is gone dropped (which cancels them).
void remote_tasks_step(App& app);

}  // namespace bl
