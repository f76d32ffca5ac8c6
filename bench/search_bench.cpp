// The search engine against the reference tools on one generated tree (20,000 files, 500 MB of
// text), warm, in the same run: a name search against `find -name`, a plain content search
// against `rg -F` and `grep -rF`, a regular expression against `rg` and `grep -rE`. Each row is
// the median of rounds in which ours and the peers take turns; the ratio is ours over theirs.
// The rows run on the machine as it is, then again beside busy processes, as a loaded machine
// shares its cores.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "tools/search.h"

namespace bl {

namespace {

constexpr int FILES = 20000;
constexpr std::size_t FILE_BYTES = 25000;  // 20,000 x 25 kB = 500 MB
constexpr const char* NEEDLE = "QUOKKA_NEEDLE";
constexpr const char* PATTERN = "QUOKKA_N[A-Z]+LE";
constexpr double TARGET_RG = 1.0;
constexpr int BUSY = 12;
constexpr double TARGET_GREP = 0.5;
// The many-hits row: files each holding "the" on every line, 2.2 million hits in all.
constexpr int MANY_FILES = 100000;
constexpr int MANY_LINES = 22;
constexpr const char* MANY_NEEDLE = "the";
constexpr double TARGET_MANY_RG = 2.0;
constexpr long TARGET_MANY_KIB = 64 * 1024;

constexpr std::string_view USAGE =
    "usage: search_bench [--rounds N] [--busy N] [FOLDER]\n"
    "\n"
    "Makes 20,000 text files (500 MB) in a new folder inside FOLDER (an existing folder; default\n"
    "$TMPDIR or /tmp), reads them once to warm the page cache, times these rows and removes the\n"
    "files again:\n"
    "  name     the mask *.log       against find -name (no target)\n"
    "  content  the text QUOKKA_NEEDLE  against rg -F (target <= 1.0x) and grep -rF (<= 0.5x)\n"
    "  regex    QUOKKA_N[A-Z]+LE     against rg (target <= 1.0x) and grep -rE (<= 0.5x)\n"
    "The rows run once on the machine as it is and once beside N processes that keep a core\n"
    "busy each (default 12; 0 leaves that second pass out).\n"
    "Then, on the machine as it is, 100,000 more files of 22 lines each holding \"the\": the\n"
    "search as the window has it (its state taking the events every 16 ms) against rg -F, in\n"
    "time (target <= 2.0x) and in peak memory (target <= 64 MB; rg's printed beside).\n"
    "Each side of a row repeats its search so that the quickest run lasts a second or more.\n"
    "Each row is the median of N rounds (default 5, at least 5) in which ours and the peers\n"
    "take turns; the spread of the runs and the load average are printed beside the figures.\n"
    "\n"
    "options:\n"
    "  --rounds N  rounds per row\n"
    "  --busy N    busy processes beside the second pass\n"
    "  --only ROW  only the row named (name, content, regex or many)\n"
    "  --help      this text\n";

void make_tree(const std::string& root) {
  std::string line_text;
  for (int i = 0; i < 4; ++i) line_text += "the quick brown fox jumps over the lazy dog ";
  line_text += "\n";
  for (int i = 0; i < FILES; ++i) {
    const std::string folder = root + "/d" + std::to_string(i % 50) + "/e" + std::to_string(i % 7);
    std::filesystem::create_directories(folder);
    std::string text;
    text.reserve(FILE_BYTES + line_text.size());
    while (text.size() < FILE_BYTES) text += line_text;
    if (i % 100 == 0) text += std::string("a line with ") + NEEDLE + " inside\n";
    std::ofstream(folder + "/f" + std::to_string(i) + (i % 4 == 0 ? ".log" : ".txt")) << text;
  }
}

// One search run to its Done; its hit count.
std::uint64_t search(const std::string& root, std::optional<std::string> mask, std::optional<std::string> content,
                     bool regex) {
  auto [sender, receiver] = channel<SearchEvent>();
  search_worker({std::move(sender), root, std::move(mask), std::move(content), regex, true,
                 std::make_shared<std::atomic<bool>>(false)});
  std::uint64_t hits = 0;
  for (auto got = receiver.try_recv(); got.has_value(); got = receiver.try_recv())
    if (auto* done = std::get_if<SearchEvent::Done>(&got.value->value)) hits = done->hits;
  return hits;
}

struct Peer {
  const char* label;
  std::vector<std::string> argv;
  double target;  // 0: none
};

// Ours and the peers, each run repeated so that the quickest lasts a second or more.
void row(const char* label, int rounds, const std::function<std::uint64_t()>& ours, const std::vector<Peer>& peers) {
  std::uint64_t hits = 0;
  const std::function<bool()> ours_once = [&] {
    hits = ours();
    return true;
  };
  std::vector<Contender> contenders;
  for (const Peer& peer : peers) contenders.push_back({peer.label, [&peer] { return run_tool(peer.argv); }, peer.target});
  lasting_timed_row(label, "searches", 1.0, rounds, {"ours", ours_once}, contenders);
  std::printf("%-40s ours found %llu hits a search\n", "", static_cast<unsigned long long>(hits));
  std::fflush(stdout);
}

// Processes that each keep a core busy for as long as this lives.
class BusyProcesses {
 public:
  explicit BusyProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        const volatile int spin = 0;
        for (;;) (void)spin;  // a volatile read each time round: the loop is not optimized away
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyProcesses() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;

