#include <gtest/gtest.h>
#include <imgui_internal.h>  // ImTextCharToUtf8

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "support/imgui_harness.h"
#include "view/draw.h"
#include "view/keys.h"
#include "view/view.h"

namespace bl {

namespace {

// Every colour and the sizes the look sets (ImGuiStyle has padding bytes: no memcmp of the whole).
bool same_style(const ImGuiStyle& a, const ImGuiStyle& b) {
  auto same = [](ImVec2 x, ImVec2 y) { return x.x == y.x && x.y == y.y; };
  return std::memcmp(a.Colors, b.Colors, sizeof a.Colors) == 0 && same(a.ItemSpacing, b.ItemSpacing) &&
         same(a.FramePadding, b.FramePadding) && same(a.WindowPadding, b.WindowPadding) &&
         a.FrameRounding == b.FrameRounding && a.WindowRounding == b.WindowRounding &&
         a.FrameBorderSize == b.FrameBorderSize && a.ScrollbarSize == b.ScrollbarSize &&
         a.GrabMinSize == b.GrabMinSize && a.Alpha == b.Alpha;
}

// The replacement mark U+FFFD drawn for `c`: a visible glyph of its own, not the question mark.
bool draws_the_replacement_mark(ImFont& f, ImWchar c) {
  const ImFontGlyph* glyph = f.FindGlyph(c);
  return glyph && glyph == f.FindGlyph(0xFFFD) && glyph != f.FindGlyphNoFallback('?') && glyph->Visible &&
         glyph->X1 > glyph->X0;
}

}  // namespace

TEST(Theme, ZoomFromScale) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, float> cases[] = {{1.0f, 1.0f}, {2.5f, 2.0f}, {0.3f, 0.5f}, {1.25f, 1.25f},
                                           {nan, 1.0f},  {inf, 1.0f},  {-inf, 1.0f}};
  for (auto [scale, zoom] : cases) EXPECT_EQ(zoom_for_scale(scale), zoom) << scale;
}

TEST(Theme, TextSizesFollowTheBaseSize) {
  const TextStyle styles[] = {TextStyle::Small, TextStyle::Body, TextStyle::Button, TextStyle::Monospace,
                              TextStyle::Heading};
  const float at15[] = {12, 15, 15, 14, 20};
  const float at10[] = {9, 10, 10, 9, 15};
  const float at8[] = {9, 8, 8, 7, 13};  // small never below 9
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(text_style_size(styles[i], 15), at15[i]);
    EXPECT_EQ(text_style_size(styles[i], 10), at10[i]);
    EXPECT_EQ(text_style_size(styles[i], 8), at8[i]);
  }
  EXPECT_EQ(text_style_face(TextStyle::Monospace), Face::MonoRegular);
  EXPECT_EQ(text_style_face(TextStyle::Heading), Face::SansRegular);
}

TEST(Theme, FontsAreBuiltAtTheirSizeTimesZoom) {
  ImguiHarness ui(Theme::Dark, 15, 1.5f);
  EXPECT_FLOAT_EQ(pt(10), 15);
  ui.frame([] {});
  EXPECT_FLOAT_EQ(font(TextStyle::Heading)->FontSize, 30);
  EXPECT_FLOAT_EQ(font(TextStyle::Small)->FontSize, 18);
  EXPECT_FLOAT_EQ(ImGui::GetFont()->FontSize, 22.5f);  // body is the default font
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, 12);

  // A size asked for the first time stands in with the closest one, then is built.
  ImFont* stand_in = nullptr;
  ui.frame([&] { stand_in = font(Face::MonoMedium, 11); });
  EXPECT_TRUE(atlas_outdated(ui.look()));
  ASSERT_NE(stand_in, nullptr);
  ui.frame([] {});
  EXPECT_FALSE(atlas_outdated(ui.look()));
  EXPECT_FLOAT_EQ(font(Face::MonoMedium, 11)->FontSize, 16.5f);
  EXPECT_STREQ(face_name(Face::MonoMedium), "GeistMono-Medium");
}

