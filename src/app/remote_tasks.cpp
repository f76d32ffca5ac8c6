#include "app/remote_tasks.h"

#include <algorithm>
#include <any>

#include "app/app.h"
#include "app/features/editor.h"
#include "app/open_entry.h"
#include "app/location_actions.h"
#include "app/disk_tasks.h"
#include "app/entry_copies.h"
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
template <class AnyApp, class Visit>
void tabs_showing(AnyApp& app, const RemoteFs* fs, const std::string& folder, Visit visit) {
  for (auto& p : app.panes)
    for (auto& tab : p.tabs)
      if (const RemoteLocation* remote = remote_of(tab); remote && remote->fs.get() == fs && same_path(tab.path, folder))
        visit(tab, *remote);
}

bool is_shown(const App& app, const RemoteFs* fs, const std::string& folder) {
  bool shown = false;
  tabs_showing(app, fs, folder, [&](const TabState&, const RemoteLocation&) { shown = true; });
  return shown;
}

// Some tab still holds the connection; the task's own worker may hold it too while it runs
// over it, lent, which must not keep the task wanted.
bool held_by_a_tab(const App& app, const std::weak_ptr<RemoteFs>& connection) {
  const std::shared_ptr<RemoteFs> fs = connection.lock();
  if (!fs) return false;
  for (const Pane& p : app.panes)
    for (const TabState& tab : p.tabs)
      if (const RemoteLocation* remote = remote_of(tab); remote && remote->fs == fs) return true;
  return false;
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

// What a listing is for: one per connection and folder at a time.
struct ListingAbout {
  std::weak_ptr<RemoteFs> fs;
  std::string folder;
  std::optional<std::string> focus;  // a later listing without its own takes it over
};
// What a fetch is for: an edit's is given up when a later edit is asked.
struct FetchAbout {
  bool edit = false;
};
// A send-back on its way, for a later save of the same copy to find.
struct SendBackAbout {
  SentBack back;
  std::string copy;
};

// A fetch's private copy: the follow-up holds it, so that a whole copy nobody takes (the task
// dropped, the application gone) goes; an edit copy's own folder with it.
struct FetchedCopy {
  std::string path;
  bool edit = false;
  bool taken = false;
  FetchedCopy(std::string path, bool edit) : path(std::move(path)), edit(edit) {}
  FetchedCopy(const FetchedCopy&) = delete;
  FetchedCopy& operator=(const FetchedCopy&) = delete;
  ~FetchedCopy() {
    if (!taken) remove_unused_copy(path, edit);
  }
};

// What the task's result is carried out with: the tab's connection (none for a send-back).
using TaskThen = std::function<void(App&, const RemoteFs*, RemoteTaskResult&)>;

struct TaskStart {
  // The connection of the tab it came from: once the last tab holding it is gone, the task is
  // dropped, which cancels it. None for a send-back, which runs to its end whatever tab closes.
  std::optional<std::weak_ptr<RemoteFs>> tab;
  SharedRemoteOpener open;
  RemoteTaskRequest request;
  TaskThen then;
  std::function<bool(const App&)> also_wanted = {};
  std::shared_ptr<FetchedCopy> copy = {};  // a fetch's
  std::string shown = {};                  // a file transfer's text in the bottom bar while it runs
  bool cancellable = false;
  std::any about = {};
};

void start_task(App& app, TaskStart start) {
  if (!start.shown.empty()) set_status_message(app, start.shown);
  auto [control, controlled] = channel<JobControl>();
  // The request's control, held by the task's record alone: dropped with it, the request stops.
  auto stop = std::make_shared<Sender<JobControl>>(std::move(control));
  DiskTaskOptions with{.stop_on_drop = stop, .about = std::move(start.about)};
  if (start.tab)
    with.wanted = [tab = *start.tab, also = std::move(start.also_wanted)](const App& app) {
      return held_by_a_tab(app, tab) && (!also || also(app));
    };
  if (start.copy)
    // Removed at once: with an edit copy's own folder gone, a transfer still running cannot put
    // it back; a whole copy sent just before the drop goes with its follow-up.
    with.dropped = [path = start.copy->path, edit = start.copy->edit] { remove_unused_copy(path, edit); };
  if (!start.shown.empty()) {
    with.shown = ShownTransfer{.text = start.shown};
    if (start.cancellable) with.shown->cancel = [stop](App&) { stop->send(JobControl{JobControl::Cancel{}}); };
  }
  start_disk_work(
      app,
      [open = std::move(start.open), request = std::move(start.request), signal = CancelSignal::over(std::move(controlled)),
       then = std::move(start.then), tab = start.tab, copy = std::move(start.copy)]() mutable -> DiskFollowUp {
        RemoteTaskResult result = run_remote_task(open, request, signal);
        return [then = std::move(then), tab, copy = std::move(copy), result = std::move(result)](App& app) mutable {
          if (copy) copy->taken = true;
          const std::shared_ptr<RemoteFs> fs = tab ? tab->lock() : nullptr;
          then(app, fs.get(), result);
        };
      },
      std::move(with));
}

void fetch(App& app, const RemoteLocation& location, const std::string& path, SharedRemoteOpener open,
           Result<PrivateFile> copy, bool edit, std::function<void(App&, const std::string&)> use) {
  if (!copy) return report(app, CANNOT_DOWNLOAD, copy.error());
  // Closed here: the download replaces the empty file whole.
  if (Status closed = copy->close(); !closed) {
    (void)remove_file(copy->path());
    return report(app, CANNOT_DOWNLOAD, closed.error());
  }
  auto fetched = std::make_shared<FetchedCopy>(copy->path(), edit);
  TaskThen then = [use = std::move(use), local = copy->path()](App& app, const RemoteFs*, RemoteTaskResult& result) {
    if (result.end != RemoteTaskEnd::Done) return report_failure(app, CANNOT_DOWNLOAD, result);
    use(app, local);
  };
  start_task(app, {.tab = std::weak_ptr<RemoteFs>(location.fs),
                   .open = std::move(open),
                   .request = FetchRemoteFile{remote_join(location, path), copy->path()},
                   .then = std::move(then),
                   .copy = std::move(fetched),
                   .shown = tr_filled(DOWNLOADING, display_text(file_name(path))),
                   .cancellable = true,
                   .about = std::make_shared<FetchAbout>(FetchAbout{edit})});
}

}  // namespace

