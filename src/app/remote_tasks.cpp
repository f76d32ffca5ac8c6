#include "app/remote_tasks.h"

#include <algorithm>

#include "app/app.h"
#include "app/editor_actions.h"
#include "app/open_entry.h"
#include "app/location_actions.h"
#include "core/host.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "platform/local_fs.h"

namespace bl {

namespace {

constexpr Text CANNOT_CONNECT{"Cannot connect", "Connexion impossible"};
constexpr Text CANNOT_DOWNLOAD{"Cannot download", "Telechargement impossible"};
constexpr Text DOWNLOADING{"Downloading {}\u2026", "Telechargement de {}\u2026"};
constexpr Text WAITING{"Waiting for {}\u2026", "En attente de {}\u2026"};
constexpr Text SENDING{"Sending {} back\u2026", "Renvoi de {}\u2026"};

// The same server, user and password: one connection can serve both.
bool same_server(const RemoteParams& a, const RemoteParams& b) {
  return a.protocol == b.protocol && a.host == b.host && a.port == b.port && a.username == b.username &&
         a.password == b.password && a.insecure_http == b.insecure_http;
}


void report(App& app, Text title, std::string text) { show_message_dialog(app, tr(title), std::move(text)); }

// Every tab of both panes that lists `folder` over the connection `fs`, with its location.
template <class Visit>
void tabs_showing(App& app, const RemoteFs* fs, const std::string& folder, Visit visit) {
  for (Pane& p : app.panes)
    for (TabState& tab : p.tabs)
      if (const RemoteLocation* remote = remote_of(tab); remote && remote->fs.get() == fs && same_path(tab.path, folder))
        visit(tab, *remote);
}

bool is_shown(App& app, const RemoteFs* fs, const std::string& folder) {
  bool shown = false;
  tabs_showing(app, fs, folder, [&](TabState&, const RemoteLocation&) { shown = true; });
  return shown;
}

// A task's end as a status: the connection's or the request's error text, or "Canceled".
Status task_status(RemoteTaskResult& result) {
  if (result.end == RemoteTaskEnd::Done) return {};
  return fail(result.end == RemoteTaskEnd::Cancelled ? tr("Canceled", "Annule") : std::move(result.error));
}

// The failure of a task as the message box shows it, under the follow-up's own title.
void report_failure(App& app, Text title, RemoteTaskResult& result) {
  report(app, result.end == RemoteTaskEnd::NotConnected ? CANNOT_CONNECT : title, task_status(result).error());
}

bool is_fetch(const PendingRemoteTask& pending) {
  return std::holds_alternative<OpenFetched>(pending.then) || std::holds_alternative<EditFetched>(pending.then);
}

// A dropped fetch's copy goes from here too: its worker removes it only when it finds nobody
// waiting, and may have sent its result just before the drop. Whichever of the two comes last
// finds no file; with an edit copy's own folder gone, a transfer still running cannot put it back.
void remove_dropped_copy(const PendingRemoteTask& pending) {
  if (!is_fetch(pending)) return;
  (void)remove_file(pending.local_copy);
  if (std::holds_alternative<EditFetched>(pending.then)) (void)remove_empty_folder(parent_path(pending.local_copy));
}

// The task the bottom bar shows: the newest file transfer.
template <class Tasks>
auto* newest_transfer(Tasks& tasks) {
  decltype(&tasks.front()) newest = nullptr;
  for (auto& pending : tasks)
    if (!pending.shown.empty()) newest = &pending;
  return newest;
}

void start_task(App& app, std::optional<std::weak_ptr<RemoteFs>> tab, SharedRemoteOpener open,
                RemoteTaskRequest request, RemoteFollowUp then, std::string shown = {}) {
  std::string local_copy;
  if (const auto* fetch = std::get_if<FetchRemoteFile>(&request)) local_copy = fetch->local_path;
  if (const auto* send = std::get_if<SendRemoteFile>(&request)) local_copy = send->local_path;
  if (!shown.empty()) set_status_message(app, shown);
  FrameHost* host = app.context.host;
  RemoteTask task = start_remote_task(std::move(open), std::move(request), [host] {
    if (host) host->repaint_now();
  });
  app.remote_tasks.push_back({std::move(task), std::move(tab), std::move(then), std::move(local_copy), std::move(shown)});
}

struct Finish {
  App& app;
  const RemoteFs* fs;
  RemoteTaskResult& result;
  const std::string& local_copy;