// A start builds its atlas once its frames stop asking: "growing" after a frame that asked for
// a size the atlas lacks, not after one that asked for nothing new or for sizes already asked.
TEST(Theme, RequestsGrowOnlyInTheFrameThatAskedForANewSize) {
  ImguiHarness ui;
  ui.frame([] {});
  EXPECT_FALSE(atlas_requests_growing(ui.look()));
  ui.frame([] {
    font(Face::MonoMedium, 11);
    icon_svg("folder", 13, FILE_KIND_TINT);
  });
  EXPECT_TRUE(atlas_requests_growing(ui.look()));
  EXPECT_TRUE(atlas_outdated(ui.look()));
  // The harness builds between frames; sizes asked for again are not new.
  ui.frame([] { font(Face::MonoMedium, 11); });
  EXPECT_FALSE(atlas_requests_growing(ui.look()));
  ui.frame([] { icon_svg("folder", 14, FILE_KIND_TINT); });
  EXPECT_TRUE(atlas_requests_growing(ui.look()));
}

TEST(Theme, EmbeddedFontsCarryTheFrenchMarksAndDejaVuSymbols) {
  ImguiHarness ui;
  ui.frame([] {});
  for (Face face : {Face::SansRegular, Face::SansMedium, Face::SansSemiBold, Face::MonoRegular, Face::MonoMedium}) {
    ImFont* f = font(face, 15);
    ui.frame([] {});
    f = font(face, 15);
    for (ImWchar c : {ImWchar(0xE9), ImWchar(0x153), ImWchar(0x20AC), ImWchar(0x2026), ImWchar(0x26A0)}) {
      EXPECT_NE(f->FindGlyphNoFallback(c), nullptr) << face_name(face) << " U+" << std::hex << c;
    }
    EXPECT_TRUE(draws_the_replacement_mark(*f, 0xFFFD)) << face_name(face);
  }
}

// Once the glyphs are baked the atlas holds no font data of its own (ImGui copies every font
// file it is not given, once per size), and a rebuild, from the same lent bytes, bakes them again.
TEST(Theme, TheBuiltAtlasKeepsNoCopyOfTheFontFiles) {
  ImguiHarness ui;
  ui.frame([] {});
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_GT(atlas->Fonts.Size, 0);
  EXPECT_TRUE(atlas->ConfigData.empty()) << atlas->ConfigData.Size << " fonts' data kept";
  apply_style(ui.look(), Theme::Dark, 15, 1.5f);
  ui.frame([] {});
  atlas = ImGui::GetIO().Fonts;  // a rebuild makes a new one
  EXPECT_TRUE(atlas->ConfigData.empty());
  const ImFontGlyph* e_acute = font(TextStyle::Body)->FindGlyphNoFallback(0xE9);
  ASSERT_NE(e_acute, nullptr);
  EXPECT_GT(e_acute->X1 - e_acute->X0, 0);
}

// A font's lookup table runs to its highest character: the replacement mark, which undecodable
// names show, must not stretch every font's to U+FFFD (64K entries each) to be drawn.
TEST(Theme, TheReplacementMarkDrawsWithoutStretchingTheLookupTables) {
  ImguiHarness ui;
  ui.frame([] {});
  for (ImFont* f : ImGui::GetIO().Fonts->Fonts) {
    EXPECT_LT(f->IndexLookup.Size, 0x3000) << f->FontSize;
    EXPECT_TRUE(draws_the_replacement_mark(*f, 0xFFFD)) << f->FontSize;
    EXPECT_EQ(f->GetCharAdvance(0xFFFD), f->FindGlyph(0xFFFD)->AdvanceX);
  }
}

