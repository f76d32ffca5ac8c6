#include "app/quit.h"

#include <algorithm>
#include <vector>

#include "app/app.h"
#include "app/features/editor.h"
#include "core/host.h"

namespace bl {

namespace {

std::size_t unfinished_operations(const App& app) {
  return static_cast<std::size_t>(
      std::ranges::count_if(app.ops.queue, [](const QueuedOperation& op) { return !op.finished; }));
}

}  // namespace

bool may_quit(App& app) {
  if (!editor_may_quit(app)) return false;
  if (app.window.stopping_to_quit) return true;
  const std::size_t operations = unfinished_operations(app);
  if (operations == 0) return true;
  app.dialog = Dialog{Dialog::QuitConfirm{operations}};
  return false;
}

void stop_and_quit(App& app) {
  std::vector<std::uint64_t> ids;
  for (const QueuedOperation& op : app.ops.queue)
    if (!op.finished) ids.push_back(op.id);
  // A waiting entry leaves at once; a running job is sent Cancel and cleans up after itself.
  for (const std::uint64_t id : ids) cancel_op(app.ops.queue, id, app.context.clock.now());
  app.window.stopping_to_quit = true;
  if (app.context.host) app.context.host->close_window();
}

}  // namespace bl
