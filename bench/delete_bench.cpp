// Times our permanent deletion against `rm -rf` on a tree of 200,000 empty files in 2,000
// folders, and sending 20,000 files of one folder to the Recycle Bin against `gio trash`, each
// made again (untimed) before every run; the rounds alternate ours and the tool.
#include "bench_support.h"
#include "briskops/delete_restore.h"
#include "drain_job.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bl {

namespace {
namespace fs = std::filesystem;

// FOLDERS times FILES_PER_FOLDER is 2000 * 100 = 200,000 files. The usage text and the label of
// the delete row spell these totals out by hand, so a change here has to be carried over to both.
constexpr int FOLDERS = 2000;
constexpr int FILES_PER_FOLDER = 100;

// Shared by make_files, which creates the files, and trash_row, which lists their paths. Both
// number them from f00000 to f19999, and the two name formats must stay the same.
constexpr int TRASHED_FILES = 20000;

constexpr std::string_view ROWS =
    "usage: delete_bench [--rounds N] [--rows delete|trash] [FOLDER]\n"
    "\n"
    "Makes a tree of 200,000 empty files in 2,000 folders, or a folder of 20,000 small files, in\n"
    "a new folder inside FOLDER (an existing folder; default $TMPDIR or /tmp) before every run\n"
    "and times these rows:\n"
    "  delete   our permanent deletion of the tree against rm -rf (target <= 1.1x)\n"
    "  trash    the folder's files sent to the Recycle Bin, one job against one gio trash (target\n"
    "           <= 1.0x); the Recycle Bin is one in FOLDER (XDG_DATA_HOME), emptied before each run\n";

// Expects that `tree` does not exist yet while its parent does: mkdir fails on an existing folder,
// and the result is then false.
bool make_tree(const fs::path& tree) {
  if (::mkdir(tree.c_str(), 0755) != 0) return false;
  for (int d = 0; d < FOLDERS; ++d) {
    const fs::path folder = tree / fmt::format("d{:04}", d);
    if (::mkdir(folder.c_str(), 0755) != 0) return false;
    // Each folder is opened once and its 100 files are created relative to that descriptor, so the
    // kernel need not resolve the whole path for every file.
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return false;
    for (int f = 0; f < FILES_PER_FOLDER; ++f) {
      const int fd = ::openat(at, fmt::format("f{:03}", f).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    ::close(at);
  }
  return true;
}

bool make_files(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0755) != 0) return false;
  for (int f = 0; f < TRASHED_FILES; ++f) {
    const int fd = ::open((folder / fmt::format("f{:05}", f)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // One byte goes into each file, so these are not empty like those of the tree. A short write
    // or a failed close also ends the setup with false.
    if (fd < 0 || ::write(fd, "x", 1) != 1 || ::close(fd) != 0) return false;
  }
  return true;
}

// Starts the job and drains its messages on the calling thread until it ends, so the time measured
// covers the whole job, not only its start.
bool our_trash(const std::vector<std::string>& paths) {
  Job job = start_delete_job(paths, DeleteMode::ToRecycleBin);
  return finished_cleanly(job);
}

void trash_row(const fs::path& root, int rounds) {
  const fs::path data = root / "data";
  const fs::path folder = root / "to_trash";
  // Both send to the home trash, here one of the bench's own.
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // Built once, outside the timed runs. It stays valid because every round makes the files again
  // under the same paths.
  std::vector<std::string> paths;
  for (int f = 0; f < TRASHED_FILES; ++f) paths.push_back((folder / fmt::format("f{:05}", f)).string());
  const auto fresh = [&] {
    std::error_code ec;
    fs::remove_all(data, ec);
    fs::remove_all(folder, ec);
    // create_directories returns false for a folder that is already there, so these checks pass
    // only because `data` was removed just above.
    if (!make_files(folder) || !fs::create_directories(data / "Trash/files", ec) ||
        !fs::create_directories(data / "Trash/info", ec)) {
      fmt::print(stderr, "cannot make the files in {}\n", folder.string());
      std::exit(1);
    }
    ::sync();
  };
  timed_row(fmt::format("trash, {} files of one folder", TRASHED_FILES), rounds,
            {"ours", [&] { return our_trash(paths) && fs::is_empty(folder); }},
            {{"gio trash",
              [&] {
                // The folder reaches the shell as $0, so its path needs no quoting inside the
                // script. After the cd, f* expands to bare names such as f00000, which keeps the
                // argument list short, and exec replaces the shell with gio.
                return run_tool({"sh", "-c", "cd \"$0\" && exec gio trash f*", folder.string()}) && fs::is_empty(folder);
              },
              1.0}},
            fresh);
}

}  // namespace

int program_main(int argc, char** argv) {
  // Line buffering shows each row as soon as it is printed, even when the output goes to a pipe or
  // a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchArgs args = check_bench_args(argc, argv, rounds_help(ROWS, "  --rows R    only the delete or the trash row\n"),
                                          {"rounds", "rows"}, 1);
  const std::string rows = args.options.contains("rows") ? args.options.at("rows") : "";
  const int rounds = args.number("rounds", 5, 5);
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "brisklane_bench");
  if (scratch.path.empty()) return 1;
  const fs::path tree = scratch.path / "tree";
  fmt::print("folder {}; the tree is made again and synced before each run\n{}\n", scratch.path.string(),
             load_average_line());
  const auto fresh = [&] {
    std::error_code ec;
    // Clears whatever a run left behind, since make_tree fails on an existing folder. A tree
    // already gone is no error here.
    fs::remove_all(tree, ec);
    if (!make_tree(tree)) {
      fmt::print(stderr, "cannot make the tree in {}\n", tree.string());
      std::exit(1);
    }
    ::sync();
  };
  // A row is skipped only when --rows names the other one, so without the option `rows` is empty
  // and both run.
  if (rows != "trash")
    timed_row("delete, 200,000 empty files in 2,000 folders", rounds,
              {"ours", [&] { return delete_permanently(tree.string()).has_value(); }},
              {{"rm -rf", [&] { return run_tool({"rm", "-rf", tree.string()}); }, 1.1}}, fresh);
  if (rows != "delete") trash_row(scratch.path, rounds);
  return 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