// Names in any script: a character first shown is built into the atlas before the next frame,
// from the embedded faces or a system font (a CJK face is installed for this); a character no
// installed font has stays the replacement mark; Latin text leaves the atlas as it was.
TEST(Theme, ShownCharactersAreBuiltFromTheSystemsFontsBeforeTheNextFrame) {
  ImguiHarness ui;
  auto draw = [](std::string_view text) {
    return ImguiHarness::in_window([text] {
      label(font(TextStyle::Body), current_colors().text, text);
      label(font(Face::MonoMedium, 12), current_colors().text, text);
    });
  };
  ui.frames(2, draw("plain.txt caf\u00e9 \u0153uvre"));
  const Texture latin = ui.textures().created.back().texture;
  ui.frames(2, draw("r\u00e9sum\u00e9 na\u00efve.md"));
  EXPECT_EQ(ui.textures().created.back().texture.id, latin.id) << "Latin text rebuilt the atlas";

  // ß日本.md, a Cyrillic word with an extended letter, Greek, Hebrew, Arabic and Korean.
  const char32_t shown[] = {0x65E5, 0x672C, 0x0416, 0x04A2, 0x03A9, 0x05D0, 0x0628, 0xD55C};
  ui.frame(draw("\u00df\u65e5\u672c.md \u0416\u04a2 \u03a9 \u05d0 \u0628 \ud55c"));
  ui.frame([] {});  // the atlas is rebuilt between these frames
  for (ImFont* f : {font(TextStyle::Body), font(Face::MonoMedium, 12)})
    for (const char32_t c : shown) EXPECT_NE(f->FindGlyphNoFallback(ImWchar(c)), nullptr) << "U+" << std::hex << int(c);

  ui.frame(draw("\u0f00"));  // Tibetan: no installed font has it
  ui.frame([] {});
  EXPECT_EQ(font(TextStyle::Body)->FindGlyphNoFallback(0x0F00), nullptr);
  EXPECT_TRUE(draws_the_replacement_mark(*font(TextStyle::Body), 0x0F00));
}

// Characters above U+FFFF that an installed font has (DejaVu Sans: Old Italic U+10300 and the
// emoji U+1F600) draw as themselves, not as the replacement mark.
TEST(Theme, CharactersBeyondTheBasicPlaneDrawFromTheFontsThatHaveThem) {
  ImguiHarness ui;
  ui.frame(ImguiHarness::in_window([] { label(font(TextStyle::Body), current_colors().text, "a\U00010300\U0001F600b"); }));
  ui.frame([] {});
  for (const char32_t c : {char32_t(0x10300), char32_t(0x1F600)}) {
    const ImFontGlyph* glyph = font(TextStyle::Body)->FindGlyphNoFallback(ImWchar(c));
    ASSERT_NE(glyph, nullptr) << "U+" << std::hex << int(c);
    EXPECT_GT(glyph->X1 - glyph->X0, 0);
    EXPECT_FALSE(draws_the_replacement_mark(*font(TextStyle::Body), ImWchar(c)));
  }
}

// A text with characters the atlas lacks asks for the frame that draws them: with nothing else
// moving, no frame would come. Once built, the same text asks for none; nor does Latin text.
TEST(Theme, CharactersTheAtlasLacksAskForTheNextFrame) {
  ImguiHarness ui;
  bool asked = false;
  const auto draw = [&](std::string_view text) {
    return ImguiHarness::in_window([&, text] {
      label(font(TextStyle::Body), current_colors().text, text);
      asked = frame_left_unsettled();
    });
  };
  ui.frames(3, draw("caf\u00e9"));
  EXPECT_FALSE(asked);
  ui.frame(draw("00a \ub0b8\ub109\ub113\ub11b\ub124.txt"));
  EXPECT_TRUE(asked);
  ui.frames(3, draw("00a \ub0b8\ub109\ub113\ub11b\ub124.txt"));
  EXPECT_FALSE(asked);
  EXPECT_NE(font(TextStyle::Body)->FindGlyphNoFallback(0xB0B8), nullptr);
}