 private:
  std::vector<pid_t> pids_;
};

void rows(const std::string& root, int rounds, const std::string& only) {
  const auto wanted = [&](const char* name) { return only.empty() || only == name; };
  if (wanted("name"))
    row("name", rounds, [&] { return search(root, "*.log", std::nullopt, false); },
        {{"find -name", {"find", root, "-name", "*.log"}, 0}});
  if (wanted("content"))
    row("content", rounds, [&] { return search(root, std::nullopt, std::string(NEEDLE), false); },
        {{"rg -F", {"rg", "-F", NEEDLE, root}, TARGET_RG}, {"grep -rF", {"grep", "-rF", NEEDLE, root}, TARGET_GREP}});
  if (wanted("regex"))
    row("regex", rounds, [&] { return search(root, std::nullopt, std::string(PATTERN), true); },
        {{"rg", {"rg", PATTERN, root}, TARGET_RG}, {"grep -rE", {"grep", "-rE", PATTERN, root}, TARGET_GREP}});
}

void make_many_hits_tree(const std::string& root) {
  std::string text;
  for (int i = 0; i < MANY_LINES; ++i) text += "  the quick brown fox jumps over the lazy dog " + std::to_string(i) + "\n";
  for (int i = 0; i < MANY_FILES; ++i) {
    const std::string folder = root + "/m" + std::to_string(i % 100);
    if (i < 100) std::filesystem::create_directories(folder);
    std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << text;
  }
}

// A search as the window has it: its state takes what has arrived every 16 ms, as frames do.
std::uint64_t windowed_search(const std::string& root, const std::string& content) {
  SearchState state = new_search_state(root);
  state.content_text = content;
  state.case_sensitive = true;
  state.start_asked = root;
  if (start_search_in(state, root, true)) return 0;
  while (poll_search(state)) std::this_thread::sleep_for(std::chrono::milliseconds(16));
  return state.hits;
}

// The peak resident memory, in KiB, of a child process that runs `body`, and whether it ended well.
std::optional<long> child_peak_kib(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return usage.ru_maxrss;
}

std::string kib_text(const std::optional<long>& kib) {
  return kib ? fmt::format("{:.1f} MB", static_cast<double>(*kib) / 1024) : std::string("failed");
}

// Memory first, in children forked before ours has searched here: a child of a process whose
// heap a search has grown would carry those pages in its own peak.
void many_hits_row(const std::string& root, int rounds) {
  const std::optional<long> ours_kib = child_peak_kib([&] { windowed_search(root, MANY_NEEDLE); });
  const std::optional<long> rg_kib = child_peak_kib([&] {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::execlp("rg", "rg", "-F", MANY_NEEDLE, root.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  });
  std::uint64_t hits = 0;
  timed_row("many hits (the, 2.2 M hits)", rounds,
            {"ours (window state)", [&] { return (hits = windowed_search(root, MANY_NEEDLE)) > 0; }},
            {{"rg -F", [&] { return run_tool({"rg", "-F", MANY_NEEDLE, root}); }, TARGET_MANY_RG}});
  std::printf("%-40s ours found %llu hits a search\n", "", static_cast<unsigned long long>(hits));
  std::printf("%-40s peak memory: ours %s, rg %s   (target ours <= %.0f MB: %s)\n", "", kib_text(ours_kib).c_str(),
              kib_text(rg_kib).c_str(), TARGET_MANY_KIB / 1024.0,
              ours_kib && *ours_kib <= TARGET_MANY_KIB ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace

}  // namespace bl

using namespace bl;

int main(int argc, char** argv) {
  const BenchArgs args = check_bench_args(argc, argv, USAGE, {"rounds", "busy", "only"}, 1);
  const int rounds = args.number("rounds", 5, 5);
  const int busy = args.number("busy", BUSY, 0);
  const auto only_given = args.options.find("only");
  const std::string only = only_given == args.options.end() ? std::string() : only_given->second;
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "search_bench");
  if (scratch.path.empty()) return 1;
  const std::string root = scratch.path.string() + "/tree";
  const std::string many = scratch.path.string() + "/many";
  if (only != "many") {
    std::printf("making %d files, %zu MB, in %s\n%s\n", FILES, FILES * FILE_BYTES / 1000000, root.c_str(),
                load_average_line().c_str());
    make_tree(root);
    run_tool({"grep", "-rF", NEEDLE, root});  // warm the page cache
    search(root, std::nullopt, std::string(NEEDLE), false);

    std::printf("the machine as it is, %s\n", load_average_line().c_str());
    rows(root, rounds, only);
    if (busy > 0) {
      const BusyProcesses beside(busy);
      std::printf("beside %d busy processes\n", busy);
      std::fflush(stdout);
      rows(root, rounds, only);
    }
  }
  if (only.empty() || only == "many") {
    std::printf("making %d files of %d lines in %s\n", MANY_FILES, MANY_LINES, many.c_str());
    std::fflush(stdout);
    make_many_hits_tree(many);
    run_tool({"rg", "-F", MANY_NEEDLE, many});  // warm the page cache
    std::printf("the machine as it is, %s\n", load_average_line().c_str());
    many_hits_row(many, rounds);
  }
  return 0;
}
