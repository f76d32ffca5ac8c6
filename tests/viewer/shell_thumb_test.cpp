/*
 * Checks thumbnails that come from the desktop's shared cache or from ffmpeg, and the maker that
 * picks a way by file kind. The small rules on alpha, URIs and times are tested on plain values
 * first. The later tests work on real files in a temporary folder and run md5sum, convert and
 * ffmpeg as child processes, so those tools must be installed. Where a cache is used, cache_home
 * points into that folder, which keeps the user's own cache out of the results.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "viewer/viewer.h"

namespace bl {
namespace {

TEST(ShellThumbnails, AlphaFixUp) {
  struct Case {
    std::vector<unsigned char> in, out;
  };
  // The decision is made for the whole picture: one pixel with alpha 9 is enough to keep the zero
  // of its neighbour.
  const Case cases[] = {
      {{1, 2, 3, 0, 4, 5, 6, 0}, {1, 2, 3, 255, 4, 5, 6, 255}},  // no alpha at all: opaque
      {{1, 2, 3, 0, 4, 5, 6, 9}, {1, 2, 3, 0, 4, 5, 6, 9}},      // any alpha: kept, zeros too
      {{1, 2, 3, 255}, {1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    RgbaImage image{static_cast<int>(c.in.size() / 4), 1, c.in};
    fix_missing_alpha(image);
    EXPECT_EQ(image.pixels, c.out);
  }
}

TEST(ShellThumbnails, UriAndMTimeRules) {
  EXPECT_EQ(thumbnail_uri("/home/u/a b#1%.mkv"), "file:///home/u/a%20b%231%25.mkv");
  EXPECT_TRUE(thumb_mtime_matches("1700000000", 1700000000));
  // The times must be equal; a thumbnail that claims a later time than the file is refused as
  // well.
  EXPECT_FALSE(thumb_mtime_matches("1700000001", 1700000000));
  // An empty string must not be read as the number 0, nor "17x" as 17.
  EXPECT_FALSE(thumb_mtime_matches("", 0));
  EXPECT_FALSE(thumb_mtime_matches("17x", 17));
}

std::string md5_of(const std::string& text) {
  // The text is passed as $0, so the shell never parses it, and printf adds no newline, which
  // would change the digest. md5sum prints the 32 hex digits first, then a file name that is cut
  // off.
  const ProcessResult r = run_process({"/bin/sh", "-c", "printf %s \"$0\" | md5sum", text});
  return r.out.substr(0, 32);
}

// A cached thumbnail as another program writes it: PNG with Thumb::URI and Thumb::MTime.
void write_cached(const std::string& cache, const char* folder, const std::string& file, std::int64_t mtime, int w) {
  const std::string uri = thumbnail_uri(file);
  // The entry is found by name only: the MD5 of the file's URI, under the folder for its size
  // class.
  const std::string dest = cache + "/thumbnails/" + folder + "/" + md5_of(uri) + ".png";
  std::filesystem::create_directories(std::filesystem::path(dest).parent_path());
  const std::string plain = dest + ".plain.png";
  write_png(plain, gradient(w, w / 2, 0));  // no alpha written: comes back opaque
  // Copies the plain PNG to its final name and adds the two text fields that tie it to the file
  // and its modification time.
  const ProcessResult r = run_process({"/usr/bin/convert", plain, "-set", "Thumb::URI", uri, "-set", "Thumb::MTime",
                                       std::to_string(mtime), dest});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

TEST(ShellThumbnails, CurrentCacheEntryServesStaleOneIsIgnored) {
  TempDir dir;
  const std::string doc = dir.write("docs/report.docx", "not really a document").string();
  struct stat st{};
  ASSERT_EQ(::stat(doc.c_str(), &st), 0);
  ShellSources sources;
  sources.cache_home = dir.str() + "/cache";
  write_cached(*sources.cache_home, "normal", doc, st.st_mtim.tv_sec, 128);
  const std::optional<RgbaImage> hit = shell_thumbnail_worker(doc, "docx", 96, sources);
  ASSERT_TRUE(hit);
  // The 128 x 64 entry is scaled down to the box of 96.
  EXPECT_EQ(PixelSize(hit->width, hit->height), PixelSize(96, 48));
  EXPECT_EQ(hit->pixels[3], 255);

  // Overwrites the same entry, now with a time five seconds before the document's, as if the
  // document had changed since.
  write_cached(*sources.cache_home, "normal", doc, st.st_mtim.tv_sec - 5, 128);
  EXPECT_FALSE(shell_thumbnail_worker(doc, "docx", 96, sources));
  // Office documents have no picture of their own.
  std::filesystem::remove_all(*sources.cache_home);
  EXPECT_FALSE(run_shell_thumbnail_thread(doc, "docx", 96, sources));
}

TEST(ShellThumbnails, VideoFrameFromFfmpegFitsTheBox) {
  TempDir dir;
  const std::string clip = dir.str() + "/clip.MKV";
  const ProcessResult made = run_process({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=10",
                                          "-c:v", "mpeg4", clip});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ShellSources sources = system_shell_sources({});
  // Replaces the system's cache folder, so that the frame has to come from ffmpeg.
  sources.cache_home = dir.str() + "/cache";
  ASSERT_TRUE(sources.ffmpeg);
  const std::optional<RgbaImage> frame = run_shell_thumbnail_thread(clip, "mkv", 256, sources);
  ASSERT_TRUE(frame);
  // 320 x 240 scaled by 256 / 320 = 0.8.
  EXPECT_EQ(PixelSize(frame->width, frame->height), PixelSize(256, 192));
  const std::optional<RgbaImage> small = run_shell_thumbnail_thread(clip, "mkv", 1000, sources);
  ASSERT_TRUE(small);
  EXPECT_EQ(PixelSize(small->width, small->height), PixelSize(320, 240));  // never enlarged

  // A name that reads like an option or a protocol is still this file.
  std::filesystem::copy_file(clip, dir.path() / "-i http:x.mkv");
  EXPECT_TRUE(run_shell_thumbnail_thread(dir.str() + "/-i http:x.mkv", "mkv", 96, sources));
  dir.write("broken.mp4", "not a video");
  EXPECT_FALSE(run_shell_thumbnail_thread(dir.str() + "/broken.mp4", "mp4", 96, sources));
  ASSERT_EQ(::mkfifo((dir.str() + "/pipe.mp4").c_str(), 0600), 0);
  // The FIFO has no writer, so reading it would wait for ever; the call has to give up instead.
  EXPECT_FALSE(run_shell_thumbnail_thread(dir.str() + "/pipe.mp4", "mp4", 96, sources));
}

TEST(Thumbnails, TheRealMakerByKind) {
  TempDir dir;
  write_png(dir.str() + "/photo.PNG", gradient(3000, 200));
  dir.write("notes.txt", "text");
  const ThumbMaker make = thumbnail_maker({}, ShellSources{});
  const std::optional<RgbaImage> photo = make({dir.str() + "/photo.PNG", "png", 96});
  ASSERT_TRUE(photo);
  // 200 * 96 / 3000 = 6.4, rounded to 6.
  EXPECT_EQ(PixelSize(photo->width, photo->height), PixelSize(96, 6));
  EXPECT_FALSE(make({dir.str() + "/notes.txt", "txt", 96}));
  // A size of 0 still gives a picture, fitted into a 1 x 1 box.
  const std::optional<RgbaImage> dot = make({dir.str() + "/photo.PNG", "png", 0});
  ASSERT_TRUE(dot);
  EXPECT_EQ(PixelSize(dot->width, dot->height), PixelSize(1, 1));
}

}  // namespace
}  // namespace bl
