// Archive speed against the reference tools, in one run, each row the median of warm rounds in
// which ours and the tools take turns: listing a 100,000-entry zip (bsdtar -tf), extracting a
// 1 GiB zip and a 20,000-file zip (bsdtar -xf and unzip -q), creating a zip of a 10,000-file tree
// (zip -qr at level 6), extracting a 7z of that tree in several solid blocks (7zz x and bsdtar
// -xf), opening a 1 GiB entry (bsdtar -xO), time and the peak memory of each in a process of its
// own.
#include "archive/archive.h"
#include "bench_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace bl {


namespace {

namespace fs = std::filesystem;

constexpr std::string_view ROWS =
    "usage: archive_bench [--rounds N] [FOLDER]\n"
    "\n"
    "Makes the archives and a tree of 10,000 files in a new folder inside FOLDER (an existing\n"
    "folder; default $TMPDIR or /tmp), times these rows, warm, and removes them again:\n"
    "  list     a 100,000-entry zip               against bsdtar -tf\n"
    "  extract  a 1 GiB zip and a 20,000-file zip  against bsdtar -xf and unzip -q\n"
    "  create   a zip of the 10,000-file tree      against zip -qr -6\n"
    "  7z       a 7z of that tree in 8 MiB solid blocks, extracted  against 7zz x (target <= 1.5x) and\n"
    "           bsdtar -xf\n"
    "  open     one 1 GiB entry to a private copy  against bsdtar -xO into a file beside it\n"
    "           (target <= 1.0x), and the peak memory of each\n"
    "  last     the last entry of a 100,000- and a 1,000,000-entry zip to a file  against\n"
    "           unzip -p (target <= 2.0x), and libzip's open by index (the reader not chosen)\n"
    "  million  listing a 1,000,000-entry zip, time and peak memory  against bsdtar -tf\n"
    "           (targets <= 1.0x)\n"
    "The 20,000-file extraction's target is <= 1.0x bsdtar -xf.\n";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "archive_bench: %s\n", what.c_str());
  std::exit(1);
}

// Runs a tool with its output to `output` (made afresh; /dev/null by default); whether it
// succeeded.
bool run(std::vector<std::string> argv, const std::string& working_dir = "", const std::string& output = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// Runs a job's worker to its end; whether it finished with `want_done` items and no error.
bool drain(std::function<void(Sender<ProgressMessage>, Receiver<JobControl>)> worker, std::uint64_t want_done) {
  auto [progress_tx, progress_rx] = channel<ProgressMessage>();
  auto [control_tx, control_rx] = channel<JobControl>();
  worker(std::move(progress_tx), std::move(control_rx));
  std::uint64_t done = 0, errors = 0;
  for (auto got = progress_rx.try_recv(); got.has_value(); got = progress_rx.try_recv())
    if (auto* finished = std::get_if<ProgressMessage::Finished>(&got.value->value)) {
      done = finished->done;
      errors = finished->errors;
    }
  if (done != want_done || errors != 0) std::fprintf(stderr, "worker ended with %llu done, %llu errors\n",
                                                     static_cast<unsigned long long>(done),
                                                     static_cast<unsigned long long>(errors));
  return done == want_done && errors == 0;
}

// How the bench runs itself for the memory lines: one entry copied to a private copy, or one
// archive's directory read, nothing else.
constexpr std::string_view COPY_ENTRY_ALONE = "--copy-entry-alone";
constexpr std::string_view LIST_ALONE = "--list-alone";

bool copy_entry_alone(const std::string& archive, const std::string& entry, const std::string& copy) {
  const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  auto copied = bl::copy_entry_to(archive, entry, fd);
  return close(fd) == 0 && copied && *copied == bl::Copied::Whole;
}

// The last entry through libzip: its open reads every central-directory record into a table
// of its own, then the entry is read by its index.
bool libzip_copy_last(const std::string& archive, const std::string& copy) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) return false;
  bool whole = false;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (zip_file_t* file = count > 0 ? zip_fopen_index(zip, static_cast<zip_uint64_t>(count - 1), 0) : nullptr) {
    const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char buffer[65536];
    zip_int64_t n = 0;
    whole = fd >= 0;
    while (whole && (n = zip_fread(file, buffer, sizeof buffer)) > 0)
      whole = write(fd, buffer, static_cast<std::size_t>(n)) == n;
    whole = whole && n == 0 && close(fd) == 0;
    zip_fclose(file);
  }
  zip_discard(zip);
  return whole;
}

