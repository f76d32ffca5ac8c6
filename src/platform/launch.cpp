#include "platform/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/os_error.h"
#include "core/paths.h"
#include "core/thread.h"

extern char** environ;

namespace bl {

std::optional<std::string> find_program(std::string_view name, std::string_view path_variable) {
  if (!is_plain_name(name)) return std::nullopt;
  std::size_t start = 0;
  while (start <= path_variable.size()) {
    std::size_t end = path_variable.find(':', start);
    if (end == std::string_view::npos) end = path_variable.size();
    const std::string_view folder = path_variable.substr(start, end - start);
    start = end + 1;
    if (!folder.starts_with('/')) continue;
    std::string candidate = join_path(folder, name);
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

Status start_program(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // An absolute program path: no PATH search happens here.
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(program + ": " + os_error_text(rc));
  spawn_detached([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  return {};
}

namespace {

Status run_xdg_open(const std::string& argument) {
  const char* search = std::getenv("PATH");
  const std::optional<std::string> opener = find_program("xdg-open", search ? search : "");
  if (!opener) return fail("xdg-open: " + os_error_text(ENOENT));
  return start_program(*opener, {argument});
}

}  // namespace

Status open_with_default_program(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return fail(path + ": " + os_error_text(ec.value()));
  return run_xdg_open(absolute.string());
}

Status open_web_link(const std::string& address) { return run_xdg_open(address); }

}  // namespace bl
