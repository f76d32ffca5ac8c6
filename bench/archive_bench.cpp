// Archive speed against the reference tools, in one run, best of a few warm runs each:
// listing a 100,000-entry zip (bsdtar -tf), extracting a 1 GiB zip and a 20,000-file zip
// (bsdtar -xf and unzip -q), creating a zip of a 10,000-file tree (zip -qr at level 6), opening
// a 1 GiB entry (bsdtar -xO), time and peak memory.
#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace bl {


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int RUNS = 3;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "archive_bench: %s\n", what.c_str());
  std::exit(1);
}

// Runs a tool with its output to /dev/null; it must succeed.
void run(std::vector<std::string> argv, const std::string& working_dir = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) die("cannot start " + argv[0]);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
}

double best_of(const std::function<void()>& prepare, const std::function<void()>& body) {
  double best = 1e30;
  for (int i = 0; i < RUNS; ++i) {
    prepare();
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Text-like content: words drawn from a small vocabulary, so deflate has real work to do.
std::string content(std::mt19937& random, std::size_t size) {
  static const char* words[] = {"archive ", "brisk ", "lane ", "folder ", "entry ", "zip ", "seven ", "data ",
                                "0123 ", "file\n"};
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) out += words[random() % 10];
  out.resize(size);
  return out;
}

void write_zip(const std::string& path, int count, std::size_t size, const char* compression) {
  std::mt19937 random(7);
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_options(a, compression);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) die("cannot write " + path);
  const std::string data = content(random, size);
  for (int i = 0; i < count; ++i) {
    archive_entry* entry = archive_entry_new();
    const std::string name = "d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".txt";
    archive_entry_set_pathname_utf8(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_entry_set_mtime(entry, 1718459130, 0);
    archive_write_header(a, entry);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

void drain(std::function<void(Sender<ProgressMessage>, Receiver<JobControl>)> worker, std::uint64_t want_done) {
  auto [progress_tx, progress_rx] = channel<ProgressMessage>();
  auto [control_tx, control_rx] = channel<JobControl>();
  worker(std::move(progress_tx), std::move(control_rx));
  std::uint64_t done = 0, errors = 0;
  for (auto got = progress_rx.try_recv(); got.has_value(); got = progress_rx.try_recv())
    if (auto* finished = std::get_if<ProgressMessage::Finished>(&got.value->value)) {
      done = finished->done;
      errors = finished->errors;
    }
  if (done != want_done || errors != 0)
    die("worker ended with " + std::to_string(done) + " done, " + std::to_string(errors) + " errors");
}

void report(const char* what, double ours, double reference, const char* tool) {
  std::printf("%-34s brisklane %8.3f s   %-10s %8.3f s   ratio %.2f\n", what, ours, tool, reference, ours / reference);
}

long peak_kib(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

// Opening an entry streams it to its private copy; the reference writes it to standard output.
void open_entry_row(const fs::path& root) {
  const std::string zeros = (root / "zeros.zip").string();
  {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, zeros.c_str()) != ARCHIVE_OK) die("cannot write " + zeros);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, "zeros.bin");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, la_int64_t{1} << 30);
    archive_write_header(a, entry);
    const std::string block(1 << 20, '\0');
    for (int i = 0; i < 1024; ++i) archive_write_data(a, block.data(), block.size());
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
  }
  const std::string copy = (root / "zeros.bin").string();
  const long before = peak_kib(RUSAGE_SELF);
  const double ours = best_of([] {}, [&] {
    const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto copied = bl::copy_entry_to(zeros, "zeros.bin", fd);
    close(fd);
    if (!copied || *copied != bl::Copied::Whole) die("opening the entry failed");
  });
  const long ours_growth = peak_kib(RUSAGE_SELF) - before;
  fs::remove(copy);
  const double ref = best_of([] {}, [&] { run({"/usr/bin/bsdtar", "-xOf", zeros, "zeros.bin"}); });
  report("open a 1 GiB entry", ours, ref, "bsdtar -xO");
  std::printf("%-34s brisklane +%ld KiB peak   bsdtar -xO %ld KiB peak\n", "  memory", ours_growth,
              peak_kib(RUSAGE_CHILDREN));
}

}  // namespace

}  // namespace bl

using namespace bl;

int main() {
  std::setlocale(LC_ALL, "");
  const fs::path root = fs::temp_directory_path() / ("brisklane_archive_bench_" + std::to_string(getpid()));
  fs::create_directories(root);
  const std::string out = (root / "out").string();
  auto fresh_out = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
  };

  std::printf("preparing fixtures in %s ...\n", root.c_str());
  const std::string many = (root / "many.zip").string();
  write_zip(many, 100'000, 16, "zip:compression=store");
  const std::string big = (root / "big.zip").string();
  write_zip(big, 16, std::size_t{64} << 20, "zip:compression=deflate,zip:compression-level=1");
  const std::string small = (root / "small.zip").string();
  write_zip(small, 20'000, 2048, "zip:compression=deflate");
  const fs::path tree = root / "tree";
  {
    std::mt19937 random(11);
    for (int i = 0; i < 10'000; ++i) {
      const fs::path file = tree / ("d" + std::to_string(i / 200)) / ("f" + std::to_string(i) + ".txt");
      fs::create_directories(file.parent_path());
      const std::string data = content(random, 1024 + random() % 8192);
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) die("cannot write tree");
      close(fd);
    }
  }
  auto nothing = [] {};

  const double list_ours = best_of(nothing, [&] {
    auto entries = bl::read_archive_directory(many);
    if (!entries || entries->size() != 100'000) die("listing failed");
  });
  const double list_ref = best_of(nothing, [&] { run({"/usr/bin/bsdtar", "-tf", many}); });
  report("list 100,000-entry zip", list_ours, list_ref, "bsdtar -tf");

  for (const auto& [label, archive, count] :
       {std::tuple{"extract 1 GiB zip", big, 16}, std::tuple{"extract 20,000-file zip", small, 20'000}}) {
    const double ours = best_of(fresh_out, [&, archive = archive, count = count] {
      drain([&](auto p, auto c) { bl::extract_archive_worker(std::move(p), std::move(c), archive, out); },
            static_cast<std::uint64_t>(count));
    });
    const double bsdtar = best_of(fresh_out, [&, archive = archive] { run({"/usr/bin/bsdtar", "-xf", archive, "-C", out}); });
    const double unzip = best_of(fresh_out, [&, archive = archive] { run({"/usr/bin/unzip", "-q", archive, "-d", out}); });
    report(label, ours, bsdtar, "bsdtar -xf");
    report(label, ours, unzip, "unzip -q");
  }

  const std::string made = (root / "made.zip").string();
  auto no_zip = [&] { fs::remove(made); };
  const double create_ours = best_of(no_zip, [&] {
    drain([&](auto p, auto c) { bl::zip_create_worker(std::move(p), std::move(c), {tree.string()}, made, std::time(nullptr)); },
          10'000 + 51);
  });
  const double create_ref = best_of(no_zip, [&] { run({"/usr/bin/zip", "-qr", "-6", made, "tree"}, root.string()); });
  report("create zip of 10,000-file tree", create_ours, create_ref, "zip -qr -6");

  open_entry_row(root);

  fs::remove_all(root);
  return 0;
}