// The last entry of a zip of `entries` entries (write_zip's names) to a file.
void last_entry_row(const std::string& archive, int entries, const fs::path& root, int rounds) {
  const std::string last = "d" + std::to_string((entries - 1) / 1000) + "/f" + std::to_string(entries - 1) + ".txt";
  const std::string copy = (root / "last.txt").string();
  timed_row(fmt::format("last entry of {}-entry zip", entries), rounds,
            {"ours", [&] { return copy_entry_alone(archive, last, copy); }},
            {{"unzip -p > file", [&] { return run({"/usr/bin/unzip", "-p", archive, last}, "", copy); }, 2.0},
             {"libzip by index", [&] { return libzip_copy_last(archive, copy); }}});
  fs::remove(copy);
}

// The high-water mark of the program's own memory image, in KiB, from /proc while it stops at its
// exit; none when it cannot be read.
std::optional<long> high_water_kib(pid_t pid) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return std::nullopt;
  std::optional<long> kib;
  char line[256];
  long value = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &value) == 1) kib = value;
  std::fclose(status);
  return kib;
}

// The peak resident size of one run of `argv` (output to /dev/null), in a process of its own;
// none when it could not run or failed. wait4's ru_maxrss cannot tell it: an exec'd child's figure
// starts at the memory of the process that made it (through posix_spawn, this bench's own peak so
// far; through fork, its current size). So the child is traced, stopped as it exits, and its own
// image's high-water mark read then.
std::optional<long> own_peak_kib(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(null_fd, 1) < 0 || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(127);
    raise(SIGSTOP);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return std::nullopt;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC |
                                                                   PTRACE_O_EXITKILL));
  std::optional<long> peak;
  int pass_on = 0;  // a signal meant for the child goes on to it
  for (;;) {
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_on)));
    pass_on = 0;
    if (waitpid(pid, &status, 0) != pid) return std::nullopt;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    const int event = status >> 16;
    if (event == PTRACE_EVENT_EXIT) peak = high_water_kib(pid);
    else if (event == 0 && WSTOPSIG(status) != SIGTRAP) pass_on = WSTOPSIG(status);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return peak;
}

// Writes every dirty page of the disk holding `folder` back.
void sync_disk_of(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) die("cannot sync " + folder.string());
  close(fd);
}

std::string kib_text(std::optional<long> kib) { return kib ? std::to_string(*kib) + " KiB" : "failed"; }

// Opening an entry streams it to its private copy; the reference writes it to standard output,
// sent to a new file beside ours, so that both write the same bytes to the same disk, each
// after the last round's files are gone and the disk synced.
void open_entry_row(const fs::path& root, int rounds) {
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
  const std::string tool_copy = (root / "zeros.bsdtar.bin").string();
  timed_row("open a 1 GiB entry to a file", rounds,
            {"ours", [&] { return copy_entry_alone(zeros, "zeros.bin", copy); }},
            {{"bsdtar -xO > file", [&] { return run({"/usr/bin/bsdtar", "-xOf", zeros, "zeros.bin"}, "", tool_copy); },
              1.0}},
            [&] {
              // The last round's 1 GiB written back before the clock starts, so that no run pays
              // for another's dirty pages.
              fs::remove(copy);
              fs::remove(tool_copy);
              sync_disk_of(root);
            });
  const std::optional<long> ours =
      own_peak_kib({"/proc/self/exe", std::string(COPY_ENTRY_ALONE), zeros, "zeros.bin", copy});
  const std::optional<long> tool = own_peak_kib({"/usr/bin/bsdtar", "-xOf", zeros, "zeros.bin"});
  std::printf("%-40s ours %s peak, bsdtar -xO %s peak (each a process of its own)\n", "  memory",
              kib_text(ours).c_str(), kib_text(tool).c_str());
  fs::remove(copy);
  fs::remove(tool_copy);
}

// The peak memories of runs of `argv` in MiB, each a process of its own, as a median with its
// spread; none when a run failed.
std::optional<RunTimes> peaks_mib(const std::vector<std::string>& argv, int rounds) {
  std::vector<double> mib;
  for (int round = 0; round < rounds; ++round) {
    const std::optional<long> peak = own_peak_kib(argv);
    if (!peak) return std::nullopt;
    mib.push_back(static_cast<double>(*peak) / 1024.0);
  }
  return run_times(mib);
}

std::string peak_text(const std::optional<RunTimes>& mib) {
  return mib ? fmt::format("{:.1f} MiB ({})", mib->median, spread_text(*mib, "MiB")) : "failed";
}

