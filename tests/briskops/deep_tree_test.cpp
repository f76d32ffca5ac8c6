// Copy and move of trees deeper than the default limit of open files.
#include "briskops/copy_move.h"

#include "support/deep_tree.h"
#include "support/growth.h"
#include "support/temp_dir.h"
#include "worker_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

namespace bl {

namespace fs = std::filesystem;

namespace {

ProgressMessage::Finished finished(const std::vector<ProgressMessage>& messages) {
  for (const auto& m : messages)
    if (const auto* f = std::get_if<ProgressMessage::Finished>(&m.value)) return *f;
  ADD_FAILURE() << "no Finished";
  return {};
}

std::vector<ProgressMessage> run(CopyMoveRequest request) {
  WorkerDriver driver;
  return driver.run([request](Sender<ProgressMessage> progress, Receiver<JobControl> control) {
    run_copy_move(std::move(progress), std::move(control), request);
  });
}

// The processor time this process has spent, user and system.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor time of copying a chain of `levels` folders.
double chain_copy_seconds(const TempDir& dir, int levels) {
  const std::string name = std::to_string(levels);
  const std::string source = dir.mkdir("src" + name).string();
  make_chain(source, levels);
  const std::string copy = dir.mkdir("copy" + name).string();
  const double start = cpu_seconds();
  const auto copied = run({{source + "/d"}, copy});
  const double took = cpu_seconds() - start;
  EXPECT_EQ(finished(copied).errors, 0u);
  EXPECT_EQ(chain_shape(copy).levels, levels);
  remove_chain(source);
  remove_chain(copy);
  return took;
}

}  // namespace

// Each level's own work is the same at any depth: eight times the levels cost about eight times
// the time, not sixty-four (a path read again from the root for each level). The best of two
// runs of each keeps a busy machine's stalls out of the ratio.
TEST(DeepTrees, ACopyCostsInProportionToItsDepth) {
  TempDir dir("/dev/shm");
  const auto best_of_two = [&](int levels) {
    return std::min(chain_copy_seconds(dir, levels), chain_copy_seconds(dir, levels));
  };
  const double shallow = best_of_two(1000);
  const double deep = best_of_two(8000);
  EXPECT_LT(deep, 16 * shallow) << "1,000 levels " << shallow << " s, 8,000 levels " << deep << " s";
}

// A small file in every folder of a chain: each level's file is copied in a folder found from
// the one above, not opened again from the top, so ten times the levels cost about ten times.
TEST(DeepTrees, ACopyWithAFileAtEveryLevelCostsInProportionToItsDepth) {
  TempDir dir("/dev/shm");
  int round = 0;
  std::vector<std::string> chains;  // removed untimed, before the next run
  const auto remove_chains = [&] {
    for (const std::string& chain : std::exchange(chains, {})) remove_chain(chain);
  };
  const double growth = growth_from_1000_to_10000([&](std::size_t levels) -> std::function<void()> {
    remove_chains();
    const std::string name = std::to_string(round++);
    const std::string source = dir.mkdir("src" + name).string();
    make_chain(source, static_cast<int>(levels), "d", "leaf", ChainLeaves::EveryLevel);
    const std::string copy = dir.mkdir("copy" + name).string();
    chains = {source, copy};
    return [source, copy, levels] {
      // On this thread: the measure is its processor time.
      auto [progress_tx, progress_rx] = channel<ProgressMessage>();
      auto [control_tx, control_rx] = channel<JobControl>();
      run_copy_move(std::move(progress_tx), std::move(control_rx), {{source + "/d"}, copy});
      const auto messages = drain(progress_rx);
      EXPECT_EQ(finished(messages).errors, 0u);
      EXPECT_EQ(finished(messages).done, levels);
    };
  });
  remove_chains();
  EXPECT_LT(growth, 16.0) << "10,000 levels over 1,000";
}

// A file beside the subfolder at every level comes after the whole chain below it: each is
// copied into a folder found again on the way back up. Too big to be copied beside others.
TEST(DeepTrees, FilesBesideAChainArriveAtEveryLevel) {
  constexpr int LEVELS = 40;
  TempDir dir;
  fs::path level = dir.mkdir("src/top");
  for (int i = 0; i < LEVELS; ++i) {
    std::ofstream(level / "z") << std::to_string(i) + std::string(70'000, '.');
    level /= "d";
    fs::create_directory(level);
  }
  const auto copied = run({{(dir.path() / "src/top").string()}, dir.mkdir("copy").string()});
  EXPECT_EQ(finished(copied).errors, 0u);
  EXPECT_EQ(finished(copied).done, static_cast<std::uint64_t>(LEVELS));
  level = dir.path() / "copy/top";
  for (int i = 0; i < LEVELS; ++i, level /= "d")
    EXPECT_EQ(read_file(level / "z"), std::to_string(i) + std::string(70'000, '.')) << i;
}

// Three times the levels the limit has descriptors for: a folder open per level, when making the
// copy's folders or removing the moved tree's, runs out part way.
TEST(DeepTrees, ACopyAndAMoveOfThreeThousandLevelsArriveWhole) {
  constexpr int LEVELS = 3000;
  TempDir dir("/dev/shm");
  const std::string source = dir.mkdir("src").string();
  make_chain(source, LEVELS, "d", "bottom");
  const ScopedFileLimit limit(1024);

  const auto copied = run({{source + "/d"}, dir.mkdir("copy").string()});
  EXPECT_EQ(finished(copied).done, 1u);
  EXPECT_EQ(finished(copied).errors, 0u);
  const ChainShape copy = chain_shape((dir.path() / "copy").string());
  EXPECT_EQ(copy.levels, LEVELS);
  EXPECT_EQ(copy.leaf, "bottom");

  const auto moved = run({{source + "/d"}, dir.mkdir("moved").string(), true});
  EXPECT_EQ(finished(moved).done, 1u);
  EXPECT_EQ(finished(moved).errors, 0u);
  const ChainShape arrived = chain_shape((dir.path() / "moved").string());
  EXPECT_EQ(arrived.levels, LEVELS);
  EXPECT_EQ(arrived.leaf, "bottom");
  EXPECT_FALSE(fs::exists(source + "/d")) << "the emptied source tree is removed";

  for (const char* folder : {"src", "copy", "moved"}) remove_chain((dir.path() / folder).string());
}

}  // namespace bl
