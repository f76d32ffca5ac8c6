#include "platform/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/os_error.h"
#include "core/paths.h"
#include "platform/process.h"

namespace bl {

namespace {

bool is_executable_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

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
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> find_tool(std::string_view name, std::string_view program_folder,
                                     std::string_view path_variable) {
  if (!is_plain_name(name)) return std::nullopt;
  if (program_folder.starts_with('/')) {
    std::string beside = join_path(program_folder, name);
    if (is_executable_file(beside)) return beside;
  }
  return find_program(name, path_variable);
}

std::optional<std::string> find_tool(std::string_view name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const char* search = std::getenv("PATH");
  return find_tool(name, error ? "" : self.parent_path().string(), search ? search : "");
}

Status start_program(const std::string& program, const std::vector<std::string>& args) {
  ChildSpec spec{.argv = {program}};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  const Result<pid_t> pid = spawn_child(spec);
  if (!pid) return std::unexpected(pid.error());
  reap_in_background(*pid);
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
