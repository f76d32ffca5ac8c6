// The video window, its settings grid and the jobs panel in real ImGui frames.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <fmt/format.h>

#include "core/text.h"
#include "support/imgui_harness.h"
#include "video/ui/video_ui.h"

namespace bl {
namespace {

// The path does not exist, so the windows have to draw from these figures alone. The expected
// texts derive from them: 1536 bytes is shown as 1.50 kB, and 60 s as 1 min.
VideoInfo hd_info() {
  VideoInfo info;
  info.path = "/nonexistent/v/clip.mov";
  info.width = 1920;
  info.height = 1080;
  info.duration = 60;
  info.bit_rate = 8'000'000;
  info.video_codec = "h264";
  info.fps = 29.97;
  info.size = 1536;
  info.audio_codec = "aac";
  info.audio_tracks = {{"aac", "eng", 2}, {"ac3", "", 6}};
  return info;
}

// Fills in the info directly, which puts the job in the state it would have after a successful
// analysis without running ffprobe.
VideoJob job_with_info(std::uint64_t id = 1) {
  VideoJob job = new_video_job(id, "/nonexistent/v/clip.mov", {"/usr/bin/ffmpeg", "/usr/bin/ffprobe"}, std::nullopt);
  job.info = hd_info();
  return job;
}

// The harness window, where the bodies draw.
ImGuiWindow* harness_window() { return ImGui::FindWindowByName("harness"); }

// Keeps one harness and the text logged by the latest frame, so a test can draw a window, look for
// words in it and click its footer. A check with shows() only concerns the last frame run through
// logged().
struct VideoUi : ::testing::Test {
  ImguiHarness ui{Theme::Dark, 15.0f, 1.0f, ImVec2(900, 1000)};
  std::string drawn;
  // Some tests leave the language at French, so each test of this fixture starts by choosing
  // English again.
  VideoUi() { UI_LANG = 1; }

