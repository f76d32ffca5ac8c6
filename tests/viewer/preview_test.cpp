/*
 * Checks the two previews of a file: the full one, built by a worker and polled into a texture,
 * and the short hover one, sniffed from the start of the file. Decisions about content are tested
 * by direct calls on real files in a temporary folder or on byte strings. The threaded paths are
 * tested through polling, with fake textures and sniffers that record what was asked of them.
 * Those recorders are shared with worker threads, so they are guarded by a mutex where a worker
 * touches them. The last test feeds FIFOs to both previews to show that neither waits for a
 * writer.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "fixtures.h"
#include "support/temp_dir.h"
#include "viewer/viewer.h"
#include "support/step_until.h"
#include "support/wait.h"

namespace bl {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Polls until the worker's reply is in; false when it never came.
bool settle(std::optional<QuickPreview>& preview, TextureFactory* textures) {
  // A reply can also empty the optional, as a folder's does, so a missing preview ends the wait
  // too.
  return step_until([&] { return !preview || !preview->loading; }, [&] { poll_preview(preview, textures); });
}

// With both optional sources empty, the result rests on the file and the decoders and not on what
// the machine has installed. It is passed as a function where preview_request expects a provider
// of sources.
ShellSources no_shell(const DecodeLimits& limits) { return ShellSources{std::nullopt, std::nullopt, limits}; }

TEST(QuickPreview, KindsBySizeExtensionAndContent) {
  TempDir dir;
  write_png(dir.str() + "/a.png", gradient(3, 2));
  dir.write("doc.pdf", one_page_pdf(612, 792, 0));
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: written above
    PreviewKind kind;
    bool image = false;
    std::size_t text_bytes = 0;
  };
  const std::size_t limit = PREVIEW_TEXT_MAX_BYTES;
  // The byte limit is inclusive: a file of exactly `limit` bytes is text, one byte more is not.
  // What is kept is then cut by characters, not bytes: wide.txt is 600,000 bytes of two-byte
  // characters, so its text holds twice PREVIEW_TEXT_MAX_CHARS bytes. Bytes that are not UTF-8
  // make the file unavailable here, while the hover preview replaces them.
  const Case cases[] = {
      {"a.png", {}, PreviewKind::Image, true},
      {"broken.PNG", "not a png", PreviewKind::Image, false},
      {"doc.pdf", {}, PreviewKind::Texture, true},
      {"bad.pdf", "%PDF-1.4 broken", PreviewKind::Texture, false},
      {"clip.ts", "let x = 1;\n", PreviewKind::Texture, false},  // a video name: never its text
      {"notes", "short text\n", PreviewKind::Text, false, 11},
      {".profile", "export A=1\n", PreviewKind::Text, false, 11},
      {"exact.txt", std::string(limit, 'a'), PreviewKind::Text, false, PREVIEW_TEXT_MAX_CHARS},
      {"under.txt", std::string(limit - 1, 'a'), PreviewKind::Text, false, PREVIEW_TEXT_MAX_CHARS},
      {"over.txt", std::string(limit + 1, 'a'), PreviewKind::Unavailable},
      {"wide.txt", repeat("\xC3\xA9", 300'000), PreviewKind::Text, false, 2 * PREVIEW_TEXT_MAX_CHARS},
      {"cp1252.txt", "caf\xE9 cr\xE8me", PreviewKind::Unavailable},
      {"utf16.txt", std::string("\xFF\xFEh\0i\0", 6), PreviewKind::Unavailable},
      {"missing.txt", {}, PreviewKind::Unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.str() + "/" + c.name;
    // missing.txt has no content either, but nothing wrote it above: it must stay absent.
    if (c.content) dir.write(c.name, *c.content);
    const std::optional<PreviewContent> content = build_preview(path, no_shell({}));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->kind, c.kind);
    EXPECT_EQ(content->image.has_value(), c.image);
    EXPECT_EQ(content->text.size(), c.text_bytes);
    // The size is reported even when the content is refused, as for over.txt; only a file that is
    // not there has none.
    EXPECT_EQ(content->size.has_value(), c.name != "missing.txt");
  }
  const std::optional<PreviewContent> pdf = build_preview(dir.str() + "/doc.pdf", no_shell({}));
  ASSERT_TRUE(pdf && pdf->image);
  // The page is rendered to a fixed pixel width, whatever its 612 points would give.
  EXPECT_EQ(pdf->image->width, PREVIEW_PDF_WIDTH);
  // A folder gives no content at all, which differs from content of kind Unavailable: the first
  // closes the preview, the second shows a message.
  EXPECT_FALSE(build_preview(dir.mkdir("sub").string(), no_shell({})));
}

// The worker's picture becomes a texture on the polling thread; closing releases it, and a
// folder found by the worker closes the preview.
TEST(QuickPreview, LoadsOnAWorkerAndReleasesItsTexture) {
  TempDir dir;
  const std::string png = dir.str() + "/a.png";
  write_png(png, gradient(3, 2));
  FakeTextures textures;
  int repaints = 0;
  // The repaint callback is called for the worker's reply and may run on its thread, so the
  // counter needs a lock.
  std::mutex repaint_mutex;
  const auto repaint = [&] {
    std::lock_guard lock(repaint_mutex);
    ++repaints;
  };
  std::optional<QuickPreview> preview = preview_request(std::vector{png}, {}, repaint, no_shell);
  ASSERT_TRUE(preview && preview->loading);
  // Asking for a preview uploads nothing; the texture is made by the poll, on the thread that owns
  // the factory.
  EXPECT_TRUE(textures.created.empty());
  ASSERT_TRUE(settle(preview, &textures));
  ASSERT_TRUE(preview && preview->texture);
  EXPECT_EQ(preview->kind, PreviewKind::Image);
  // FakeTextures numbers its textures from 1, so this is the first upload, with the picture's own
  // 3 x 2 size.
  EXPECT_EQ(*preview->texture, (Texture{1, 3, 2}));
  EXPECT_EQ(preview->size, std::filesystem::file_size(png));
  {
    std::lock_guard lock(repaint_mutex);
    EXPECT_EQ(repaints, 1);
  }

  // A frame without requests must leave the open preview and its texture alone.
  EXPECT_FALSE(apply_preview_requests(preview, {}, &textures));
  EXPECT_TRUE(preview);
  EXPECT_FALSE(apply_preview_requests(preview, {.close = true}, &textures));
  EXPECT_FALSE(preview);
  // Exactly one release, of the texture created above: a second close or a missed one would change
  // this list.
  EXPECT_EQ(textures.destroyed, std::vector<std::uintptr_t>{1});

  preview = preview_request(std::vector{dir.write("t.txt", "hello").string()}, {}, repaint, no_shell);
  ASSERT_TRUE(settle(preview, &textures));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->text, "hello");
  // An edit request returns the path to open in the editor, read before the close in the same call
  // empties the preview.
  EXPECT_EQ(apply_preview_requests(preview, {.close = true, .edit = true}, &textures), dir.str() + "/t.txt");
  EXPECT_FALSE(preview);

  preview = preview_request(std::vector{dir.mkdir("folder").string()}, {}, repaint, no_shell);
  // The request does not yet know that the target is a folder, so a preview exists until the reply
  // removes it.
  ASSERT_TRUE(preview);
  ASSERT_TRUE(settle(preview, &textures));
  EXPECT_FALSE(preview);
  // Still the one upload of the PNG: neither the text nor the folder made a texture.
  EXPECT_EQ(textures.created.size(), 1u);
}

TEST(QuickPreview, NothingUnlessOneTarget) {
  TempDir dir;
  const std::string a = dir.write("a.txt", "a").string(), b = dir.write("b.txt", "b").string();
  EXPECT_FALSE(preview_request(std::vector{a, b}, {}, nullptr, no_shell));
  EXPECT_FALSE(preview_request(std::vector<std::string>{}, {}, nullptr, no_shell));
  // This one is built complete, with no worker behind it, so there is nothing to poll.
  const QuickPreview remote = unavailable_preview("/REMOTE/sftp/host_22/a.txt");
  EXPECT_EQ(remote.kind, PreviewKind::Unavailable);
  EXPECT_FALSE(remote.loading);
}

TEST(HoverPreview, SniffTable) {
  std::string lines;
  for (int i = 1; i <= 100; ++i) lines += "line " + std::to_string(i) + "\n";
  std::string first24;
  for (int i = 1; i <= 24; ++i) first24 += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
  // Puts the control bytes at 0, 3, 6 and so on, so 3 * (controls - 1) must stay below size: 82 of
  // them end at index 243 of 4096.
  const auto with_controls = [](std::size_t size, std::size_t controls, char control) {
    std::string bytes(size, 'x');
    for (std::size_t i = 0; i < controls; ++i) bytes[i * 3] = control;
    return bytes;
  };
  struct Case {
    std::string bytes;
    std::optional<std::string> text;  // none: Unavailable
  };
  // Control bytes may make up 2 % of the block but not more: 1 in 50 is kept, 1 in 10 is refused.
  // The UTF-16 row is far over, with 5 NUL bytes in 10. Long text is cut to 24 lines, and the
  // break after the last kept line goes with it.
  const Case cases[] = {
      {lines, first24},
      {"one\r\ntwo\r\n", "one\ntwo"},                       // no stray CR, no empty line after the last LF
      {"a\r\r\nb\n\nc", "a\r\nb\n\nc"},                     // one CR before LF removed, inner empty line kept
      {with_controls(4096, 81, '\x01'), with_controls(4096, 81, '\x01')},  // 1.98 %
      {with_controls(4096, 82, '\x08'), {}},                               // 2.002 %
      {with_controls(10, 1, '\0'), {}},
      {with_controls(50, 1, '\0'), with_controls(50, 1, '\0')},            // exactly 2 %
      {"\t\x0B\x0C\x0E\x1F tab and friends do not count", "\t\x0B\x0C\x0E\x1F tab and friends do not count"},
      {std::string("h\0e\0l\0l\0o\0", 10), {}},            // UTF-16
      {"", {}},
      {"  \r\n\n \t\n", {}},
      {"\xC2\xA0\xE3\x80\x80\n", {}},                       // Unicode spaces are blank too
      {" keep  \n", " keep  "},                            // not trimmed
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 20));
    const HoverPreview got = hover_preview_of_bytes(c.bytes);
    if (!c.text) {
      EXPECT_TRUE(std::holds_alternative<HoverUnavailable>(got));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<HoverText>(got));
    EXPECT_EQ(std::get<HoverText>(got).text, *c.text);
  }
}

TEST(HoverPreview, SniffReadsOneBoundedBlockOfRegularFiles) {
  TempDir dir;
  // The two bytes of the accented letter sit at offsets 4095 and 4096, so a block of 4096 bytes
  // ends in the middle of it. None of the y's may appear.
  const std::string big = dir.write("big.txt", std::string(4095, 'x') + "\xC3\xA9" + std::string(5000, 'y')).string();
  const HoverPreview got = sniff_hover_preview(big);
  ASSERT_TRUE(std::holds_alternative<HoverText>(got));
  EXPECT_EQ(std::get<HoverText>(got).text, std::string(4095, 'x') + "\xEF\xBF\xBD");  // cut character replaced

  // A media name is settled by its extension alone: this file does not exist and is still reported
  // as media.
  EXPECT_TRUE(std::holds_alternative<HoverMedia>(sniff_hover_preview(dir.str() + "/never-made.PNG")));
  EXPECT_TRUE(std::holds_alternative<HoverText>(sniff_hover_preview(dir.write(".profile", "export A=1\n").string())));
  EXPECT_TRUE(std::holds_alternative<HoverText>(sniff_hover_preview(dir.write("archive.tar.gz.txt", "t").string())));
  for (const std::string& path : {dir.mkdir("folder").string(), dir.str() + "/missing", dir.write("empty", "").string()})
    EXPECT_TRUE(std::holds_alternative<HoverUnavailable>(sniff_hover_preview(path))) << path;
}

// Hovers `path` until its sniff has come back.
const HoverPreview& hover_until_sniffed(HoverMemory& memory, const std::string& path) {
  const HoverPreview* got = nullptr;
  // Asks again on each poll, as successive frames would; nullptr means that no reply for this path
  // is in yet.
  wait_until([&] { return (got = hover_preview_for(memory, path)) != nullptr; });
  // Static, so that the returned reference outlives the call after a timeout. A caller's
  // std::get<HoverText> on it throws, which fails the test.
  static const HoverPreview none = HoverUnavailable{};
  return got ? *got : none;
}

// Counts the sniffs of each path and replies with the path itself, so a test can tell whose reply
// it got. Sniffs run on a worker while the test reads the counts, hence the lock. The function
// from sniffer() keeps a pointer to this object, which must therefore outlive the HoverMemory
// using it.
struct CountingSniffer {
  std::mutex mutex;
  std::map<std::string, int> sniffs;
  HoverSniffer sniffer() {
    return [this](const std::string& path) -> HoverPreview {
      std::lock_guard lock(mutex);
      ++sniffs[path];
      return HoverText{path};
    };
  }
  int count(const std::string& path) {
    std::lock_guard lock(mutex);
    return sniffs[path];
  }
};

TEST(HoverPreview, OneSniffPerHoveredItem) {
  CountingSniffer counter;
  HoverMemory memory(counter.sniffer());
  EXPECT_EQ(std::get<HoverText>(hover_until_sniffed(memory, "/a")).text, "/a");
  for (int frame = 0; frame < 100; ++frame) {
    // Both spellings name the same item, so alternating between them must not start a new sniff.
    const HoverPreview* got = hover_preview_for(memory, frame % 2 ? "/a" : "/a/");
    ASSERT_TRUE(got);
    EXPECT_EQ(std::get<HoverText>(*got).text, "/a");
  }
  EXPECT_EQ(counter.count("/a"), 1);
  for (const char* path : {"/b", "/a"}) hover_until_sniffed(memory, path);
  // Only the latest item is remembered: leaving /a for /b and coming back costs a second sniff of
  // /a.
  EXPECT_EQ(counter.count("/a"), 2);
  EXPECT_EQ(counter.count("/b"), 1);
}

// One sniff runs at a time; the reply of an item no longer hovered is dropped, and the item
// hovered now is sniffed next.
TEST(HoverPreview, ASlowSniffHoldsNothingAndIsDroppedWhenStale) {
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::vector<std::string> started;
  HoverMemory memory([&](const std::string& path) -> HoverPreview {
    std::unique_lock lock(mutex);
    started.push_back(path);
    changed.notify_all();
    // The wait gives up the mutex, so the test can read `started` while this sniff is held.
    if (path == "/slow") changed.wait(lock, [&] { return release; });
    return HoverText{path};
  });
  EXPECT_EQ(hover_preview_for(memory, "/slow"), nullptr);
  {
    std::unique_lock lock(mutex);
    // Moves on only once the worker is inside the sniff of /slow; otherwise /next could be hovered
    // before that sniff had begun.
    ASSERT_TRUE(changed.wait_for(lock, WAIT_LIMIT, [&] { return !started.empty(); }));
  }
  for (int frame = 0; frame < 10; ++frame) EXPECT_EQ(hover_preview_for(memory, "/next"), nullptr);
  {
    std::lock_guard lock(mutex);
    // Ten frames over /next have returned at once, and none of them started a second sniff beside
    // the held one.
    EXPECT_EQ(started, std::vector<std::string>{"/slow"});
    release = true;
  }
  changed.notify_all();
  EXPECT_EQ(std::get<HoverText>(hover_until_sniffed(memory, "/next")).text, "/next");
  std::lock_guard lock(mutex);
  EXPECT_EQ(started, (std::vector<std::string>{"/slow", "/next"}));
}

// A FIFO never has a writer here: any blocking open or read would hang the frame.
TEST(Previews, FifoReturnsAtOnce) {
  TempDir dir;
  std::vector<std::string> fifos;
  for (const char* name : {"pipe", "pipe.txt", "pipe.png", "pipe.pdf", "pipe.dng", "pipe.mp4"}) {
    fifos.push_back(dir.str() + "/" + name);
    ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
  }
  // Runs on another thread so that a blocking call shows up as a timeout here instead of hanging
  // the whole test program.
  auto done = std::async(std::launch::async, [&] {
    std::vector<PreviewKind> kinds;
    for (const std::string& fifo : fifos) {
      const std::optional<PreviewContent> preview = build_preview(fifo, no_shell({}));
      // Text stands for any wrong result, such as no content or a picture: it is absent from the
      // expected list, so it fails the comparison.
      kinds.push_back(preview && !preview->image ? preview->kind : PreviewKind::Text);
      if (std::holds_alternative<HoverText>(sniff_hover_preview(fifo))) kinds.back() = PreviewKind::Text;
    }
    return kinds;
  });
  if (done.wait_for(WAIT_LIMIT) != std::future_status::ready) {
    // Opening the write end wakes a reader stuck in open, and closing it ends a stuck read. This
    // is needed because the future of std::async waits for its task when destroyed. O_NONBLOCK
    // makes the open fail, not wait, on a FIFO without a reader.
    for (const std::string& fifo : fifos) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "a FIFO blocked the preview";
  }
  // The kind still follows the extension, so the media names keep theirs, only without a picture.
  EXPECT_EQ(done.get(), (std::vector{PreviewKind::Unavailable, PreviewKind::Unavailable, PreviewKind::Image,
                                     PreviewKind::Texture, PreviewKind::Texture, PreviewKind::Texture}));
}

}  // namespace
}  // namespace bl
