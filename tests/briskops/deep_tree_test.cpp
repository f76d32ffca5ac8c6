// Copy and move of trees deeper than the default limit of open files.
#include "briskops/copy_move.h"

#include "support/deep_tree.h"
#include "support/temp_dir.h"
#include "worker_driver.h"

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace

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