// Each character is built into the fonts that draw it, not into every face and size.
TEST(Theme, ACharacterIsBuiltOnlyIntoTheFontsThatDrawIt) {
  ImguiHarness ui;
  ui.frame(ImguiHarness::in_window([] {
    label(font(TextStyle::Body), current_colors().text, "\u65e5");
    label(font(TextStyle::Heading), current_colors().text, "plain");
  }));
  ui.frame([] {});
  EXPECT_NE(font(TextStyle::Body)->FindGlyphNoFallback(0x65E5), nullptr);
  EXPECT_EQ(font(TextStyle::Heading)->FindGlyphNoFallback(0x65E5), nullptr);
}

// An atlas taller than the renderer takes falls back to the replacement mark for the
// characters beyond the built-in ranges, and still uploads.
// With a worker for the bakes, a size asked for later is baked there, away from the context:
// while the bake waits the frames go on with the stand-in and nothing is uploaded; the frame
// after it installs the atlas once. A new zoom is still built before its first frame.
TEST(Theme, ALaterSizeIsBakedOnTheWorkerWhileTheFramesGoOn) {
  ImguiHarness ui;
  ui.frame([] {});
  std::vector<std::function<void()>> bakes;
  std::atomic<int> wakes = 0;
  ui.look().atlas_worker = {[&](std::function<void()> bake) { bakes.push_back(std::move(bake)); }, [&] { ++wakes; }};
  const std::size_t uploads = ui.textures().created.size();
  for (int frame = 0; frame < 4; ++frame)
    ui.frame([] { EXPECT_NE(font(Face::MonoMedium, 11)->FontSize, 11) << "a stand-in draws"; });
  ASSERT_EQ(bakes.size(), 1u);
  EXPECT_EQ(ui.textures().created.size(), uploads);
  std::thread(bakes.front()).join();
  EXPECT_EQ(wakes, 1);
  ui.frame([] {});
  EXPECT_EQ(ui.textures().created.size(), uploads + 1);
  ui.frames(2, [] { EXPECT_FLOAT_EQ(font(Face::MonoMedium, 11)->FontSize, 11); });
  EXPECT_EQ(bakes.size(), 1u);
  EXPECT_EQ(ui.textures().created.size(), uploads + 1);

  apply_style(ui.look(), Theme::Dark, 15, 2.0f);
  ui.frame([] { EXPECT_FLOAT_EQ(font(Face::MonoMedium, 11)->FontSize, 22); });
  EXPECT_EQ(bakes.size(), 1u);
}

TEST(Theme, AnAtlasTooTallForTheRendererDropsTheAddedCharacters) {
  struct SmallTextures : FakeTextureFactory {
    int max_texture_side() const override { return 1024; }
  };
  ImguiHarness ui;
  SmallTextures small;
  std::string many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) {
    char utf8[5] = {};
    ImTextCharToUtf8(utf8, unsigned(c));
    many += utf8;
  }
  ui.frame(ImguiHarness::in_window([&] { label(font(TextStyle::Body), current_colors().text, many); }));
  build_atlas(ui.look(), small);
  ASSERT_FALSE(small.created.empty());
  EXPECT_LE(small.created.back().texture.height, 1024);
  EXPECT_EQ(font(TextStyle::Body)->FindGlyphNoFallback(0x4E00), nullptr);
  EXPECT_NE(font(TextStyle::Body)->FindGlyphNoFallback('a'), nullptr);
}

TEST(Theme, SwitchingThemesRestoresEachLookExactly) {
  ImguiHarness ui(Theme::Dark);
  const ImGuiStyle dark = ImGui::GetStyle();
  EXPECT_TRUE(style_is_dark());
  apply_style(ui.look(), Theme::Light, 15, 1.0f);
  const ImGuiStyle light = ImGui::GetStyle();
  EXPECT_FALSE(style_is_dark());
  EXPECT_FALSE(same_style(dark, light));
  EXPECT_EQ(current_colors().background, (Rgba{253, 252, 250, 255}));
  apply_style(ui.look(), Theme::Dark, 15, 1.0f);
  EXPECT_TRUE(same_style(ImGui::GetStyle(), dark));
  apply_style(ui.look(), Theme::Light, 15, 1.0f);
  EXPECT_TRUE(same_style(ImGui::GetStyle(), light));
}

