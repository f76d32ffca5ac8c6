#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>

#include "fixtures.h"
#include "support/temp_dir.h"
#include "viewer/viewer.h"

namespace bl {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(QuickPreview, KindsBySizeExtensionAndContent) {
  TempDir dir;
  write_png(dir.str() + "/a.png", gradient(3, 2));
  dir.write("doc.pdf", one_page_pdf(612, 792, 0));
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: written above
    PreviewKind kind;
    bool texture = false;
    std::size_t text_bytes = 0;
  };
  const std::size_t limit = PREVIEW_TEXT_MAX_BYTES;
  const Case cases[] = {
      {"a.png", {}, PreviewKind::Image, true},
      {"broken.PNG", "not a png", PreviewKind::Image, false},
      {"doc.pdf", {}, PreviewKind::Texture, true},
      {"bad.pdf", "%PDF-1.4 broken", PreviewKind::Texture, false},
      {"clip.ts", "let x = 1;\n", PreviewKind::Texture, false},  // a video name: never its text
      {"notes", "short text\n", PreviewKind::Text, false, 11},
      {"exact.txt", std::string(limit, 'a'), PreviewKind::Text, false, PREVIEW_TEXT_MAX_CHARS},
      {"over.txt", std::string(limit + 1, 'a'), PreviewKind::Unavailable},
      {"wide.txt", repeat("\xC3\xA9", 300'000), PreviewKind::Text, false, 2 * PREVIEW_TEXT_MAX_CHARS},
      {"cp1252.txt", "caf\xE9 cr\xE8me", PreviewKind::Unavailable},
      {"utf16.txt", std::string("\xFF\xFEh\0i\0", 6), PreviewKind::Unavailable},
      {"missing.txt", {}, PreviewKind::Unavailable},
  };
  FakeTextures textures;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.str() + "/" + c.name;
    if (c.content) dir.write(c.name, *c.content);
    const std::optional<QuickPreview> preview = preview_request(std::vector{path}, textures, ShellSources{});
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->kind, c.kind);
    EXPECT_EQ(preview->path, path);
    EXPECT_EQ(preview->texture.has_value(), c.texture);
    EXPECT_EQ(preview->text.size(), c.text_bytes);
  }
  const std::optional<QuickPreview> pdf = preview_request(std::vector{dir.str() + "/doc.pdf"}, textures, {});
  ASSERT_TRUE(pdf && pdf->texture);
  EXPECT_EQ(pdf->texture->width, PREVIEW_PDF_WIDTH);
  QuickPreview shown = *pdf;
  release_preview(shown, textures);
  EXPECT_EQ(textures.destroyed.back(), pdf->texture->id);
  EXPECT_FALSE(shown.texture);
}

TEST(QuickPreview, NothingUnlessOneFileTarget) {
  TempDir dir;
  const std::string a = dir.write("a.txt", "a").string(), b = dir.write("b.txt", "b").string();
  const std::string folder = dir.mkdir("sub").string();
  FakeTextures textures;
  EXPECT_FALSE(preview_request(std::vector{folder}, textures, {}));
  EXPECT_FALSE(preview_request(std::vector{a, b}, textures, {}));
  EXPECT_FALSE(preview_request(std::vector<std::string>{}, textures, {}));
  EXPECT_TRUE(textures.created.empty());
}

TEST(HoverPreview, SniffTable) {
  std::string lines;
  for (int i = 1; i <= 100; ++i) lines += "line " + std::to_string(i) + "\n";
  std::string first24;
  for (int i = 1; i <= 24; ++i) first24 += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
  const auto with_controls = [](std::size_t size, std::size_t controls, char control) {
    std::string bytes(size, 'x');
    for (std::size_t i = 0; i < controls; ++i) bytes[i * 3] = control;
    return bytes;
  };
  struct Case {
    std::string bytes;
    std::optional<std::string> text;  // none: Unavailable
  };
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
  const std::string big = dir.write("big.txt", std::string(4095, 'x') + "\xC3\xA9" + std::string(5000, 'y')).string();
  const HoverPreview got = sniff_hover_preview(big);
  ASSERT_TRUE(std::holds_alternative<HoverText>(got));
  EXPECT_EQ(std::get<HoverText>(got).text, std::string(4095, 'x') + "\xEF\xBF\xBD");  // cut character replaced

  EXPECT_TRUE(std::holds_alternative<HoverMedia>(sniff_hover_preview(dir.str() + "/never-made.PNG")));
  EXPECT_TRUE(std::holds_alternative<HoverText>(sniff_hover_preview(dir.write(".profile", "export A=1\n").string())));
  EXPECT_TRUE(std::holds_alternative<HoverText>(sniff_hover_preview(dir.write("archive.tar.gz.txt", "t").string())));
  for (const std::string& path : {dir.mkdir("folder").string(), dir.str() + "/missing", dir.write("empty", "").string()})
    EXPECT_TRUE(std::holds_alternative<HoverUnavailable>(sniff_hover_preview(path))) << path;
}

TEST(HoverPreview, OneSniffPerHoveredItem) {
  std::map<std::string, int> sniffs;
  const HoverSniffer counting = [&](const std::string& path) -> HoverPreview {
    ++sniffs[path];
    return HoverText{path};
  };
  HoverMemory memory;
  for (int frame = 0; frame < 100; ++frame) EXPECT_EQ(std::get<HoverText>(hover_preview_for(memory, "/a", counting)).text, "/a");
  EXPECT_EQ(sniffs["/a"], 1);
  for (const char* path : {"/b", "/a"}) hover_preview_for(memory, path, counting);
  EXPECT_EQ(sniffs["/a"], 2);
  EXPECT_EQ(sniffs["/b"], 1);
}

// A FIFO never has a writer here: any blocking open or read would hang the frame.
TEST(Previews, FifoReturnsAtOnce) {
  TempDir dir;
  std::vector<std::string> fifos;
  for (const char* name : {"pipe", "pipe.txt", "pipe.png", "pipe.pdf", "pipe.dng", "pipe.mp4"}) {
    fifos.push_back(dir.str() + "/" + name);
    ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
  }
  auto done = std::async(std::launch::async, [&] {
    FakeTextures textures;
    std::vector<PreviewKind> kinds;
    for (const std::string& fifo : fifos) {
      const std::optional<QuickPreview> preview = preview_request(std::vector{fifo}, textures, ShellSources{});
      kinds.push_back(preview && !preview->texture ? preview->kind : PreviewKind::Text);
      if (std::holds_alternative<HoverText>(sniff_hover_preview(fifo))) kinds.back() = PreviewKind::Text;
    }
    return kinds;
  });
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    for (const std::string& fifo : fifos) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "a FIFO blocked the preview";
  }
  EXPECT_EQ(done.get(), (std::vector{PreviewKind::Unavailable, PreviewKind::Unavailable, PreviewKind::Image,
                                     PreviewKind::Texture, PreviewKind::Texture, PreviewKind::Texture}));
}

}  // namespace
}  // namespace bl