  void operator()(const ShowListing& show) const {
    tabs_showing(app, fs, show.folder, [&](TabState& tab, const RemoteLocation& location) {
      Result<std::vector<RemoteEntry>> listed = result.entries;
      if (result.end != RemoteTaskEnd::Done) listed = fail(result.error);
      apply_remote_listing(tab, location, std::move(listed), ListingInstall::KeepIfUnchanged);
      if (show.focus) focus_entry(tab, *show.focus);
    });
  }
  void operator()(const AfterChange& change) const {
    if (result.end != RemoteTaskEnd::Done) return report_failure(app, change.failure_title, result);
    std::optional<std::pair<TabState*, const RemoteLocation*>> shown;
    tabs_showing(app, fs, change.folder, [&](TabState& tab, const RemoteLocation& location) {
      if (!shown) shown = std::pair(&tab, &location);
    });
    if (shown) start_remote_listing(app, *shown->second, *shown->first, change.focus);
  }
  void operator()(const OpenFetched& open) const {
    if (result.end != RemoteTaskEnd::Done) return report_failure(app, CANNOT_DOWNLOAD, result);
    launch_or_report(app, open.launch, local_copy);
  }
  void operator()(const EditFetched& edit) const {
    if (result.end != RemoteTaskEnd::Done) return report_failure(app, CANNOT_DOWNLOAD, result);
    open_editor(app, edit.origin, local_copy, edit.title, edit.subtitle, std::nullopt);
  }
  void operator()(const SentBack& back) const {
    // The copy changed since this one started: what the server holds now is already stale.
    if (back.again) return start_send_back(app, back.editor, local_copy, back.origin);
    finish_send_back(app, back, local_copy, task_status(result));
  }
};

}  // namespace

void start_app_remote_task(App& app, const RemoteLocation& location, SharedRemoteOpener open,
                           RemoteTaskRequest request, RemoteFollowUp then) {
  if (std::holds_alternative<AfterChange>(then)) set_status_message(app, tr_filled(WAITING, remote_label(location.params)));
  start_task(app, std::weak_ptr<RemoteFs>(location.fs), std::move(open), std::move(request), std::move(then));
}

SharedRemoteOpener app_remote_opener(const App& app, const RemoteParams& params) {
  // A tab connected to the same server lends its connection (servers may allow one per user);
  // once that tab is closed, the task opens its own.
  std::weak_ptr<RemoteFs> lent;
  for (const Pane& p : app.panes)
    for (const TabState& tab : p.tabs)
      if (const RemoteLocation* remote = remote_of(tab); remote && remote->fs && same_server(remote->params, params))
        lent = remote->fs;
  return [lent = std::move(lent), open = silent_opener(params, app.remote_options)]() -> Result<std::shared_ptr<RemoteFs>> {
    if (std::shared_ptr<RemoteFs> fs = lent.lock()) return fs;
    Result<std::unique_ptr<RemoteFs>> fs = open();
    if (!fs) return fail(std::move(fs.error()));
    return std::shared_ptr<RemoteFs>(std::move(*fs));
  };
}

void start_remote_listing(App& app, const RemoteLocation& location, TabState& tab, std::optional<std::string> focus) {
  tab.loading = true;
  // A listing already on its way may have been asked before the change this one is for: it is
  // dropped, so that its older rows can never arrive last.
  std::erase_if(app.remote_tasks, [&](const PendingRemoteTask& pending) {
    const auto* show = std::get_if<ShowListing>(&pending.then);
    if (!show || !pending.tab || pending.tab->lock() != location.fs || !same_path(show->folder, tab.path))
      return false;
    if (!focus) focus = show->focus;
    return true;
  });
  if (Status plain = check_remote_components(location, tab.path); !plain)
    return apply_remote_listing(tab, location, fail(plain.error()), ListingInstall::KeepIfUnchanged);
  start_app_remote_task(app, location, app_remote_opener(app, location.params),
                        ListRemoteFolder{remote_join(location, tab.path)}, ShowListing{tab.path, std::move(focus)});
}

void start_remote_fetch(App& app, const RemoteLocation& location, const std::string& path, SharedRemoteOpener open,
                        Result<PrivateFile> copy, RemoteFollowUp then) {
  if (!copy) return report(app, CANNOT_DOWNLOAD, copy.error());
  // Closed here: the download replaces the empty file whole.
  if (Status closed = copy->close(); !closed) {
    (void)remove_file(copy->path());
    return report(app, CANNOT_DOWNLOAD, closed.error());
  }
  start_task(app, std::weak_ptr<RemoteFs>(location.fs), std::move(open),
             FetchRemoteFile{remote_join(location, path), copy->path()}, std::move(then),
             tr_filled(DOWNLOADING, display_text(file_name(path))));
}

void drop_edit_fetches(App& app) {
  std::erase_if(app.remote_tasks, [](const PendingRemoteTask& pending) {
    if (!std::holds_alternative<EditFetched>(pending.then)) return false;
    remove_dropped_copy(pending);
    return true;
  });
}

void start_send_back(App& app, std::uint64_t editor, const std::string& path, RemoteOrigin origin) {
  for (PendingRemoteTask& pending : app.remote_tasks)
    if (auto* back = std::get_if<SentBack>(&pending.then); back && pending.local_copy == path) {
      back->again = true;
      back->editor = editor;
      return;
    }
  SharedRemoteOpener open = app_remote_opener(app, origin.params);
  std::string shown = tr_filled(SENDING, display_text(file_name(origin.remote_path)));
  SendRemoteFile request{path, origin.remote_path};
  start_task(app, std::nullopt, std::move(open), std::move(request), SentBack{editor, std::move(origin)},
             std::move(shown));
}

std::optional<BarTransfer> shown_transfer(const App& app) {
  const PendingRemoteTask* shown = newest_transfer(app.remote_tasks);
  if (!shown) return std::nullopt;
  return BarTransfer{shown->shown, is_fetch(*shown) && !shown->cancel_asked};
}

void cancel_remote_fetch(App& app) {
  PendingRemoteTask* shown = newest_transfer(app.remote_tasks);
  if (!shown || !is_fetch(*shown) || shown->cancel_asked) return;
  shown->cancel_asked = true;
  shown->task.control.send(JobControl{JobControl::Cancel{}});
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
    std::shared_ptr<RemoteFs> fs = pending.tab ? pending.tab->lock() : nullptr;
    if (pending.tab && !fs) {  // dropped: cancelled
      remove_dropped_copy(pending);
      continue;
    }
    // A listing no tab waits for any more (its tab closed or moved on) is dropped, which stops it.
    if (const auto* show = std::get_if<ShowListing>(&pending.then); show && !is_shown(app, fs.get(), show->folder))
      continue;
    std::optional<RemoteTaskResult> result = poll_remote_task(pending.task);
    if (result) finished.push_back({std::move(pending), std::move(fs), std::move(*result)});
    else running.push_back(std::move(pending));
  }
  app.remote_tasks = std::move(running);
  for (Finished& done : finished) {
    // "Sending ... back" and the like end with the task, whatever its follow-up shows next.
    if (app.status && !done.task.shown.empty() && app.status->text == done.task.shown) app.status.reset();
    std::visit(Finish{app, done.fs.get(), done.result, done.task.local_copy}, done.task.then);
  }
}

}  // namespace bl