TEST(Theme, SameValuesTwiceChangeNothing) {
  ImguiHarness ui(Theme::Dark, 15, 1.25f);
  ui.frame([] {});
  const std::size_t uploads = ui.textures().created.size();
  const ImGuiStyle before = ImGui::GetStyle();
  apply_style(ui.look(), Theme::Dark, 15, 1.25f);
  EXPECT_FALSE(atlas_outdated(ui.look()));
  EXPECT_TRUE(same_style(ImGui::GetStyle(), before));
  ui.frame([] {});
  EXPECT_EQ(ui.textures().created.size(), uploads);

  // A zoom change rebuilds the atlas once and frees the old texture.
  apply_style(ui.look(), Theme::Dark, 15, 2.0f);
  EXPECT_TRUE(atlas_outdated(ui.look()));
  ui.frame([] {});
  EXPECT_EQ(ui.textures().created.size(), uploads + 1);
  EXPECT_EQ(ui.textures().live(), 1u);
  EXPECT_FLOAT_EQ(ImGui::GetFont()->FontSize, 30);
}

TEST(Theme, StyleSpacingAndRowHeight) {
  ImguiHarness ui;
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_EQ(s.ItemSpacing.x, 8);
  EXPECT_EQ(s.ItemSpacing.y, 6);
  EXPECT_EQ(s.WindowPadding.x, 10);
  EXPECT_EQ(s.WindowPadding.y, 10);
  EXPECT_EQ(s.FramePadding.x, 9);
  EXPECT_EQ(s.WindowRounding, 10);
  EXPECT_EQ(s.FrameRounding, 4);
  EXPECT_EQ(s.ScrollbarSize, 6);
  float height = 0;
  ui.frame_in_window([&] {
    ImGui::Button("row");
    height = ImguiHarness::last_item().max.y - ImguiHarness::last_item().min.y;
  });
  EXPECT_GE(height, 24);
}

TEST(Theme, PaletteOrderByIndex) {
  const ThemeColors dark = theme_colors(true);
  const ThemeColors light = theme_colors(false);
  EXPECT_EQ(dark[0], (Rgba{12, 14, 20, 255}));
  EXPECT_EQ(dark[5], (Rgba{30, 33, 43, 255}));
  EXPECT_EQ(dark[8], (Rgba{91, 132, 232, 255}));
  EXPECT_EQ(light[13], (Rgba{201, 138, 0, 255}));
  EXPECT_EQ(light[15], (Rgba{19, 122, 78, 255}));
  EXPECT_EQ(dark[2].a, 0);
  EXPECT_EQ(dark[12].a, 0);
  EXPECT_EQ(&dark.bar_background, &dark[1]);
  EXPECT_EQ(&dark.hover, &dark[3]);
  EXPECT_EQ(&dark.field, &dark[4]);
  EXPECT_EQ(&dark.border, &dark[5]);
  EXPECT_EQ(&dark.text_muted, &dark[7]);
  EXPECT_EQ(&dark.accent_bg, &dark[10]);
  EXPECT_EQ(&dark.success, &dark[15]);
  EXPECT_EQ(light.on_accent, light.background);
  EXPECT_EQ((Rgba{1, 2, 3, 4}).packed(), IM_COL32(1, 2, 3, 4));
}

// The stock button: only its outline at rest, the hover colour under the pointer.
TEST(Theme, ButtonFillsOnlyWhenHovered) {
  ImguiHarness ui;
  const ImU32 hover = current_colors().hover.packed();
  auto uses = [&](ImU32 colour) {
    const ImDrawData* data = ui.draw_data();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
        if (v.col == colour) return true;
      }
    }
    return false;
  };
  Rect button;
  auto body = ImguiHarness::in_window([&] {
    ImGui::Button("Refresh");
    button = ImguiHarness::last_item();
  });
  ui.frame(body);
  EXPECT_FALSE(uses(hover));
  ui.hover(button.centre(), body);
  ui.frame(body);
  EXPECT_TRUE(uses(hover));
}

}  // namespace bl
