// Weak stand-ins for the application record's own operations while their definitions are
// still on the way; the real ones replace them at link time as soon as they exist.
#include "app/app.h"

#include "platform/mounts.h"

__attribute__((weak)) void set_status_message(App& app, std::string text) {
  app.status = StatusMessage{std::move(text), app.clock.now()};
}

__attribute__((weak)) void show_message_dialog(App& app, std::string title, std::string text) {
  app.dialog = Dialog{Dialog::Message{std::move(title), std::move(text)}};
}

__attribute__((weak)) std::uint64_t enqueue_copy_move(App& app, OperationKind kind, std::vector<std::string> sources,
                                                      std::string destination) {
  return enqueue_copy_move(app.ops, kind, std::move(sources), std::move(destination), app.config.verify_after_copy,
                           read_mount_table(), app.clock.now());
}

__attribute__((weak)) void save_layout(App&, std::size_t, std::string) {}
