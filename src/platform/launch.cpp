#include "platform/launch.h"

#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/os_error.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/utf8.h"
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

constexpr std::size_t MAX_REPORTED = 4096;  // bytes of the opener's error output read
constexpr int NO_METHOD = 3;                 // xdg-open's status when no program takes the file
constexpr Text NO_PROGRAM{"No program is set to open this file", "Aucun programme n'est defini pour ouvrir ce fichier"};

// The first line the opener printed on its error output (it may go on through every browser
// it tried), and what its status means; its exit status when it printed nothing.
std::string opener_failure(int output, std::optional<int> exit_code) {
  std::string printed(MAX_REPORTED, '\0');
  const ssize_t n = ::pread(output, printed.data(), printed.size(), 0);
  printed.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::string_view trimmed = trim_ascii(printed);
  const std::string_view told = trim_ascii(trimmed.substr(0, trimmed.find('\n')));
  std::string text = !told.empty() ? std::string(told)
                     : exit_code   ? fmt::format("xdg-open: exit status {}", *exit_code)
                                   : std::string("xdg-open: ended by a signal");
  if (exit_code == NO_METHOD) text = text + '\n' + tr(NO_PROGRAM);
  return text;
}

Status run_xdg_open(const std::string& argument, OpenerFailed failed) {
  const char* search = std::getenv("PATH");
  const std::optional<std::string> opener = find_program("xdg-open", search ? search : "");
  if (!opener) return fail("xdg-open: " + os_error_text(ENOENT));
  if (!failed) return start_program(*opener, {argument});
  // The error output goes to a file in memory, not a pipe: the program xdg-open starts keeps
  // it, and writes there after we stop reading must not kill it.
  const int output = ::memfd_create("xdg-open-errors", MFD_CLOEXEC);
  if (output < 0) return fail("xdg-open: " + os_error_text(errno));
  ChildStreams streams;
  streams.err = output;
  const Result<pid_t> pid = spawn_child(ChildSpec{.argv = {*opener, argument}}, streams);
  if (!pid) {
    ::close(output);
    return std::unexpected(pid.error());
  }
  // The opener may run as long as the program it started: its thread is not awaited.
  spawn_detached([pid = *pid, output, failed = std::move(failed)] {
    const std::optional<int> exit_code = wait_child(pid);
    if (exit_code != 0) failed(opener_failure(output, exit_code));
    ::close(output);
  });
  return {};
}

}  // namespace

Status open_with_default_program(const std::string& path, OpenerFailed failed) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return fail(path + ": " + os_error_text(ec.value()));
  return run_xdg_open(absolute.string(), std::move(failed));
}

Status open_web_link(const std::string& address, OpenerFailed failed) {
  return run_xdg_open(address, std::move(failed));
}

}  // namespace bl