// The peak memory of reading a directory of a million entries, each process on its own.
void list_memory_row(const fs::path& root, int rounds) {
  constexpr int ENTRIES = 1'000'000;
  const std::string million = (root / "million.zip").string();
  write_zip(million, ENTRIES, 0, "zip:compression=store");
  last_entry_row(million, ENTRIES, root, rounds);
  timed_row("open a 1,000,000-entry zip", rounds, {"ours", [&] {
              auto entries = bl::read_archive_directory(million);
              return entries && entries->size() == ENTRIES;
            }},
            {{"bsdtar -tf", [&] { return run({"/usr/bin/bsdtar", "-tf", million}); }, 1.0}});
  const std::optional<RunTimes> ours = peaks_mib({"/proc/self/exe", std::string(LIST_ALONE), million}, rounds);
  const std::optional<RunTimes> tool = peaks_mib({"/usr/bin/bsdtar", "-tf", million}, rounds);
  const double ratio = ours && tool ? ours->median / tool->median : 0;
  std::printf("%-40s ours %s peak\n%-40s bsdtar -tf %s peak: %.2fx (target <= 1.00x: %s)\n%-40s medians of %d "
              "rounds, %s\n",
              "open a 1,000,000-entry zip, memory", peak_text(ours).c_str(), "", peak_text(tool).c_str(), ratio,
              ours && tool && ratio <= 1.0 ? "met" : "missed", "", rounds, load_average_line().c_str());
  fs::remove(million);
}

}  // namespace

}  // namespace bl

using namespace bl;

int main(int argc, char** argv) {
  if (argc == 5 && argv[1] == COPY_ENTRY_ALONE) {
    std::setlocale(LC_ALL, "");
    return copy_entry_alone(argv[2], argv[3], argv[4]) ? 0 : 1;
  }
  if (argc == 3 && argv[1] == LIST_ALONE) {
    std::setlocale(LC_ALL, "");
    return bl::read_archive_directory(argv[2]) ? 0 : 1;
  }
  const BenchArgs args = check_bench_args(argc, argv, rounds_help(ROWS), {"rounds"}, 1);
  const int rounds = args.number("rounds", 5, 5);
  std::setlocale(LC_ALL, "");
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "archive_bench");
  if (scratch.path.empty()) return 1;
  const fs::path& root = scratch.path;
  const std::string out = (root / "out").string();
  auto fresh_out = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
  };

  std::printf("preparing fixtures in %s ...\n%s\n", root.c_str(), load_average_line().c_str());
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

  timed_row("list 100,000-entry zip", rounds, {"ours", [&] {
              auto entries = bl::read_archive_directory(many);
              return entries && entries->size() == 100'000;
            }},
            {{"bsdtar -tf", [&] { return run({"/usr/bin/bsdtar", "-tf", many}); }}});

  // The single large file is held by inflating; the many small ones by what each file costs.
  for (const auto& [label, archive, count, target] : {std::tuple{"extract 1 GiB zip", big, 16, 0.0},
                                                      std::tuple{"extract 20,000-file zip", small, 20'000, 1.0}}) {
    timed_row(label, rounds, {"ours", [&, archive = archive, count = count] {
                return drain([&](auto p, auto c) { bl::extract_archive_worker(std::move(p), std::move(c), archive, out); },
                             static_cast<std::uint64_t>(count));
              }},
              {{"bsdtar -xf", [&, archive = archive] { return run({"/usr/bin/bsdtar", "-xf", archive, "-C", out}); },
                target},
               {"unzip -q", [&, archive = archive] { return run({"/usr/bin/unzip", "-q", archive, "-d", out}); }}},
              fresh_out);
  }

  const std::string made = (root / "made.zip").string();
  timed_row("create zip of 10,000-file tree", rounds, {"ours", [&] {
              return drain([&](auto p, auto c) {
                bl::zip_create_worker(std::move(p), std::move(c), {tree.string()}, made, std::time(nullptr));
              }, 10'000 + 51);
            }},
            {{"zip -qr -6", [&] { return run({"/usr/bin/zip", "-qr", "-6", made, "tree"}, root.string()); }}},
            [&] { fs::remove(made); });

  // Several independent blocks, which 7zz decodes on several threads.
  const std::string seven = (root / "tree.7z").string();
  if (!run({"/usr/bin/7zz", "a", "-bd", "-bso0", "-mx=5", "-ms=8m", "-mmt=on", seven, "tree"}, root.string()))
    die("cannot make tree.7z");
  timed_row("extract 7z of 10,000-file tree, 8 MiB blocks", rounds, {"ours", [&] {
              return drain([&](auto p, auto c) { bl::extract_archive_worker(std::move(p), std::move(c), seven, out); },
                           10'000 + 51);
            }},
            {{"7zz x", [&] { return run({"/usr/bin/7zz", "x", "-bd", "-bso0", "-y", "-o" + out, seven}); }, 1.5},
             {"bsdtar -xf", [&] { return run({"/usr/bin/bsdtar", "-xf", seven, "-C", out}); }}},
            fresh_out);

  last_entry_row(many, 100'000, root, rounds);
  open_entry_row(root, rounds);
  list_memory_row(root, rounds);
  return 0;
}
