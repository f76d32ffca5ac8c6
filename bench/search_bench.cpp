// The search engine against the reference tools on one generated tree (20,000 files, 500 MB of
// text) and on real trees of the system, warm, in the same run: a name search against
// `find -name`, a plain content search against `rg -F` and `grep -rF`, a regular expression
// against `rg` and `grep -rE`. Each row is the median of rounds in which ours and the peers take
// turns; the ratio is ours over theirs. Every peer writes its hits to a pipe read whole, and
// each side's hit count is printed: a search writing to /dev/null may stop at its first match.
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
// The real trees' rows: a text and an expression found in C sources. Ours leaves out files that
// are not UTF-8 and rg does not, so these are ones none such holds on Debian's trees.
constexpr const char* REAL_WORD = "#include <std";
constexpr const char* REAL_PATTERN = "#include <std[a-z]*\\.h>";
constexpr const char* REAL_TREES = "/usr/include,/usr/share";
constexpr long TARGET_MANY_KIB = 64 * 1024;

constexpr std::string_view USAGE =
    "usage: search_bench [--rounds N] [--busy N] [--only ROW] [--real FOLDERS] [FOLDER]\n"
    "\n"
    "Makes 20,000 text files (500 MB) in a new folder inside FOLDER (an existing folder; default\n"
    "$TMPDIR or /tmp), reads them once to warm the page cache, times these rows and removes the\n"
    "files again:\n"
    "  name     the mask *.log       against find -name (no target)\n"
    "  content  the text QUOKKA_NEEDLE  against rg -F (target <= 1.0x) and grep -rF (<= 0.5x)\n"
    "  regex    QUOKKA_N[A-Z]+LE     against rg (target <= 1.0x) and grep -rE (<= 0.5x)\n"
    "and on each real tree (default /usr/include and /usr/share), as they are:\n"
    "  real     the text #include <std and the expression #include <std[a-z]*\\.h>, against rg -F and\n"
    "           rg --hidden --no-ignore (which then walk what ours walks; target <= 1.0x)\n"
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
    "  --only ROW  only the row named (name, content, regex, real or many)\n"
    "  --real FOLDERS  the real trees, comma-separated\n"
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

// The hits each side found in its last search, ours first, and whether they are all equal.
void print_hits(const std::vector<std::string>& labels, const std::vector<std::uint64_t>& hits) {
  std::string text;
  for (std::size_t i = 0; i < hits.size(); ++i) text += fmt::format("{}{} {}", i ? ", " : "", labels[i], hits[i]);
  const bool equal = std::ranges::all_of(hits, [&](std::uint64_t h) { return h == hits[0]; });
  std::printf("%-40s hits a search: %s (%s)\n", "", text.c_str(), equal ? "equal" : "NOT EQUAL");
  std::fflush(stdout);
}

