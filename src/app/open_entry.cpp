#include "app/open_entry.h"

#include "app/archive_actions.h"
#include "app/location_actions.h"
#include "app/remote_tasks.h"
#include "archive/archive.h"
#include "core/paths.h"
#include "platform/launch.h"
#include "platform/local_fs.h"
#include "platform/temp_copies.h"

namespace bl {

namespace {

constexpr Text CANNOT_OPEN{"Cannot open", "Ouverture impossible"};
constexpr Text CANNOT_WRITE{"Cannot write temporary file", "Ecriture temporaire impossible"};

void report(App& app, Text title, std::string text) { show_message_dialog(app, tr(title), std::move(text)); }

}  // namespace

void launch_file(App& app, const std::string& path, const OpenServices& services) {
  if (auto launched = services.launch(path); !launched) report(app, CANNOT_OPEN, launched.error());
}

void open_archive_entry(App& app, const ArchiveView& archive, const std::string& path, const OpenServices& services) {
  if (!services.copy_entry) return;
  auto copy = copy_archive_entry(app, archive, path, create_private_file(app.store.folders, OPENED_COPIES, file_name(path)),
                                 services);
  if (copy) launch_file(app, *copy, services);
}

// The file arrives on a worker over a connection of its own; the program starts once it is whole.
void open_remote_file(App& app, const RemoteLocation& location, const std::string& path,
                      const OpenServices& services) {
  if (!services.opener) return;
  // Made empty first, so that the name is a private file of ours whatever held it before.
  start_remote_fetch(app, location, path, services.opener(app, location.params),
                     create_private_file(app.store.folders, OPENED_COPIES, file_name(path)),
                     OpenFetched{services.launch});
}

namespace {

const PaneEntry* cursor_row(const App& app, Side side) { return cursor_entry(active_tab(pane(app, side))); }

}  // namespace

std::optional<std::string> copy_archive_entry(App& app, const ArchiveView& archive, const std::string& path,
                                              Result<PrivateFile> copy, const OpenServices& services) {
  if (!copy) {
    report(app, CANNOT_WRITE, copy.error());
    return std::nullopt;
  }
  const std::string inner = bl::archive_lookup_name(archive, archive_inner_path(archive.root, path));
  Result<Copied> copied = services.copy_entry(archive.archive_path, inner, copy->fd());
  Status closed = copy->close();
  if (copied && closed) return copy->path();
  (void)remove_file(copy->path());
  if (!copied) report(app, CANNOT_EXTRACT, copied.error());
  else report(app, CANNOT_WRITE, closed.error());
  return std::nullopt;
}

const OpenServices& app_open_services() {
  static const OpenServices services{
      .launch = open_with_default_program,
      .browse_archive = bl::browse_archive,
      .copy_entry = [](const std::string& archive, const std::string& inner, int fd) {
        return copy_entry_to(archive, inner, fd);
      },
      .opener = app_remote_opener};
  return services;
}

void open_entry(App& app, Side side, const std::string& path, bool is_dir, const OpenServices& services) {
  if (is_dir) return navigate_to(active_tab_mut(pane(app, side)), path, app.config.show_hidden);
  if (services.browse_archive && services.browse_archive(app, side, path)) return;
  const TabState& tab = active_tab(pane(app, side));
  actions_of(tab).open_copy(app, side, tab, path, services, CopyUse::Open);
}

void open_cursor_entry(App& app, Side side, const OpenServices& services) {
  if (const PaneEntry* row = cursor_row(app, side)) {
    const PaneEntry chosen = *row;  // opening may replace the rows
    open_entry(app, side, chosen.path, chosen.is_dir, services);
  }
}

void enter_entry(App& app, Side side, const OpenServices& services) {
  const PaneEntry* row = cursor_row(app, side);
  if (!row) return;
  const PaneEntry chosen = *row;
  if (chosen.is_dir) return open_entry(app, side, chosen.path, true, services);
  if (services.browse_archive) services.browse_archive(app, side, chosen.path);
}

}  // namespace bl
