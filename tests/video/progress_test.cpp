/*
 * Checks how ffmpeg's progress lines become percent events, which sentence each kind of ending
 * gives, and how progress, audio tracks and estimated sizes come out. The progress tests feed one
 * ProgressReader line after line, so an expectation depends on the lines before it. The text tests
 * switch the global UI_LANG, where 1 gives English and 0 French, and set it back to 1 when they
 * finish.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "video/video.h"

namespace bl {
namespace {

TEST(EncodeProgress, LinesFoldIntoThinnedEvents) {
  ProgressReader reader;
  struct Step {
    const char* line;
    double duration;
    std::optional<float> sent;  // the percent of the event sent, if any
  };
  // The order matters, since the reader carries the last percent sent: 5.01 s of 10 s is only 0.1
  // above the 50 already sent, while 5.03 s is 0.3 above it. The end line sends 100 again right
  // after 100, so the step does not hold it back.
  const Step steps[] = {
      {"fps=0", 10, std::nullopt},
      {"speed=1.5x", 10, std::nullopt},
      {"speed=N/A", 10, std::nullopt},  // keeps 1.5
      {"bitrate= 800.1kbits/s", 10, std::nullopt},
      {"out_time_us=N/A", 10, std::nullopt},
      {"out_time_us=-5", 10, std::nullopt},
      {"out_time_us=+5000000", 10, 50.0f},
      {"out_time_us=5010000", 10, std::nullopt},  // 50.1: below the 0.25 step
      {"out_time_us=5030000", 10, 50.3f},
      {"no equals sign", 10, std::nullopt},
      {"out_time_us=10040000", 10, 100.0f},  // 100.4 capped
      {"progress=continue", 10, std::nullopt},
      {"progress=end", 10, 100.0f},
  };
  for (const Step& step : steps) {
    const std::optional<VideoEvent::Progress> event = read_progress_line(reader, step.line, step.duration);
    ASSERT_EQ(event.has_value(), step.sent.has_value()) << step.line;
    if (!event) continue;
    EXPECT_NEAR(event->percent, *step.sent, 0.001) << step.line;
    // An event carries the latest figures read from earlier lines, with the space after "bitrate="
    // dropped.
    EXPECT_EQ(event->speed, 1.5);
    EXPECT_EQ(event->fps, 0);
    EXPECT_EQ(event->bitrate, "800.1kbits/s");
  }
}

TEST(EncodeProgress, NoDurationStaysAtZeroUntilTheEnd) {
  ProgressReader reader;
  // A duration of 0 gives no percent to compute. The first time line still sends an event, the
  // second is dropped because 0 has not moved, and the end line goes straight to 100.
  EXPECT_EQ(read_progress_line(reader, "out_time_us=5000000", 0)->percent, 0.0f);
  EXPECT_FALSE(read_progress_line(reader, "out_time_us=9000000", 0));
  EXPECT_EQ(read_progress_line(reader, "progress=end", 0)->percent, 100.0f);
}

TEST(EncodeOutcomeText, BothLanguages) {
  struct Case {
    EncodeOutcome outcome;
    const char* en;
    const char* fr;
  };
  const Case cases[] = {
      {{EncodeOutcome::Done{62, true}}, "Done in 1 min 02 s.", "Termine en 1 min 02 s."},
      {{EncodeOutcome::Done{5, false}}, "Done in 5 s (not verified: ffprobe could not be run).",
       "Termine en 5 s (non verifie : ffprobe n'a pas pu etre lance)."},
      {{EncodeOutcome::DoneInvalidOutput{3}}, "Done in 3 s but the resulting file is invalid (removed).",
       "Termine en 3 s mais le fichier produit est invalide (supprime)."},
      {{EncodeOutcome::Failed{1, 4, true}}, "Failed (code 1) after 4 s - partial file removed.",
       "Echec (code 1) apres 4 s - fichier partiel supprime."},
      {{EncodeOutcome::Failed{std::nullopt, 4, false}}, "Failed (code ?) after 4 s.", "Echec (code ?) apres 4 s."},
      {{EncodeOutcome::Failed{-3, 0, false}}, "Failed (code -3) after 0 s.", "Echec (code -3) apres 0 s."},
      {{EncodeOutcome::LaunchFailed{"boom"}}, "Could not launch ffmpeg: boom", "Impossible de lancer ffmpeg : boom"},
      {{EncodeOutcome::Canceled{}}, "Canceled.", "Annule."},
  };
  for (const Case& c : cases) {
    UI_LANG = 1;
    EXPECT_EQ(outcome_text(c.outcome), c.en);
    UI_LANG = 0;
    EXPECT_EQ(outcome_text(c.outcome), c.fr);
  }
  UI_LANG = 1;
}

TEST(VideoTexts, ProgressTracksAndEstimate) {
  UI_LANG = 1;
  // An empty bitrate is shown as a dash.
  EXPECT_EQ(encode_progress_text(1.26, 30, ""), "1.3x - 30 fps - -");
  EXPECT_EQ(encode_progress_text(2, 29.5, "900kbits/s"), "2.0x - 29.5 fps - 900kbits/s");
  UI_LANG = 0;
  EXPECT_EQ(encode_progress_text(2, 29.5, "900kbits/s"), "2.0x - 29.5 im/s - 900kbits/s");
  UI_LANG = 1;

  const std::vector<AudioTrack> tracks{{"aac", "eng", 2}, {"ac3", "", 6}};
  EXPECT_EQ(audio_track_label(0, tracks), "#1 - eng");
  EXPECT_EQ(audio_track_label(1, tracks), "#2");
  // An index past the end of the list still gets its number, without a language.
  EXPECT_EQ(audio_track_label(4, tracks), "#5");
  EXPECT_EQ(track_chip_text(tracks[0]), "eng aac 2ch");
  EXPECT_EQ(track_chip_text(tracks[1]), "ac3 6ch");
}

TEST(VideoEstimate, FiguresOfTheWindow) {
  VideoInfo info;
  info.width = 1920;
  info.height = 1080;
  info.duration = 60;
  info.bit_rate = 8'000'000;
  VideoSettings s;
  // 8,000,000 b/s over 60 s is 60,000,000 bytes, and the default quality keeps 0.65625 of that.
  EXPECT_EQ(estimated_size(info, s), 39'375'000u);  // 37.55 MB
  s.resolution = ResolutionPreset::P720;
  s.audio_mode = AudioAac{192};
  // The picture has 1/2.25 of the pixels, so 39,375,000 becomes 17,500,000, and 192 kb/s of audio
  // over 60 s adds 1,440,000.
  EXPECT_EQ(estimated_size(info, s), 18'940'000u);  // 18.06 MB
  s = {};
  s.quality = 100;
  EXPECT_NEAR(static_cast<double>(*estimated_size(info, s)), 27e6, 1);  // f = 0.45, not the 0.3 floor
  VideoInfo small = info;
  small.width = 1280;
  small.height = 720;
  s = {};
  s.resolution = ResolutionPreset::P1080;
  EXPECT_EQ(estimated_size(small, s), 39'375'000u);  // r = 1
  s.upscale = true;
  EXPECT_EQ(estimated_size(small, s), 88'593'750u);  // r = 2.25
  info.bit_rate = 0;
  EXPECT_EQ(estimated_size(info, VideoSettings{}), std::nullopt);
  info.bit_rate = 1;
  info.duration = 0;
  EXPECT_EQ(estimated_size(info, VideoSettings{}), std::nullopt);
}

}  // namespace
}  // namespace bl
