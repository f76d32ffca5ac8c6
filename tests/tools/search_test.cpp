#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/thread.h"
#include "support/deep_tree.h"
#include "support/live_heap.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tools/search_order.h"
#include "tools/search.h"

// Opens of the mount table by this process: the C++ library opens a file stream through fopen64.
std::atomic<int> mount_table_opens{0};

extern "C" FILE* fopen64(const char* path, const char* mode) {
  using Open = FILE* (*)(const char*, const char*);
  static const Open next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "fopen64"));
  if (std::strcmp(path, "/proc/self/mountinfo") == 0) ++mount_table_opens;
  return next(path, mode);
}

namespace bl {
namespace {

// A hit as the window shows it: its path from the root and its line's text.
struct Found {
  std::string path;
  std::optional<std::uint32_t> line;
  std::optional<std::string> text;
  bool operator==(const Found&) const = default;
};

// A run's events as the window takes them: the hits with their paths and shown texts.
struct Taken {
  std::vector<SearchFolder> folders;
  std::vector<Found> hits;  // whole paths
  // The hit an event is, if it is one.
  std::optional<Found> take(SearchEvent& event) {
    if (auto* folder = std::get_if<SearchEvent::Folder>(&event.value)) folders.push_back(folder->folder);
    auto* hit = std::get_if<SearchEvent::Hit>(&event.value);
    if (!hit) return std::nullopt;
    return Found{hit_path(folders, hit->hit), hit->hit.line,
                 hit->hit.text ? std::optional(hit_text(*hit->hit.text)) : std::nullopt};
  }
};

struct Outcome {
  std::vector<Found> hits;          // relative paths
  std::vector<std::uint64_t> progress;
  std::vector<SearchEvent::Done> done;
};

struct SearchTree {
  SearchTree() = default;
  explicit SearchTree(const std::filesystem::path& parent) : dir(parent) {}
  TempDir dir;
  const std::size_t threads = running_threads();
  // The readers and workers drop their senders a moment before their threads end: the test
  // must not end (and exit) while one is still ending.
  ~SearchTree() { EXPECT_TRUE(wait_for_threads(threads)); }

