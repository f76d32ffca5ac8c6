#include "app/remote_tasks.h"

#include <unistd.h>

#include <algorithm>

#include "app/app.h"
#include "app/editor_actions.h"
#include "core/host.h"
#include "core/paths.h"
#include "core/unicode.h"

namespace bl {

namespace {

constexpr Text CANNOT_CONNECT{"Cannot connect", "Connexion impossible"};
constexpr Text CANNOT_DOWNLOAD{"Cannot download", "Telechargement impossible"};
constexpr Text CANNOT_OPEN{"Cannot open", "Ouverture impossible"};
constexpr Text DOWNLOADING{"Downloading {}\u2026", "Telechargement de {}\u2026"};
constexpr Text WAITING{"Waiting for {}\u2026", "En attente de {}\u2026"};


void report(App& app, Text title, std::string text) { show_message_dialog(app, tr(title), std::move(text)); }

// Every tab of both panes that lists `folder` over the connection `fs`.
template <class Visit>
void tabs_showing(App& app, const RemoteFs* fs, const std::string& folder, Visit visit) {
  for (Pane& p : app.panes)
    for (TabState& tab : p.tabs)
      if (tab.remote && tab.remote->fs.get() == fs && same_path(tab.path, folder)) visit(tab);
}

// The failure of a task as the message box shows it, under the follow-up's own title.
void report_failure(App& app, Text title, RemoteTaskResult& result) {
  if (result.end == RemoteTaskEnd::NotConnected) return report(app, CANNOT_CONNECT, std::move(result.error));
  report(app, title, result.end == RemoteTaskEnd::Cancelled ? tr("Canceled", "Annule") : std::move(result.error));
}

struct Finish {
  App& app;
  const RemoteFs* fs;
  RemoteTaskResult& result;
  const std::string& local_copy;

  void operator()(const ShowListing& show) const {
    tabs_showing(app, fs, show.folder, [&](TabState& tab) {
      Result<std::vector<RemoteEntry>> listed = result.entries;
      if (result.end != RemoteTaskEnd::Done) listed = fail(result.error);
      apply_remote_listing(tab, std::move(listed), ListingInstall::KeepIfUnchanged);
      if (show.focus) focus_entry(tab, *show.focus);
    });
  }
  void operator()(const AfterChange& change) const {
    if (result.end != RemoteTaskEnd::Done) return report_failure(app, change.failure_title, result);
    TabState* shown = nullptr;
    tabs_showing(app, fs, change.folder, [&](TabState& tab) { shown = shown ? shown : &tab; });
    if (shown) start_remote_listing(app, *shown, change.focus);
  }
  void operator()(const OpenFetched& open) const {
    if (result.end != RemoteTaskEnd::Done) return report_failure(app, CANNOT_DOWNLOAD, result);
    if (Status launched = open.launch(local_copy); !launched) report(app, CANNOT_OPEN, launched.error());
  }
  void operator()(const EditFetched& edit) const {
    if (result.end != RemoteTaskEnd::Done) return report_failure(app, CANNOT_DOWNLOAD, result);
    open_editor(app, edit.origin, local_copy, edit.title, edit.subtitle, std::nullopt);
  }
};

}  // namespace

void start_app_remote_task(App& app, const RemoteLocation& location, SharedRemoteOpener open,
                           RemoteTaskRequest request, RemoteFollowUp then) {
  std::string local_copy;
  if (const auto* fetch = std::get_if<FetchRemoteFile>(&request)) local_copy = fetch->local_path;
  if (std::holds_alternative<AfterChange>(then)) set_status_message(app, tr_filled(WAITING, remote_label(location.params)));
  FrameHost* host = app.host;
  RemoteTask task = start_remote_task(std::move(open), std::move(request), [host] {
    if (host) host->repaint_now();
  });
  app.remote_tasks.push_back({std::move(task), location.fs, std::move(then), std::move(local_copy)});
}

SharedRemoteOpener app_remote_opener(const App& app, const RemoteParams& params) {
  return [open = silent_opener(params, app.remote_options)]() -> Result<std::shared_ptr<RemoteFs>> {
    Result<std::unique_ptr<RemoteFs>> fs = open();
    if (!fs) return fail(std::move(fs.error()));
    return std::shared_ptr<RemoteFs>(std::move(*fs));
  };
}

void start_remote_listing(App& app, TabState& tab, std::optional<std::string> focus) {
  if (!tab.remote) return;
  tab.loading = true;
  // A listing already on its way may have been asked before the change this one is for: it is
  // dropped, so that its older rows can never arrive last.
  std::erase_if(app.remote_tasks, [&](const PendingRemoteTask& pending) {
    const auto* show = std::get_if<ShowListing>(&pending.then);
    if (!show || pending.tab.lock() != tab.remote->fs || !same_path(show->folder, tab.path)) return false;
    if (!focus) focus = show->focus;
    return true;
  });
  const RemoteLocation& location = *tab.remote;
  start_app_remote_task(app, location, app_remote_opener(app, location.params),
                        ListRemoteFolder{remote_join(location, tab.path)}, ShowListing{tab.path, std::move(focus)});
}

void refresh_shown_tab(App& app, TabState& tab) {
  if (tab.remote) return start_remote_listing(app, tab);
  relist_tab(tab, app.config.show_hidden);
  if (tab.stale) schedule_repaint(app);  // the frame's background listing takes it
}

void start_remote_fetch(App& app, const RemoteLocation& location, const std::string& path,
                        const RemoteConnector& connect, Result<PrivateFile> copy, RemoteFollowUp then) {
  if (!copy) return report(app, CANNOT_DOWNLOAD, copy.error());
  // Closed here: the download replaces the empty file whole.
  if (Status closed = copy->close(); !closed) {
    ::unlink(copy->path().c_str());
    return report(app, CANNOT_DOWNLOAD, closed.error());
  }
  set_status_message(app, tr_filled(DOWNLOADING, display_text(file_name(path))));
  start_app_remote_task(app, location, [connect, params = location.params] { return connect(params); },
                        FetchRemoteFile{remote_join(location, path), copy->path()}, std::move(then));
}

void remote_tasks_step(App& app) {
  struct Finished {
    PendingRemoteTask task;
    std::shared_ptr<RemoteFs> fs;
    RemoteTaskResult result;
  };
  // Taken out first: carrying out a result may start or drop other tasks.
  std::vector<Finished> finished;
  std::vector<PendingRemoteTask> running;
  for (PendingRemoteTask& pending : app.remote_tasks) {
    std::shared_ptr<RemoteFs> fs = pending.tab.lock();
    if (!fs) continue;  // dropped: cancelled
    std::optional<RemoteTaskResult> result = poll_remote_task(pending.task);
    if (result) finished.push_back({std::move(pending), std::move(fs), std::move(*result)});
    else running.push_back(std::move(pending));
  }
  app.remote_tasks = std::move(running);
  for (Finished& done : finished)
    std::visit(Finish{app, done.fs.get(), done.result, done.task.local_copy}, done.task.then);
}

}  // namespace bl
