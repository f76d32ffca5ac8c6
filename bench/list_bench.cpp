// Lists and sorts a folder the way a tab's worker does, at 10,000, 100,000 and 1,000,000 files,
// against `find -printf` (name, size, time, type), a plain scandir+stat loop in natural order
// and `ls -l` on the same folder, all warm, taking turns, medians of several rounds. Then what a
// minute of polls of the unchanged folder costs, the name sort alone
// on the 1,000,000 listed rows against `sort -V` on the same names, and the time the UI thread
// takes to install a re-listing of them.
// Usage: list_bench --help
#include "bench_support.h"
#include "pane/pane.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

namespace bl {

namespace {
namespace fs = std::filesystem;

constexpr int SIZES[] = {10'000, 100'000, 1'000'000};

// Names with numbers, mixed case and a few extensions, so the natural order has work to do;
// every seventh file has a size (set without writing blocks).
std::string file_name(int i) {
  static const char* stems[] = {"IMG_", "report ", "Track", "data-", "notes_v"};
  static const char* extensions[] = {".jpg", ".PDF", ".mp3", ".csv", ".txt"};
  const unsigned scrambled = static_cast<unsigned>(i) * 2654435761u % 1'000'000;
  return fmt::format("{}{}_{}{}", stems[i % 5], scrambled, i, extensions[(i / 5) % 5]);
}

void fill_folder(const fs::path& folder, int from, int to) {
  for (int i = from; i < to; ++i) {
    const int fd = ::open((folder / file_name(i)).c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror("create");
      std::exit(1);
    }
    if (i % 7 == 0 && ::ftruncate(fd, i % 10) != 0) std::perror("ftruncate");
    ::close(fd);
  }
}

// What the plain loop keeps of each entry: the same fields a tab shows.
struct PlainRow {
  std::string name;
  std::uint64_t size;
  std::int64_t mtime;
  bool is_dir;
};

int not_dot(const dirent* d) { return std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0; }

bool scandir_stat(const std::string& folder, std::size_t expected) {
  dirent** names = nullptr;
  const int n = ::scandir(folder.c_str(), &names, not_dot, ::versionsort);
  if (n < 0) return false;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<PlainRow> rows;
  rows.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    struct stat st{};
    if (::fstatat(fd, names[i]->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      rows.push_back({names[i]->d_name, static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, S_ISDIR(st.st_mode)});
    std::free(names[i]);
  }
  std::free(names);
  ::close(fd);
  return rows.size() == expected;
}

bool tab_listing(const std::string& folder, std::size_t expected) {
  const SortedRows rows = sorted_local_listing(folder, false, SortColumn::Name, SortOrder::Asc);
  return rows && rows->size() == expected + 1;  // and ".."
}

// Ours and each peer take turns, round after round, so that none always meets a warmer cache
// or a quieter machine.
void compare_listings(const std::string& folder, int files, int rounds) {
  const auto count = static_cast<std::size_t>(files);
  const Contender ours{"list and sort as a tab's worker", [&] { return tab_listing(folder, count); }};
  const std::vector<Contender> peers = {
      {"scandir+stat", [&] { return scandir_stat(folder, count); }, 1.0},
      {"find -printf",
       [&] { return run_tool({"find", folder, "-mindepth", "1", "-maxdepth", "1", "-printf", "%f\t%s\t%T@\t%y\n"}); }},
      {"ls -l", [&] { return run_tool({"ls", "-l", folder}); }},
  };
  // Each side runs once untimed first, which warms the caches; a run of 10,000 files alone lasts
  // a tenth of a second, too short to hold still on a loaded machine.
  lasting_timed_row(fmt::format("list {} files", files), "listings", 1.0, rounds, ours, peers);
}

// The UI thread's part of one file appearing in a watched folder of a million rows (the quick
// filter's rows kept in step), then of that file growing: the rows are made in memory.
void time_entry_update(int runs) {
  std::vector<PaneEntry> rows;
  rows.reserve(1'000'001);
  PaneEntry parent;
  parent.name = "..";
  parent.folder = std::make_shared<const std::string>("/big");
  parent.is_dir = parent.is_parent = true;
  rows.push_back(parent);
  for (int i = 0; i < 1'000'000; ++i) {
    PaneEntry row;
    row.name = file_name(i);
    row.folder = parent.folder;
    row.size = static_cast<std::uint64_t>(i);
    row.modified = i;
    rows.push_back(std::move(row));
  }
  std::vector<double> appear, grow;
  for (int run = 0; run < runs; ++run) {
    TabState tab;
    tab.path = "/big";
    PaneRows sorted = rows;
    sort_entries(sorted, SortColumn::Name, SortOrder::Asc, nullptr);  // as a worker hands them over
    tab.entries = std::move(sorted);
    tab.totals = listing_totals(tab.entries);
    tab.cursor = tab.entries.size() / 2;
    filtered_entries(tab);
    PaneEntry added;
    added.name = "appeared.txt";
    added.folder = parent.folder;
    added.modified = 1;
    appear.push_back(seconds([&] {
      apply_entry_updates(tab, {EntryUpdate{added.name, added}});
      return true;
    }));
    added.size = 3;
    grow.push_back(seconds([&] {
      apply_entry_updates(tab, {EntryUpdate{added.name, added}});
      return tab.entries.size() == rows.size() + 1;
    }));
  }
  fmt::print("one entry put in place in 1000000 rows (the UI thread's part): appearing {:.1f} ms, growing {:.1f} ms\n",
             median(appear) * 1e3, median(grow) * 1e3);
}

// What polling a folder that cannot be watched costs while nothing in it changes: the process's
// CPU over a minute of the background listing's polls (every 30 s), the workers' included.
void time_unchanged_polls(const std::string& folder, std::size_t files) {
  TabState tab = new_tab_state(folder);
  BackgroundListing state;
  const auto start = ListingClock::now();
  const auto run_until_taken = [&](ListingClock::time_point now) {
    do {
      background_listing_step(state, tab, false, false, ChangeSource::Polling, now);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (state.reply || tab.loading);
  };
  run_until_taken(start);  // the first listing
  const auto process_cpu = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  const double before = process_cpu();
  for (const auto at : {std::chrono::seconds(30), std::chrono::seconds(60)}) run_until_taken(start + at);
  const double per_minute = process_cpu() - before;
  fmt::print("a polled, unchanged folder of {} files: {:.3f} CPU-s per minute of polls (target <= 0.100: {}) | {}\n",
             files, per_minute, per_minute <= 0.1 ? "met" : "MISSED", load_average_line());
}

// The name sort alone on the listed rows (in the system's order), against `sort -V` reading
// the same names from a file, taking turns; each run of ours sorts a fresh copy, made untimed.
void compare_sorts(const std::string& folder, const fs::path& names_file, int rounds) {
  const ListingResult listed = list_local_dir(folder, false);
  if (!listed) std::exit(1);
  {
    std::ofstream out(names_file);
    for (const PaneEntry& row : *listed) out << row.name << '\n';
  }
  PaneRows rows;
  const auto sort_ours = [&] {
    sort_entries(rows, SortColumn::Name, SortOrder::Asc, nullptr);
    return true;
  };
  rows = *listed;
  sort_ours();  // warms up
  timed_row(fmt::format("sort {} names", listed->size()), rounds, {"ours", sort_ours},
            {{"sort -V", [&] { return run_tool({"sort", "-V", names_file.string()}); }, 1.0},
             {"sort -V --parallel=1", [&] { return run_tool({"sort", "-V", "--parallel=1", names_file.string()}); }}},
            [&] { rows = *listed; });
}

// The UI thread's part of a re-listing: a worker's sorted rows, one file more, installed in a
// tab that shows the folder (cursor and selection kept).
void time_install(const std::string& folder, int runs) {
  SortedRows before = sorted_local_listing(folder, false, SortColumn::Name, SortOrder::Asc);
  if (!before) std::exit(1);
  PaneRows after = *before;
  PaneEntry added = after.back();
  added.name += "_new";
  after.push_back(std::move(added));
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    TabState tab;
    tab.path = folder;
    tab.entries = *before;
    tab.cursor = tab.entries.size() / 2;
    tab.selection.insert(tab.entries, tab.cursor);
    // The rows let go are freed by whoever holds `returned`, as the worker does in the program.
    auto [spent, returned] = channel<PaneRows>();
    SortedListing listing{after, SortColumn::Name, SortOrder::Asc, std::move(spent)};
    times.push_back(seconds([&] {
      apply_sorted_listing(tab, std::move(listing), ListingInstall::KeepIfUnchanged);
      return tab.entries.size() == after.size();
    }));
  }
  fmt::print("install {} re-listed rows in a tab showing {} (the UI thread's part): {:.1f} ms\n", after.size(),
             before->size(), median(times) * 1e3);
}

// A header click on a tab of the folder (every row selected, so the selection has to follow):
// from the click until the rows show in the new order, against sorting the same rows in memory
// on the calling thread, the two alternating; and the longest the UI thread is held meanwhile.
void time_header_click(const std::string& folder, int runs) {
  SortedRows listed = sorted_local_listing(folder, false, SortColumn::Name, SortOrder::Asc);
  if (!listed) std::exit(1);
  std::vector<double> clicks, in_memory, holds;
  for (int run = 0; run < runs; ++run) {
    TabState tab;
    tab.path = folder;
    tab.entries = *listed;
    tab.totals = listing_totals(tab.entries);
    tab.cursor = tab.entries.size() / 2;
    select_all(tab);
    const std::string cursor_name = tab.entries[tab.cursor].name;
    double held = 0;
    const auto hold = [&held](auto step) {
      const auto start = std::chrono::steady_clock::now();
      step();
      held = std::max(held, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    clicks.push_back(seconds([&] {
      tab.sort_order = SortOrder::Desc;  // what the click on "Name" asks
      hold([&] { sort_again(tab); });
      // Looked for every millisecond, as frames drawn meanwhile would look (the program looks
      // at least every 16 ms), so that the looks take no core from the sort.
      while (tab.sorting) {
        hold([&] { (void)take_sorted_rows(tab); });
        if (tab.sorting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return tab.entries[tab.cursor].name == cursor_name && tab.selection.size() + 1 == tab.entries.size();
    }));
    holds.push_back(held);
    PaneRows rows = *listed;
    in_memory.push_back(seconds([&] {
      sort_entries(rows, SortColumn::Name, SortOrder::Desc, nullptr);
      return rows[1].name == tab.entries[1].name;
    }));
  }
  const double ratio = median(clicks) / median(in_memory);
  fmt::print("a click on the Name header of {} rows, all selected: shown in the new order after {:.3f} s against {:.3f} s "
             "sorting them in memory ({:.2f}x, target <= 1.50x: {}); the UI thread held at most {:.1f} ms at a time "
             "(target <= 100 ms: {}), medians of {} alternating runs | {}\n",
             listed->size(), median(clicks), median(in_memory), ratio, ratio <= 1.5 ? "met" : "MISSED",
             std::ranges::max(holds) * 1e3, std::ranges::max(holds) <= 0.1 ? "met" : "MISSED", runs,
             load_average_line());
}

constexpr std::string_view ROWS =
    "usage: list_bench [--rounds N] [FOLDER]\n"
    "\n"
    "Makes folders of 10,000, 100,000 and 1,000,000 files in a new folder inside FOLDER (an\n"
    "existing folder; default $TMPDIR or /tmp), removed at the end, and prints: listing and\n"
    "sorting each as a tab's worker does against a scandir+stat loop (target <= 1.0x), find\n"
    "-printf and ls -l; the name sort alone against sort -V (target <= 1.0x); the UI thread's\n"
    "part of an entry appearing and of installing a re-listing; a minute of polls; a click on\n"
    "the Name header of 1,000,000 rows against sorting them in memory (target <= 1.5x).\n";

}  // namespace

int program_main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured, into a log too
  const BenchArgs args =
      check_bench_args(argc, argv, rounds_help(ROWS, "  --rows header  only the header click row\n  --rows list    only the listing of 1,000,000 files\n"), {"rounds", "rows"}, 1);
  const int runs = args.number("rounds", 5, 5);
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "brisklane_list_bench");
  if (scratch.path.empty()) return 1;
  const fs::path folder = scratch.path / "files";
  fs::create_directory(folder);
  if (const auto only = args.options.find("rows"); only != args.options.end()) {
    fill_folder(folder, 0, SIZES[2]);
    if (only->second == "header") time_header_click(folder.string(), runs);
    else compare_listings(folder.string(), SIZES[2], runs);
    return 0;
  }
  time_entry_update(runs);
  fmt::print("folder {}, warm caches, medians of {} runs\n", folder.string(), runs);
  int made = 0;
  for (const int files : SIZES) {
    fill_folder(folder, made, files);
    made = files;
    compare_listings(folder.string(), files, runs);
  }
  time_unchanged_polls(folder.string(), static_cast<std::size_t>(made));
  compare_sorts(folder.string(), scratch.path / "names.txt", runs);
  time_install(folder.string(), runs);
  time_header_click(folder.string(), runs);
  fmt::print("{}\n", load_average_line());
  return 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
