/*
 * Takes video compression from the item menu to a configured job by calling the app's own
 * functions. A context action on the fixture's clip leaves either a message or a job in the app's
 * video feature; polling then collects the job's background probe, and a folder chooser reaches
 * the job by its id. The clip has to be on disk and listed before its row can be chosen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "actions_fixture.h"
#include "app/context_actions.h"
#include "app/features/video.h"
#include "app/file_ops.h"
#include "app/session_bar_requests.h"
#include "app_fixture.h"
#include "chrome/windows.h"
#include "support/wait.h"

namespace bl {
namespace {

struct VideoSteps : ActionsFixture {
  VideoSteps() {
    UI_LANG = 1;
    // The extension is enough to start a job, while the text inside makes the probe fail, which
    // the last test counts on.
    dir.write("left/clip.mp4", "not really a video");
    relist(Side::Left);
  }
  // Finds the row by path, so its index may change with the listing. A missing row fails the test,
  // but the caller still gets a default choice.
  ContextChoice compress_row() {
    const auto& entries = tab(Side::Left).entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entry_path(entries[i]) == left + "/clip.mp4") return {i, ContextAction::CompressVideo};
    ADD_FAILURE();
    return {};
  }
};

TEST_F(VideoSteps, MenuOffersCompressionForLocalVideoFilesOnly) {
  const auto offers = [](ItemMenuInput input) {
    const auto lines = item_menu_lines(input);
    return std::ranges::find(lines, ItemMenuLine(ContextAction::CompressVideo)) != lines.end();
  };
  EXPECT_TRUE(offers({.extension = "mkv"}));
  EXPECT_FALSE(offers({.extension = "txt"}));
  EXPECT_FALSE(offers({.extension = "mp4", .is_dir = true}));
  EXPECT_FALSE(offers({.extension = "mp4", .off_disk = true}));
  EXPECT_FALSE(offers({.extension = "mp4", .off_disk = true, .rename_refused = true, .delete_refused = true}));
}

TEST_F(VideoSteps, MissingToolsAreToldAndMakeNoJob) {
  {
    ScopedEnv path("PATH", "/nonexistent");
    run_context_action(app, Side::Left, compress_row());
    EXPECT_EQ(message_title(), "Video compression");
    EXPECT_TRUE(message_text().starts_with("ffmpeg not found (neither next to the executable nor on PATH).")) << message_text();
  }
  TempDir tools;
  // With ffmpeg alone in the only PATH folder, the message has to move on to ffprobe.
  std::filesystem::create_symlink("/usr/bin/ffmpeg", tools.path() / "ffmpeg");
  ScopedEnv path("PATH", tools.str());
  run_context_action(app, Side::Left, compress_row());
  EXPECT_TRUE(message_text().starts_with("ffprobe not found")) << message_text();
  EXPECT_TRUE(app.features.video->jobs.empty());
}

TEST_F(VideoSteps, AJobIsCreatedAnalysedAndGetsAChosenOutputFolder) {
  app.dialog.reset();
  run_context_action(app, Side::Left, compress_row());
  ASSERT_EQ(app.features.video->jobs.size(), 1u);
  EXPECT_EQ(app.features.video->jobs[0].id, 1u);
  EXPECT_EQ(app.features.video->jobs[0].source, left + "/clip.mp4");
  // Not a video: the probe's answer is an analysis error.
  wait_until([&] {
    // Polling belongs inside the wait: it takes the probe's answer and clears analysis.
    poll_video_jobs(app.features.video->jobs);
    return !app.features.video->jobs[0].analysis;
  });
  ASSERT_FALSE(app.features.video->jobs[0].analysis);
  EXPECT_TRUE(app.features.video->jobs[0].analysis_error);

  // Opening another video replaces the job still being configured.
  run_context_action(app, Side::Left, compress_row());
  ASSERT_EQ(app.features.video->jobs.size(), 1u);
  EXPECT_EQ(app.features.video->jobs[0].id, 2u);

  // The chooser names its job by id, so it needs 2, although the job sits at index 0.
  app.dialog = Dialog{Dialog::Chooser{.purpose = Dialog::Chooser::Purpose::VideoOutput, .path = right, .video_job = 2}};
  auto request = chooser_request(std::get<Dialog::Chooser>(app.dialog->value));
  ASSERT_TRUE(request);
  apply_file_op(app, std::move(*request));
  EXPECT_EQ(app.features.video->jobs[0].settings.output_folder, right);
}

}  // namespace
}  // namespace bl