// Ours and the peers, each run repeated so that the quickest lasts a second or more.
void row(const std::string& label, int rounds, const std::function<std::uint64_t()>& ours,
         const std::vector<Peer>& peers) {
  std::vector<std::uint64_t> hits(peers.size() + 1, 0);
  std::vector<std::string> labels{"ours"};
  const std::function<bool()> ours_once = [&] {
    hits[0] = ours();
    return true;
  };
  std::vector<Contender> contenders;
  for (std::size_t i = 0; i < peers.size(); ++i) {
    labels.push_back(peers[i].label);
    contenders.push_back({peers[i].label, [&, i] {
                            const std::optional<std::uint64_t> lines = tool_output_lines(peers[i].argv);
                            hits[i + 1] = lines.value_or(0);
                            return lines.has_value();
                          },
                          peers[i].target});
  }
  lasting_timed_row(label, "searches", 1.0, rounds, {"ours", ours_once}, contenders);
  print_hits(labels, hits);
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

// A real tree holds hidden files and may hold ignore files, which ours searches and rg would
// leave out unless told.
void real_rows(const std::string& tree, int rounds) {
  std::printf("%s, %s\n", tree.c_str(), load_average_line().c_str());
  std::fflush(stdout);
  row(fmt::format("word {} in {}", REAL_WORD, tree), rounds,
      [&] { return search(tree, std::nullopt, std::string(REAL_WORD), false); },
      {{"rg -F --hidden --no-ignore", {"rg", "-F", "--hidden", "--no-ignore", REAL_WORD, tree}, TARGET_RG}});
  row(fmt::format("regex {} in {}", REAL_PATTERN, tree), rounds,
      [&] { return search(tree, std::nullopt, std::string(REAL_PATTERN), true); },
      {{"rg --hidden --no-ignore", {"rg", "--hidden", "--no-ignore", REAL_PATTERN, tree}, TARGET_RG}});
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
  // rg writes to a pipe read whole, as in the timed runs; the peak is its own (sh and cat are smaller).
  const std::optional<long> rg_kib = child_peak_kib([&] {
    ::execlp("sh", "sh", "-c", "rg -F \"$0\" \"$1\" | cat >/dev/null", MANY_NEEDLE, root.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  });
  std::vector<std::uint64_t> hits(2, 0);
  timed_row("many hits (the, 2.2 M hits)", rounds,
            {"ours (window state)", [&] { return (hits[0] = windowed_search(root, MANY_NEEDLE)) > 0; }},
            {{"rg -F", [&] {
                const std::optional<std::uint64_t> lines = tool_output_lines({"rg", "-F", MANY_NEEDLE, root});
                hits[1] = lines.value_or(0);
                return lines.has_value();
              },
              TARGET_MANY_RG}});
  print_hits({"ours", "rg -F"}, hits);
  std::printf("%-40s peak memory: ours %s, rg %s   (target ours <= %.0f MB: %s)\n", "", kib_text(ours_kib).c_str(),
              kib_text(rg_kib).c_str(), TARGET_MANY_KIB / 1024.0,
              ours_kib && *ours_kib <= TARGET_MANY_KIB ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace

}  // namespace bl

using namespace bl;

int main(int argc, char** argv) {
  const BenchArgs args = check_bench_args(argc, argv, USAGE, {"rounds", "busy", "only", "real"}, 1);
  const int rounds = args.number("rounds", 5, 5);
  const int busy = args.number("busy", BUSY, 0);
  const auto only_given = args.options.find("only");
  const std::string only = only_given == args.options.end() ? std::string() : only_given->second;
  const auto real_given = args.options.find("real");
  const std::string real = real_given == args.options.end() ? REAL_TREES : real_given->second;
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "search_bench");
  if (scratch.path.empty()) return 1;
  const std::string root = scratch.path.string() + "/tree";
  const std::string many = scratch.path.string() + "/many";
  if (only != "many" && only != "real") {
    std::printf("making %d files, %zu MB, in %s\n%s\n", FILES, FILES * FILE_BYTES / 1000000, root.c_str(),
                load_average_line().c_str());
    make_tree(root);
    (void)tool_output_lines({"grep", "-rF", NEEDLE, root});  // warm the page cache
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
  if (only.empty() || only == "real") {
    for (std::size_t start = 0; start <= real.size();) {
      const std::size_t end = std::min(real.find(',', start), real.size());
      const std::string tree = real.substr(start, end - start);
      start = end + 1;
      if (tree.empty()) continue;
      search(tree, std::nullopt, std::string(REAL_WORD), false);  // warm the page cache
      real_rows(tree, rounds);
      if (busy > 0) {
        const BusyProcesses beside(busy);
        std::printf("beside %d busy processes\n", busy);
        real_rows(tree, rounds);
      }
    }
  }
  if (only.empty() || only == "many") {
    std::printf("making %d files of %d lines in %s\n", MANY_FILES, MANY_LINES, many.c_str());
    std::fflush(stdout);
    make_many_hits_tree(many);
    (void)tool_output_lines({"rg", "-F", MANY_NEEDLE, many});  // warm the page cache
    std::printf("the machine as it is, %s\n", load_average_line().c_str());
    many_hits_row(many, rounds);
  }
  return 0;
}