void start_app_remote_task(App& app, const RemoteLocation& location, SharedRemoteOpener open,
                           RemoteTaskRequest request, AfterChange change) {
  set_status_message(app, tr_filled(WAITING, remote_label(location.params)));
  TaskThen then = [change = std::move(change)](App& app, const RemoteFs* fs, RemoteTaskResult& result) {
    if (result.end != RemoteTaskEnd::Done) return report_failure(app, change.failure_title, result);
    std::optional<std::pair<TabState*, const RemoteLocation*>> shown;
    tabs_showing(app, fs, change.folder, [&](TabState& tab, const RemoteLocation& location) {
      if (!shown) shown = std::pair(&tab, &location);
    });
    if (shown) start_remote_listing(app, *shown->second, *shown->first, change.focus);
  };
  start_task(app, {.tab = std::weak_ptr<RemoteFs>(location.fs),
                   .open = std::move(open),
                   .request = std::move(request),
                   .then = std::move(then)});
}

SharedRemoteOpener app_remote_opener(const App& app, const RemoteParams& params) {
  // A tab connected to the same server lends its connection (servers may allow one per user);
  // once that tab is closed, the task opens its own.
  std::weak_ptr<RemoteFs> lent;
  for (const Pane& p : app.panes)
    for (const TabState& tab : p.tabs)
      if (const RemoteLocation* remote = remote_of(tab); remote && remote->fs && same_server(remote->params, params))
        lent = remote->fs;
  return [lent = std::move(lent), open = silent_opener(params, app.context.connection_options)]() -> Result<std::shared_ptr<RemoteFs>> {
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
  drop_disk_tasks(app, [&](const PendingDiskTask& task) {
    const auto* listing = about_of<ListingAbout>(task);
    if (!listing || listing->fs.lock() != location.fs || !same_path(listing->folder, tab.path)) return false;
    if (!focus) focus = listing->focus;
    return true;
  });
  if (Status plain = check_remote_components(location, tab.path); !plain)
    return apply_remote_listing(tab, location, fail(plain.error()), ListingInstall::KeepIfUnchanged);
  std::string folder = tab.path;
  TaskThen then = [folder, focus](App& app, const RemoteFs* fs, RemoteTaskResult& result) {
    tabs_showing(app, fs, folder, [&](TabState& tab, const RemoteLocation& location) {
      Result<std::vector<RemoteEntry>> listed = result.entries;
      if (result.end != RemoteTaskEnd::Done) listed = fail(result.error);
      apply_remote_listing(tab, location, std::move(listed), ListingInstall::KeepIfUnchanged);
      if (focus) focus_entry(tab, *focus);
    });
  };
  // A listing no tab waits for any more (its tab closed or moved on) is dropped, which stops it.
  std::weak_ptr<RemoteFs> connection = location.fs;
  auto still_shown = [connection, folder](const App& app) {
    const std::shared_ptr<RemoteFs> fs = connection.lock();
    return is_shown(app, fs.get(), folder);
  };
  start_task(app, {.tab = connection,
                   .open = app_remote_opener(app, location.params),
                   .request = ListRemoteFolder{remote_join(location, tab.path)},
                   .then = std::move(then),
                   .also_wanted = std::move(still_shown),
                   .about = std::make_shared<ListingAbout>(ListingAbout{connection, folder, focus})});
}

void start_remote_fetch(App& app, const RemoteLocation& location, const std::string& path, SharedRemoteOpener open,
                        Result<PrivateFile> copy, OpenFetched then) {
  fetch(app, location, path, std::move(open), std::move(copy), false,
        [launch = std::move(then.launch)](App& app, const std::string& local) { launch_or_report(app, launch, local); });
}

void start_remote_fetch(App& app, const RemoteLocation& location, const std::string& path, SharedRemoteOpener open,
                        Result<PrivateFile> copy, EditFetched then) {
  fetch(app, location, path, std::move(open), std::move(copy), true,
        [edit = std::move(then)](App& app, const std::string& local) {
          open_editor(app, edit.origin, local, edit.title, edit.subtitle, std::nullopt);
        });
}

void drop_edit_fetches(App& app) {
  drop_disk_tasks(app, [](const PendingDiskTask& task) {
    const auto* fetch = about_of<FetchAbout>(task);
    return fetch && fetch->edit;
  });
}

void start_send_back(App& app, std::uint64_t editor, const std::string& path, RemoteOrigin origin) {
  bool on_its_way = false;
  tasks_about<SendBackAbout>(app.disk_tasks, [&](PendingDiskTask&, SendBackAbout& sending) {
    if (on_its_way || sending.copy != path) return;
    sending.back.again = true;
    sending.back.editor = editor;
    on_its_way = true;
  });
  if (on_its_way) return;
  SharedRemoteOpener open = app_remote_opener(app, origin.params);
  std::string shown = tr_filled(SENDING, display_text(file_name(origin.remote_path)));
  SendRemoteFile request{path, origin.remote_path};
  auto about = std::make_shared<SendBackAbout>(SendBackAbout{SentBack{editor, std::move(origin)}, path});
  TaskThen then = [about](App& app, const RemoteFs*, RemoteTaskResult& result) {
    const SentBack& back = about->back;
    // The copy changed since this one started: what the server holds now is already stale.
    if (back.again) return start_send_back(app, back.editor, about->copy, back.origin);
    finish_send_back(app, back, about->copy, task_status(result));
  };
  start_task(app, {.tab = std::nullopt,
                   .open = std::move(open),
                   .request = std::move(request),
                   .then = std::move(then),
                   .shown = std::move(shown),
                   .about = std::move(about)});
}

}  // namespace bl
