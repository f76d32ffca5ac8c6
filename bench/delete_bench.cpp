// Times our permanent deletion against `rm -rf` on a tree of 200,000 empty files in 2,000
// folders, made again (untimed) before every run; the rounds alternate ours and rm.
#include "bench_support.h"
#include "briskops/delete_restore.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace bl {

namespace {
namespace fs = std::filesystem;

constexpr int FOLDERS = 2000;
constexpr int FILES_PER_FOLDER = 100;

constexpr std::string_view ROWS =
    "usage: delete_bench [--rounds N] [FOLDER]\n"
    "\n"
    "Makes a tree of 200,000 empty files in 2,000 folders in a new folder inside FOLDER (an\n"
    "existing folder; default $TMPDIR or /tmp) before every run and times this row:\n"
    "  delete   our permanent deletion of the tree against rm -rf (target <= 1.1x)\n";

bool make_tree(const fs::path& tree) {
  if (::mkdir(tree.c_str(), 0755) != 0) return false;
  for (int d = 0; d < FOLDERS; ++d) {
    const fs::path folder = tree / fmt::format("d{:04}", d);
    if (::mkdir(folder.c_str(), 0755) != 0) return false;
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

}  // namespace

int program_main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchArgs args = check_bench_args(argc, argv, rounds_help(ROWS), {"rounds"}, 1);
  const int rounds = args.number("rounds", 5, 5);
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "brisklane_bench");
  if (scratch.path.empty()) return 1;
  const fs::path tree = scratch.path / "tree";
  fmt::print("folder {}; the tree is made again and synced before each run\n{}\n", scratch.path.string(),
             load_average_line());
  const auto fresh = [&] {
    std::error_code ec;
    fs::remove_all(tree, ec);
    if (!make_tree(tree)) {
      fmt::print(stderr, "cannot make the tree in {}\n", tree.string());
      std::exit(1);
    }
    ::sync();
  };
  timed_row("delete, 200,000 empty files in 2,000 folders", rounds,
            {"ours", [&] { return delete_permanently(tree.string()).has_value(); }},
            {{"rm -rf", [&] { return run_tool({"rm", "-rf", tree.string()}); }, 1.1}}, fresh);
  return 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