  Outcome run(std::optional<std::string> mask, std::optional<std::string> content, bool regex = false,
              bool case_sensitive = false, CancelFlag cancel = std::make_shared<std::atomic<bool>>(false),
              std::size_t threads = 0) {
    auto [sender, receiver] = channel<SearchEvent>();
    search_worker(
        {std::move(sender), dir.str(), std::move(mask), std::move(content), regex, case_sensitive, cancel, threads});
    return drain(receiver);
  }
  // The rest of a run's events, after those `taken` has had.
  Outcome drain(Receiver<SearchEvent>& receiver, Taken taken = {}) {
    Outcome out;
    for (auto got = receiver.recv(); got.has_value(); got = receiver.recv()) {
      if (std::optional<Found> hit = taken.take(*got.value)) {
        hit->path = hit->path.substr(dir.str().size() + 1);
        out.hits.push_back(std::move(*hit));
      } else if (std::holds_alternative<SearchEvent::Folder>(got.value->value)) {
      } else if (auto* p = std::get_if<SearchEvent::Progress>(&got.value->value)) {
        out.progress.push_back(p->files);
      } else {
        out.done.push_back(std::get<SearchEvent::Done>(got.value->value));
      }
    }
    return out;
  }
};

std::vector<std::string> paths(const Outcome& out) {
  std::vector<std::string> names;
  for (const Found& hit : out.hits) names.push_back(hit.path);
  std::sort(names.begin(), names.end());
  return names;
}

Found line_hit(std::string path, std::uint32_t line, std::string text) { return {path, line, text}; }

[[maybe_unused]] void PrintTo(const Found& hit, std::ostream* out) {
  *out << hit.path;
  if (hit.line) *out << ":" << *hit.line;
  if (hit.text) *out << " \"" << hit.text->substr(0, 60) << (hit.text->size() > 60 ? "...\"" : "\"");
}


TEST(Search, WildcardMatch) {
  struct Case {
    std::u32string pattern, text;
    bool expected;
  } cases[] = {
      {U"*.rs", U"main.rs", true},    {U"*.rs", U"main.rs.bak", false}, {U"?.txt", U"a.txt", true},
      {U"?.txt", U"ab.txt", false},   {U"a*b*c", U"abc", true},         {U"a*b*c", U"axxbyyc", true},
      {U"a*b*c", U"axxbyyca", false}, {U"", U"", true},                 {U"", U"a", false},
      {U"*", U"", true},              {U"**?", U"é", true},             {U"a*", U"b", false},
      {U"*a*a*a*a*a*b", std::u32string(200, U'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.expected);
  }
}

TEST(Search, MasksIgnoreCaseAndOnlyPlainFilesCount) {
  SearchTree t;
  t.dir.write("Main.RS", "");
  t.dir.write("sub/lib.rs", "");
  t.dir.write("main.rs.bak", "");
  t.dir.mkdir("folder.rs");
  ASSERT_EQ(::symlink("Main.RS", (t.dir.str() + "/link.rs").c_str()), 0);
  ASSERT_EQ(::mkfifo((t.dir.str() + "/pipe.rs").c_str(), 0600), 0);
  EXPECT_EQ(paths(t.run("*.rs", std::nullopt)), (std::vector<std::string>{"Main.RS", "sub/lib.rs"}));
  for (auto every : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    const Outcome all = t.run(every, std::nullopt);
    EXPECT_EQ(paths(all), (std::vector<std::string>{"Main.RS", "main.rs.bak", "sub/lib.rs"}));
    ASSERT_EQ(all.done.size(), 1u);
    EXPECT_EQ(all.done[0].files, 3u);
    EXPECT_EQ(all.done[0].hits, 3u);
    EXPECT_FALSE(all.hits[0].line);
  }
}

TEST(Search, ContentHits) {
  SearchTree t;
  t.dir.write("a.log", "ok\nan error here\r\nERROR twice ERROR\nError\n");
  t.dir.write("b.log", "x\nx\nfoo\nx\nx\nx\n   fooo   \t");
  t.dir.write("latin1.log", "error caf\xE9\n");
  t.dir.write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0error", 16));
  struct Case {
    const char* content;
    bool regex, case_sensitive;
    std::vector<Found> expected;
  } cases[] = {
      {"error", false, false,
       {line_hit("a.log", 2, "an error here"), line_hit("a.log", 3, "ERROR twice ERROR"), line_hit("a.log", 4, "Error")}},
      {"Error", false, true, {line_hit("a.log", 4, "Error")}},
      {"fo+", true, false, {line_hit("b.log", 3, "foo"), line_hit("b.log", 7, "fooo")}},
      {"FO+", true, true, {}},
      {"caf", false, true, {}},  // found in the Latin-1 bytes, which are not UTF-8
      {" ", false, false, {line_hit("a.log", 2, "an error here"), line_hit("a.log", 3, "ERROR twice ERROR"),
                           line_hit("b.log", 7, "fooo")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Outcome out = t.run(std::nullopt, c.content, c.regex, c.case_sensitive);
    std::sort(out.hits.begin(), out.hits.end(), [](const Found& a, const Found& b) {
      return std::tie(a.path, a.line) < std::tie(b.path, b.line);
    });
    EXPECT_EQ(out.hits, c.expected);
    ASSERT_EQ(out.done.size(), 1u);
    EXPECT_EQ(out.done[0].files, 4u);  // unreadable contents still count
    EXPECT_EQ(out.done[0].hits, c.expected.size());
  }
}

TEST(Search, APatternThatDoesNotCompileSearchesNothing) {
  SearchTree t;
  t.dir.write("a.txt", "(");
  for (const char* pattern : {"(", "(?=x)", "(a)\\1"}) {
    SCOPED_TRACE(pattern);
    const Outcome out = t.run("*.txt", pattern, true);
    EXPECT_TRUE(out.hits.empty());
    ASSERT_EQ(out.done.size(), 1u);
    EXPECT_EQ(out.done[0].files, 0u);
  }
}

// One line of 10 MiB, then a short one: the long line is matched whole, as grep matches it.
TEST(Search, ALineOf10MiBIsMatchedWhole) {
  SearchTree t;
  const std::string filler(10 << 20, 'a');
  t.dir.write("one.txt", "START" + filler + "END\na\n");
  t.dir.write("spaces.txt", std::string(3 << 20, ' ') + "needle" + std::string(3 << 20, ' ') + "\n");
  const std::string start_text = "START" + std::string(195, 'a');
  struct Case {
    const char* content;
    bool regex, case_sensitive;
    std::vector<Found> expected;
  } cases[] = {
      {"START.*END", true, true, {line_hit("one.txt", 1, start_text)}},
      {"start.*end", true, false, {line_hit("one.txt", 1, start_text)}},
      {"^a", true, true, {line_hit("one.txt", 2, "a")}},
      {"a$", true, true, {line_hit("one.txt", 2, "a")}},
      {"^START(a|b)+END$", true, true, {line_hit("one.txt", 1, start_text)}},
      {"aEND", false, true, {line_hit("one.txt", 1, start_text)}},
      {"aend", false, false, {line_hit("one.txt", 1, start_text)}},
      {"needle", false, true, {line_hit("spaces.txt", 1, "needle")}},
      {"NEEDLE", false, false, {line_hit("spaces.txt", 1, "needle")}},
      {"^ +needle +$", true, false, {line_hit("spaces.txt", 1, "needle")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Outcome out = t.run(std::nullopt, c.content, c.regex, c.case_sensitive);
    EXPECT_EQ(out.hits, c.expected);
  }
}

TEST(Search, HitTextsAreTrimmedAndCutTo200Characters) {
  SearchTree t;
  std::string line = "  \t" + std::string(150, 'x') + "é" + std::string(149, 'y') + "  ";
  t.dir.write("long.txt", line + "\n");
  const Outcome out = t.run(std::nullopt, "é");
  ASSERT_EQ(out.hits.size(), 1u);
  EXPECT_EQ(*out.hits[0].text, std::string(150, 'x') + "é" + std::string(49, 'y'));
}

TEST(Search, ProgressEvery30CountedFiles) {
  for (int count : {59, 60}) {
    SearchTree t;
    for (int i = 0; i < count; ++i) t.dir.write("f" + std::to_string(i) + ".txt", "");
    t.dir.write("skipped.md", "");
    const Outcome out = t.run("*.txt", std::nullopt);
    EXPECT_EQ(out.progress, (count == 59 ? std::vector<std::uint64_t>{30} : std::vector<std::uint64_t>{30, 60}));
    EXPECT_EQ(out.done.size(), 1u);
  }
}

TEST(Search, CancelGivesExactlyOneDone) {
  SearchTree t;
  for (int i = 0; i < 400; ++i) t.dir.write("d" + std::to_string(i % 7) + "/f" + std::to_string(i), "hit\nhit\n");
  // Set before the start: nothing is counted.
  auto preset = std::make_shared<std::atomic<bool>>(true);
  const Outcome none = t.run(std::nullopt, "hit", false, false, preset);
  ASSERT_EQ(none.done.size(), 1u);
  EXPECT_EQ(none.done[0].files, 0u);
  EXPECT_TRUE(none.hits.empty());
  // Set while the run goes on: what was sent is what Done counts, on one thread or several.
  for (std::size_t threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = channel<SearchEvent>();
    spawn_detached([q = SearchQuery{std::move(sender), t.dir.str(), std::nullopt, "hit", false, false, cancel,
                                    threads}]() mutable { search_worker(std::move(q)); });
    auto first = receiver.recv();
    ASSERT_TRUE(first.has_value());
    cancel->store(true);
    Taken taken;
    const bool first_is_hit = taken.take(*first.value).has_value();
    Outcome rest = t.drain(receiver, std::move(taken));
    ASSERT_EQ(rest.done.size(), 1u);
    EXPECT_EQ(rest.done[0].hits, rest.hits.size() + (first_is_hit ? 1 : 0));
    EXPECT_LE(rest.done[0].files, 400u);
  }
}

// A line longer than the blocks the file is read in, and lines on both sides of a block edge.
TEST(Search, LongLinesAndBlockEdgesKeepLineNumbers) {
  SearchTree t;
  std::string text = std::string(3 << 20, 'a') + "needle" + std::string(100, 'b') + "\n";
  for (int i = 2; i <= 300000; ++i) text += (i % 100000 == 0 ? "needle " : "line ") + std::to_string(i) + "\n";
  t.dir.write("big.txt", text);
  for (bool case_sensitive : {true, false}) {
    const Outcome out = t.run(std::nullopt, "needle", false, case_sensitive);
    ASSERT_EQ(out.hits.size(), 4u);
    EXPECT_EQ(out.hits[0].line, 1u);
    EXPECT_EQ(out.hits[0].text->size(), 200u);
    EXPECT_EQ(out.hits[1], line_hit("big.txt", 100000, "needle 100000"));
    EXPECT_EQ(out.hits[3], line_hit("big.txt", 300000, "needle 300000"));
  }
}

// The needle cut in two by the edge of the 1 MiB read blocks, on line 2.
TEST(Search, ANeedleAcrossABlockEdgeIsFound) {
  SearchTree t;
  t.dir.write("edge.txt", "x\n" + std::string((1 << 20) - 5, 'a') + "needle\n");
  for (bool case_sensitive : {true, false}) {
    const Outcome out = t.run(std::nullopt, "needle", false, case_sensitive);
    ASSERT_EQ(out.hits.size(), 1u);
    EXPECT_EQ(out.hits[0].line, 2u);
  }
}

std::vector<std::uint32_t> lines_of(const Outcome& out, const std::string& path) {
  std::vector<std::uint32_t> lines;
  for (const Found& hit : out.hits)
    if (hit.path == path) lines.push_back(*hit.line);
  return lines;
}

// Lines end at a line feed, less a carriage return before it (also on a last line without a
// line feed): anchors, word edges and classes see each line alone, whatever the line ends.
TEST(Search, PatternsSeeEachLineAlone) {
  SearchTree t;
  const std::vector<std::string> lines{"needle", "  needle  ", "", "xneedle", "needle x", "final needle"};
  std::string lf, crlf;
  for (const std::string& line : lines) {
    lf += (lf.empty() ? "" : "\n") + line;
    crlf += (crlf.empty() ? "" : "\r\n") + line;
  }
  t.dir.write("lf.txt", lf);
  t.dir.write("crlf.txt", crlf + "\r");
  struct Case {
    const char* content;
    bool regex;
    std::vector<std::uint32_t> lines;
  } cases[] = {
      {"needle$", true, {1, 4, 6}},   {"NEEDLE$", true, {1, 4, 6}},     {"^needle", true, {1, 5}},
      {"\\Aneedle", true, {1, 5}},    {"needle\\z", true, {1, 4, 6}},   {"(?-m)^x", true, {4}},
      {"\\bneedle\\b", true, {1, 2, 5, 6}}, {"^$", true, {3}},          {"e\\s", true, {2, 5}},
      {"^", true, {1, 2, 3, 4, 5, 6}}, {"[^a-z]needle", true, {2, 6}}, {"le\\n", true, {}},
      {"x$", true, {5}},              {"needle ", false, {2, 5}},       {"le\r", false, {}},
      {"e\nx", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const Outcome out = t.run(std::nullopt, c.content, c.regex, false);
    EXPECT_EQ(lines_of(out, "lf.txt"), c.lines);
    EXPECT_EQ(lines_of(out, "crlf.txt"), c.lines);
  }
}

// Several threads give the hits of one thread, in the same order, on trees where parts finish
// out of order: a big file first, many small ones, many folders, unreadable contents.
TEST(Search, ThreadsGiveTheHitsOfOneThread) {
  SearchTree t;
  std::string big;
  for (int i = 1; i <= 200000; ++i) big += (i % 20000 == 0 ? "a Needle line " : "filler line ") + std::to_string(i) + "\n";
  t.dir.write("a/0_big.txt", big);
  for (int i = 0; i < 300; ++i) {
    std::string text = "first\n";
    for (int l = 0; l < i % 5; ++l) text += (l % 2 ? "needle\r\n" : "x NEEDLE x\n");
    t.dir.write("a/f" + std::to_string(i) + ".txt", text + (i % 3 ? "needle at the end" : ""));
  }
  std::string deep = "deep";
  for (int d = 0; d < 20; ++d) {
    deep += "/d" + std::to_string(d);
    t.dir.write(deep + "/n.txt", "needle " + std::to_string(d) + "\n");
  }
  for (int i = 0; i < 150; ++i) t.dir.write("many/m" + std::to_string(i) + "/x.txt", i % 2 ? "needle\n" : "none\n");
  t.dir.write("bad/latin1.txt", "needle caf\xE9\n");
  t.dir.write("bad/empty.txt", "");
  t.dir.write("bad/cut.txt", "needle \xE2\x82");
  for (int i = 0; i < 40; ++i) t.dir.write("top" + std::to_string(i) + "/needle.txt", "needle\n");
  struct Case {
    std::optional<std::string> content;
    bool regex, case_sensitive;
  } cases[] = {
      {std::nullopt, false, false}, {"needle", false, true}, {"NEEDLE", false, false}, {"ne+dle$", true, false},
      {"^a Needle", true, true}, {"\\Aneedle", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.value_or("names only"));
    const auto flag = [] { return std::make_shared<std::atomic<bool>>(false); };
    const Outcome one = t.run(std::nullopt, c.content, c.regex, c.case_sensitive, flag(), 1);
    ASSERT_FALSE(one.hits.empty());
    for (std::size_t threads : {2u, 8u}) {
      const Outcome many = t.run(std::nullopt, c.content, c.regex, c.case_sensitive, flag(), threads);
      EXPECT_EQ(many.hits, one.hits) << threads << " threads";
      ASSERT_EQ(many.done.size(), 1u);
      EXPECT_EQ(many.done[0].files, one.done[0].files);
      EXPECT_EQ(many.done[0].hits, one.hits.size());
      EXPECT_EQ(many.progress, one.progress);
    }
  }
}

// Long lines fill the memory kept for hits before their number does: the hits after are
// counted, not sent, and what was sent stays within the bound.
TEST(Search, HitsPastTheKeptMemoryAreCountedOnly) {
  SearchTree t;
  constexpr std::size_t LINES = 40000;
  const std::string line = std::string(400, ' ') + "needle " + std::string(1000, 'y') + "\n";
  std::string text;
  text.reserve(LINES * line.size());
  for (std::size_t i = 0; i < LINES; ++i) text += line;
  t.dir.write("long.txt", text);
  const Outcome out = t.run(std::nullopt, "needle");
  ASSERT_EQ(out.done.size(), 1u);
  EXPECT_EQ(out.done[0].hits, LINES);
  EXPECT_LT(out.hits.size(), LINES);
  EXPECT_GT(out.hits.size(), MOST_KEPT_BYTES / (2 * (HIT_LINE_BYTES + sizeof(SearchHit))));
  EXPECT_LE(out.hits.size() * HIT_LINE_BYTES, MOST_KEPT_BYTES);
  EXPECT_EQ(*out.hits[0].text, "needle " + std::string(HIT_TEXT_CHARS - 7, 'y'));
}

// Hits down a chain of folders share their folders: what the window keeps grows with the
// hits, not with their depth (each hit holding its whole path would take some 200 MB here).
TEST(Search, HitsDownADeepChainKeepMemoryThatGrowsWithTheirNumber) {
  SearchTree t("/dev/shm");
  constexpr int LEVELS = 3000;
  constexpr int HITS_A_FILE = 20;
  std::string leaf;
  for (int i = 0; i < HITS_A_FILE; ++i) leaf += "a needle\n";
  make_chain(t.dir.str(), LEVELS, "d", leaf, ChainLeaves::EveryLevel);
  const std::size_t before = live_heap_bytes();
  {
    SearchState state = new_search_state(t.dir.str());
    state.content_text = "needle";
    state.start_asked = t.dir.str();
    ASSERT_FALSE(start_search_in(state, t.dir.str(), true));
    ASSERT_TRUE(wait_until([&] { return !poll_search(state); }, std::chrono::minutes(5)));
    ASSERT_EQ(state.results.size(), static_cast<std::size_t>(LEVELS * HITS_A_FILE));
    // Other threads may free more than the search keeps meanwhile: a shrunk heap held nothing.
    const std::size_t after = live_heap_bytes();
    const std::size_t held = after > before ? after - before : 0;
    EXPECT_LT(held, std::size_t{24} << 20);
    // Folders arrive in walk order, so the chain's deepest is the last; one path is rebuilt, as the
    // window rebuilds only the rows it shows.
    const auto deepest = std::ranges::max_element(state.results, {}, &SearchHit::folder);
    EXPECT_EQ(hit_path(state.folders, *deepest).size(), t.dir.str().size() + 2 * LEVELS + std::string("/leaf").size());
    EXPECT_EQ(hit_text(*state.results.back().text), "a needle");
  }
  remove_chain(t.dir.str());
}

// Results handed off in nested streams go out in walk order, whichever stream ends first; a
// walker held back while results wait goes on once its own stream is the one sent next.
TEST(Search, HandedOffResultsGoOutInWalkOrder) {
  auto [sender, receiver] = channel<SearchEvent>();
  const auto file = [](const std::string& name) { return CountedFile{"", name, {SearchHit{}}}; };
  {
    OrderedResults results(std::move(sender), std::make_shared<std::atomic<bool>>(false), "/r");
    ResultStream& root = *results.root();
    results.add(root, {file("a")});
    const std::shared_ptr<ResultStream> first = results.hand_off(root);
    const std::shared_ptr<ResultStream> inner = results.hand_off(*first);
    results.add(*first, {file("c")});
    results.add(root, {CountedFile{"", "big", {{0, "", 1, std::string(OrderedResults::MOST_HELD_BYTES, 'x')}}}});
    results.add(root, {file("d")});
    EXPECT_FALSE(results.room());
    std::atomic<bool> went_on{false};
    ScopedThread held([&] {
      while (!results.wait_for_room(root, std::chrono::milliseconds(50))) {
      }
      went_on = true;
    });
    results.add(*inner, {file("b")});
    results.end(*inner);
    results.end(*first);
    EXPECT_TRUE(wait_until([&] { return went_on.load(); }));
    results.end(root);
    results.finish();
  }
  std::vector<std::string> hits;
  std::optional<SearchEvent::Done> done;
  Taken taken;
  for (auto got = receiver.try_recv(); got.has_value(); got = receiver.try_recv()) {
    if (std::optional<Found> hit = taken.take(*got.value)) hits.push_back(hit->path);
    if (auto* d = std::get_if<SearchEvent::Done>(&got.value->value)) done = *d;
  }
  EXPECT_EQ(hits, (std::vector<std::string>{"/r/a", "/r/b", "/r/c", "/r/big", "/r/d"}));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->files, 5u);
  EXPECT_EQ(done->hits, 5u);
}

// Bind mounts leading back to the root, in the root and in a part of the walk that another
// thread took: every thread skips them as the walk of one thread does. Mounting needs a mount namespace of its
// own, in a child process; the test is skipped where the system refuses one.
TEST(Search, ALoopThroughABindMountIsSkippedByEveryThread) {
  SearchTree t;
  for (int i = 0; i < 100; ++i) t.dir.write("f" + std::to_string(i) + "/x.txt", "needle\n");
  t.dir.write("z/y.txt", "needle\n");
  t.dir.mkdir("z/loop");
  t.dir.mkdir("loop");
  constexpr int REFUSED = 77;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto bind_root = [&](const std::string& at) {
      return ::mount(t.dir.str().c_str(), (t.dir.str() + at).c_str(), nullptr, MS_BIND, nullptr) == 0;
    };
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !bind_root("/loop") || !bind_root("/z/loop"))
      ::_exit(REFUSED);
    const auto flag = [] { return std::make_shared<std::atomic<bool>>(false); };
    const Outcome one = t.run(std::nullopt, "needle", false, false, flag(), 1);
    bool same = one.hits.size() == 101;
    for (int i = 0; i < 20 && same; ++i) same = t.run(std::nullopt, "needle", false, false, flag(), 8).hits == one.hits;
    ::_exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == REFUSED) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Every thread's walk meets mounts; the run reads the mount table once, and a walk that meets
// none never reads it.
TEST(Search, ATreeOfManyFoldersAndMountsReadsTheMountTableOnce) {
  SearchTree t;
  constexpr int FOLDERS = 200, MOUNTS = 12;
  for (int i = 0; i < FOLDERS; ++i) t.dir.write("f" + std::to_string(i) + "/x.txt", "needle\n");
  constexpr int REFUSED = 77;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(REFUSED);
    const auto flag = [] { return std::make_shared<std::atomic<bool>>(false); };
    mount_table_opens = 0;
    const bool none_read = t.run(std::nullopt, "needle", false, false, flag(), 8).hits.size() == FOLDERS &&
                           mount_table_opens == 0;
    for (int i = 0; i < MOUNTS; ++i) {
      const std::string at = t.dir.str() + "/f" + std::to_string(i * FOLDERS / MOUNTS) + "/disk";
      if (::mkdir(at.c_str(), 0755) != 0 || ::mount("tmpfs", at.c_str(), "tmpfs", 0, nullptr) != 0) ::_exit(REFUSED);
      t.dir.write(at.substr(t.dir.str().size() + 1) + "/y.txt", "needle\n");
    }
    mount_table_opens = 0;
    const std::size_t hits = t.run(std::nullopt, "needle", false, false, flag(), 8).hits.size();
    std::printf("hits %zu, mount table read %d times\n", hits, mount_table_opens.load());
    std::fflush(stdout);
    ::_exit(none_read && hits == FOLDERS + MOUNTS && mount_table_opens == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == REFUSED) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// 30,000 levels under the usual limit of 1,024 open files, beside a short chain: every thread
// keeps few folders open whatever the depth, and the deep leaf still comes first.
TEST(Search, ATreeDeeperThanAnyStackIsSearchedWithFewFoldersOpen) {
  SearchTree t("/dev/shm");
  t.dir.mkdir("deep");
  t.dir.mkdir("short");
  make_chain(t.dir.str() + "/deep", 30000, "d", "a needle\n");
  make_chain(t.dir.str() + "/short", 100, "d", "a needle\n");
  {
    const ScopedFileLimit limit(1024);
    const int before = open_descriptors();
    for (std::optional<std::string> content : {std::optional<std::string>{}, std::optional<std::string>{"needle"}}) {
      const Outcome out = t.run("leaf", content, false, false, std::make_shared<std::atomic<bool>>(false), 8);
      ASSERT_EQ(out.hits.size(), 2u);
      EXPECT_EQ(out.hits[0].path.size(), std::string("deep/").size() + 30000 * 2 + std::string("leaf").size());
      EXPECT_TRUE(out.hits[1].path.starts_with("short/d/"));
      EXPECT_EQ(out.hits[1].line, content ? std::optional<std::uint32_t>(1) : std::nullopt);
      EXPECT_EQ(out.done[0].files, 2u);
    }
    EXPECT_EQ(open_descriptors(), before);
  }
  remove_chain(t.dir.str() + "/deep");
  remove_chain(t.dir.str() + "/short");
}

// The hits of the few files a mask lets through go out while the walk goes on: cancelled at its
// first hit, a run has counted only the files it met by then, not the sixteen the readers take
// at once. A run held back by the gathering can never count fewer; a loaded machine may let the
// walk run on past the cancel once in a while, so the run gets a few tries.
TEST(Search, AMaskThatFindsFewFilesSendsTheirHitsAsTheWalkGoesOn) {
  SearchTree t;
  for (int d = 0; d < 20; ++d) {
    const std::string folder = "d" + std::to_string(d) + "/";
    t.dir.write(folder + "wanted.txt", "needle\n");
    for (int i = 0; i < 600; ++i) t.dir.write(folder + "other" + std::to_string(i) + ".dat", "");
  }
  const auto files_at_first_hit = [&] {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = channel<SearchEvent>();
    spawn_detached([q = SearchQuery{std::move(sender), t.dir.str(), "*.txt", "needle", false, false, cancel, 4}]() mutable {
      search_worker(std::move(q));
    });
    Taken taken;
    for (auto got = receiver.recv(); got.has_value(); got = receiver.recv())
      if (taken.take(*got.value)) break;
    cancel->store(true);
    const Outcome rest = t.drain(receiver, std::move(taken));
    EXPECT_EQ(rest.done.size(), 1u);
    return rest.done.empty() ? std::uint64_t{0} : rest.done[0].files;
  };
  std::vector<std::uint64_t> counts;
  for (int attempt = 0; attempt < 5; ++attempt) {
    counts.push_back(files_at_first_hit());
    if (counts.back() < 16u) return;
  }
  ADD_FAILURE() << "every run had counted 16 files or more at its first hit: " << testing::PrintToString(counts);
}

// A plain needle is looked for by one of its bytes: found at the very start and end of a file,
// after a line crowded with near misses, and never in a part of it.
TEST(Search, ANeedleIsFoundWhereverItLies) {
  SearchTree t;
  std::string crowd;
  for (int i = 0; i < 2000; ++i) crowd += "X_8 ";
  t.dir.write("start.txt", "X_9 first\n");
  t.dir.write("end.txt", "x\nlast X_9");
  t.dir.write("whole.txt", "X_9");
  t.dir.write("crowd.txt", crowd + "X_9\n" + crowd + "\nX_9\n");
  t.dir.write("parts.txt", "X_\n_9\nX_ 9\n");
  const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> expected{
      {"start.txt", {1}}, {"end.txt", {2}}, {"whole.txt", {1}}, {"crowd.txt", {1, 3}}, {"parts.txt", {}}};
  for (bool case_sensitive : {true, false}) {
    SCOPED_TRACE(case_sensitive);
    const Outcome out = t.run(std::nullopt, "X_9", false, case_sensitive);
    for (const auto& [path, lines] : expected) EXPECT_EQ(lines_of(out, path), lines) << path;
  }
}

// A file whose reported size is not its length (the system's own files say 0 and come in short
// reads) is read to its end: the process's memory map tells each of its many areas.
TEST(Search, AFileLongerThanItsSizeIsReadWhole) {
  for (const char* content : {"VmFlags:", "^VmFlags:"}) {
    SCOPED_TRACE(content);
    auto [sender, receiver] = channel<SearchEvent>();
    search_worker({std::move(sender), "/proc/self", "smaps", content, content[0] == '^', true,
                   std::make_shared<std::atomic<bool>>(false)});
    std::vector<std::uint32_t> lines;
    Taken taken;
    for (auto got = receiver.recv(); got.has_value(); got = receiver.recv())
      if (std::optional<Found> hit = taken.take(*got.value); hit && hit->path == "/proc/self/smaps")
        lines.push_back(*hit->line);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_GT(lines.back(), 200u);
  }
}

long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A sparse file far larger than the blocks, one line of zero bytes, is read in blocks by a
// plain search, with case or without: the peak memory stays where it was (256 MiB keeps the
// sanitized debug build quick; the size does not change the rule).
TEST(Search, ASparseFileKeepsMemoryFlat) {
  SearchTree t;
  const std::string sparse = t.dir.str() + "/sparse.bin";
  const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 256LL << 20), 0);
  ::close(fd);
  t.dir.write("small.txt", "a needle\n");
  for (bool case_sensitive : {true, false}) {
    SCOPED_TRACE(case_sensitive);
    const long before = peak_kib();
    const Outcome out = t.run(std::nullopt, "needle", false, case_sensitive);
    EXPECT_EQ(paths(out), (std::vector<std::string>{"small.txt"}));
    EXPECT_EQ(out.done[0].files, 2u);
    EXPECT_LT(peak_kib() - before, 64 * 1024);
  }
}

}  // namespace
}  // namespace bl