  // Runs `draw` in the harness window, keeping the texts it drew.
  ImguiHarness::Body logged(std::function<void()> draw) {
    return ImguiHarness::in_window([this, draw] {
      // ImGui leaves the clipboard alone when nothing was logged. Emptying it first keeps a frame
      // without text from passing off the previous frame's words as its own.
      ImGui::SetClipboardText("");
      ImGui::LogToClipboard();
      draw();
      ImGui::LogFinish();
      // Must come after LogFinish, which is what copies the logged text to the clipboard.
      drawn = ImGui::GetClipboardText();
    });
  }
  bool shows(const std::string& text) const { return drawn.find(text) != std::string::npos; }
  // The rightmost footer button: the last row of the window's content, at its right edge.
  ImVec2 footer_point() {
    // Both the window and its content extent come from frames already drawn, so at least one frame
    // must run before this is called, and again after a state change that moves the footer. The
    // offsets step 12 pixels left and 10 up from the corner, to land inside the button.
    ImGuiWindow* w = harness_window();
    return ImVec2(w->ContentRegionRect.Max.x - 12, w->DC.CursorMaxPos.y - 10);
  }
};

TEST_F(VideoUi, FullViewShowsTheSummaryEstimateAndOutput) {
  VideoJob job = job_with_info();
  VideoWindowFlags flags;
  ui.frames(2, logged([&] { video_compress_window(job, "clip.mov", flags); }));
  for (const char* text : {"clip.mov", "1920x1080", "h264", "29.97 fps", "1 min", "1.50 kB", "8.0 Mb/s",
                           "/nonexistent/v/clip_h264_1080p.mp4", "Encoder: libx264  -  Estimated size: ~37.55 MB",
                           "Codec", "Resolution", "best <-> smallest"})
    EXPECT_TRUE(shows(text)) << text << "\n" << drawn;

  job.settings.resolution = ResolutionPreset::P720;
  job.settings.audio_mode = AudioAac{192};
  job.settings.output_folder = "/nonexistent/elsewhere";
  ui.frame(logged([&] { video_compress_window(job, "clip.mov", flags); }));
  EXPECT_TRUE(shows("Estimated size: ~18.06 MB")) << drawn;
  EXPECT_TRUE(shows("/nonexistent/v/clip_h264_720p.mp4"));  // a missing folder falls back to the source's
  EXPECT_TRUE(shows("192 kb/s"));

  // Without a source bit rate there is nothing to estimate from, so the line keeps the encoder and
  // drops the size.
  job.info->bit_rate = 0;
  ui.frame(logged([&] { video_compress_window(job, "clip.mov", flags); }));
  EXPECT_TRUE(shows("Encoder: libx264")) << drawn;
  EXPECT_FALSE(shows("Estimated"));
}

TEST_F(VideoUi, FooterAsksForWhatTheStateOffers) {
  VideoJob job = job_with_info();
  VideoWindowFlags flags;
  // The body holds references to job and flags, so the same one serves for every state set below.
  const auto body = logged([&] { video_compress_window(job, "clip.mov", flags); });
  ui.frames(2, body);
  ui.click(footer_point(), body);
  EXPECT_TRUE(flags.start);

  // Cleared before each state, so that a flag found set can only come from the click that follows.
  flags = {};
  job.outcome = "Done in 2 s.";
  job.succeeded = true;
  // The new state changes the footer, so it is drawn before footer_point reads the layout for the
  // click.
  ui.frames(2, body);
  EXPECT_TRUE(shows("Done in 2 s.")) << drawn;
  ui.click(footer_point(), body);
  EXPECT_TRUE(flags.open_folder);
  EXPECT_FALSE(flags.start);

  flags = {};
  job.waiting = true;
  job.outcome.reset();
  ui.frames(2, body);
  EXPECT_TRUE(shows("Waiting: another encode is in progress...")) << drawn;
  EXPECT_FALSE(shows("Codec"));
  ui.click(footer_point(), body);
  EXPECT_TRUE(flags.cancel);

  flags = {};
  // The job is still marked as waiting and still has its info; the analysis error takes precedence
  // over both, in the text and in the footer.
  job.analysis_error = "/v/clip.mov";
  ui.frames(2, body);
  EXPECT_TRUE(shows("Cannot analyze: /v/clip.mov")) << drawn;
  ui.click(footer_point(), body);
  EXPECT_TRUE(flags.remove);
}

TEST_F(VideoUi, AnalysingEncodingAndTheLog) {
  // With neither info nor an analysis error, the job counts as still being analyzed.
  VideoJob job = new_video_job(3, "/v/clip.mov", {}, std::nullopt);
  VideoWindowFlags flags;
  ui.frame(logged([&] { video_compress_window(job, "clip.mov", flags); }));
  EXPECT_TRUE(shows("Analyzing video...")) << drawn;
  EXPECT_FALSE(shows("Compress"));

  job = job_with_info();
  auto [to, from] = channel<VideoEvent>();
  // A handle with no process behind it is enough to make the job look like it is encoding. Nothing
  // polls the job here, so the speed, fps and percent set below stay as written.
  job.encode.emplace(EncodeHandle{std::move(from), std::make_shared<SharedProcess>(),
                                  std::make_shared<std::atomic<bool>>(false)});
  job.speed = 1.5;
  job.fps = 30;
  job.percent = 40;
  for (int i = 1; i <= 500; ++i) job.log.push_back("line " + std::to_string(i));
  ui.frames(2, logged([&] { video_compress_window(job, "clip.mov", flags); }));
  EXPECT_TRUE(shows("1.5x - 30 fps - -")) << drawn;
  EXPECT_TRUE(shows("ffmpeg log"));
  EXPECT_FALSE(shows("Compress"));
}

TEST_F(VideoUi, SettingsGridTextsInBothLanguages) {
  VideoSettings settings;
  // Track 0 is the first of the list and is labelled "#1 - fre". The custom resolution brings up
  // the width, whose default gives "1920 px".
  settings.audio_track = 0;
  settings.resolution = ResolutionPreset::Custom;
  bool browse = false;
  const std::vector<AudioTrack> tracks{{"aac", "fre", 2}};
  const auto body = logged([&] { video_settings_grid(settings, 7, tracks, browse); });
  ui.frame(body);
  for (const char* text : {"Codec", "H.265", "Automatic", "Custom", "1920 px", "Quality", "Fast", "Copy", "#1 - fre",
                           "MP4", "Hardware decode", "Allow upscaling", "Output"})
    EXPECT_TRUE(shows(text)) << text << "\n" << drawn;
  // The labels are chosen while drawing, so the same body gives French on the next frame without
  // being rebuilt.
  UI_LANG = 0;
  ui.frame(body);
  for (const char* text : {"Encodeur", "Automatique", "Personnalisee", "Qualite", "Vitesse", "Rapide", "Equilibre",
                           "Copier", "Aucun", "Piste audio", "Conteneur", "Decodage materiel",
                           "Autoriser l'agrandissement", "Destination", "meilleure <-> plus petit"})
    EXPECT_TRUE(shows(text)) << text << "\n" << drawn;
  for (const char* same : {"Codec", "Resolution", "Audio", "AAC", "MKV"}) EXPECT_TRUE(shows(same)) << same;
  // No track chosen means all of them, hence "Toutes".
  settings.audio_track.reset();
  ui.frame(body);
  EXPECT_TRUE(shows("Toutes")) << drawn;
  EXPECT_FALSE(browse);
}

TEST(VideoSettingsGrid, AudioChoiceRestartsAacAt192) {
  VideoSettings s;
  s.audio_mode = AudioAac{320};
  choose_audio_mode(s, 1);  // the chip already chosen: nothing changes
  EXPECT_EQ(std::get<AudioAac>(s.audio_mode).kbps, 320u);
  // The bit rate lives inside the AAC choice, so moving to copy discards the 320 and coming back
  // starts again at 192.
  choose_audio_mode(s, 0);
  EXPECT_TRUE(std::holds_alternative<AudioCopy>(s.audio_mode));
  choose_audio_mode(s, 1);
  EXPECT_EQ(std::get<AudioAac>(s.audio_mode).kbps, 192u);
  choose_audio_mode(s, 2);
  EXPECT_TRUE(std::holds_alternative<AudioNone>(s.audio_mode));
}

TEST_F(VideoUi, PanelRowsFollowTheJobStates) {
  std::vector<VideoJob> jobs;
  for (std::uint64_t id = 1; id <= 5; ++id) {
    jobs.push_back(job_with_info(id));
    jobs.back().source = "/v/clip" + std::to_string(id) + ".mov";
    jobs.back().minimized = true;
  }
  // The first four jobs each get a different state: waiting, encoding, ended and failed analysis.
  // The fifth stays as it was built.
  jobs[0].waiting = true;
  auto [to, from] = channel<VideoEvent>();
  jobs[1].encode.emplace(EncodeHandle{std::move(from), std::make_shared<SharedProcess>(),
                                      std::make_shared<std::atomic<bool>>(false)});
  jobs[1].speed = 2;
  jobs[1].fps = 29.5;
  jobs[1].bitrate = "900kbits/s";
  jobs[2].outcome = "Canceled.";
  jobs[3].analysis_error = "x";
  // These are positions in jobs, not job ids, which start at 1 here.
  const std::vector<size_t> minimized{0, 1, 2, 3, 4};
  VideoRequests out;
  ui.frame(logged([&] { video_jobs_body(minimized, jobs, current_colors(), out); }));
  // Chips and buttons draw their labels themselves: only the plain texts are logged.
  for (const char* text : {"clip1.mov", "clip2.mov", "2.0x - 29.5 fps - 900kbits/s", "Canceled.", "Analysis error.",
                           "Analyzing..."})
    EXPECT_TRUE(shows(text)) << text << "\n" << drawn;
  // The row uses the short "Analysis error." and leaves the longer sentence to the job's window.
  EXPECT_FALSE(shows("Cannot analyze"));
  UI_LANG = 0;
  ui.frame(logged([&] { video_jobs_body(minimized, jobs, current_colors(), out); }));
  for (const char* text : {"2.0x - 29.5 im/s - 900kbits/s", "Erreur d'analyse.", "Analyse..."})
    EXPECT_TRUE(shows(text)) << text << "\n" << drawn;
}

TEST(VideoRequests, RestoreAndSkippedIds) {
  std::vector<VideoJob> jobs;
  jobs.push_back(job_with_info(1));
  jobs.back().minimized = true;
  jobs.push_back(job_with_info(2));
  std::optional<VideoSettings> last;
  // Requests name jobs by id, so they still hold once a removal has shifted the list. The unknown
  // 42 is skipped, and so is the second 2, whose job is already gone by then.
  apply_video_requests(jobs, last, {.restore = {1, 42}, .remove = {2, 2}});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(jobs[0].minimized);
}

// Each job's window opens inside the main window with its footer in view, the second one too,
// in a small main window and a large one.
TEST(VideoWindow, OpensWholeInsideTheMainWindow) {
  UI_LANG = 1;
  for (const ImVec2 display : {ImVec2(760, 480), ImVec2(1920, 1080)}) {
    SCOPED_TRACE(testing::Message() << display.x << "x" << display.y);
    // Not the fixture's harness, whose display is fixed at 900x1000: this test needs one for each
    // main window size.
    ImguiHarness ui{Theme::Dark, 15.0f, 1.0f, display};
    std::vector<VideoJob> jobs;
    jobs.push_back(job_with_info(1));
    std::vector<VideoWindowFlags> flags;
    ui.frames(6, [&] { video_job_windows(jobs, flags); });
    // Added only after the first window has had its frames, as when a user opens a second video
    // later.
    jobs.push_back(job_with_info(2));
    ui.frames(6, [&] { video_job_windows(jobs, flags); });
    for (const VideoJob& job : jobs) {
      // Both jobs have the same file name, so the id after ## is what keeps their windows apart;
      // ImGui does not display that part.
      const ImGuiWindow* w = ImGui::FindWindowByName(fmt::format("clip.mov##video_compress_{}", job.id).c_str());
      ASSERT_TRUE(w);
      EXPECT_GE(w->Pos.y, 0) << job.id;
      EXPECT_LE(w->Pos.y + w->Size.y, display.y) << job.id;
      EXPECT_LE(w->Pos.x + w->Size.x, display.x) << job.id;
      // CursorMaxPos is the lowest point the content reached. Beyond the window's bottom edge, the
      // footer would be out of view without scrolling.
      EXPECT_LE(w->DC.CursorMaxPos.y, w->Pos.y + w->Size.y) << job.id << ": the footer below the window's edge";
    }
  }
}

}  // namespace
}  // namespace bl
