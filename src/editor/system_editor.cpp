// "System editor": the desktop's default text editor, never the file's own default program.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "core/paths.h"
#include "editor/editor.h"
#include "platform/launch.h"
#include "platform/process.h"

namespace bl {

namespace {

// Asks the desktop through xdg-mime which application handles text/plain, finds that application's
// .desktop file in the XDG folders and has gio launch it with the path. Each step feeds the next,
// and one that yields nothing returns a failed Status before anything is launched.
std::string program_search_path() {
  const char* path = std::getenv("PATH");
  return path ? path : "";
}

// The desktop entry of `id` in the XDG application folders, first found.
std::optional<std::string> desktop_entry(const std::string& id) {
  std::vector<std::string> roots;
  // An unset or empty XDG_DATA_HOME falls back to .local/share under HOME. This root goes in
  // first, so a user's own entry wins over a system one with the same id.
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home) roots.emplace_back(home);
  else if (const char* user = std::getenv("HOME"); user && *user) roots.push_back(join_path(user, ".local/share"));
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    roots.emplace_back(list.substr(0, colon));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  for (const std::string& root : roots) {
    // Relative roots, and the empty ones a doubled colon yields, are skipped, so the lookup
    // doesn't depend on the current folder.
    if (root.empty() || root.front() != '/') continue;
    const std::string file = join_path(join_path(root, "applications"), id);
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return file;
  }
  return std::nullopt;
}

}  // namespace

Status open_in_system_editor(const std::string& path) {
  const std::string search = program_search_path();
  const auto mime = find_program("xdg-mime", search);
  const auto gio = find_program("gio", search);
  if (!mime || !gio) return fail("xdg-mime or gio not found");
  auto asked = run_child({.spec = {.argv = {*mime, "query", "default", "text/plain"}},
                          .timeout = std::chrono::milliseconds(3000)});
  if (!asked || asked->exit_code != 0) return fail("no default text editor");
  std::string id = asked->out;
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
  // An empty answer with exit code 0 also fails here, since it lacks the suffix.
  if (!is_plain_name(id) || !id.ends_with(".desktop")) return fail("no default text editor");
  const auto entry = desktop_entry(id);
  if (!entry) return fail("no default text editor");
  return start_program(*gio, {"launch", *entry, path});
}

}  // namespace bl
