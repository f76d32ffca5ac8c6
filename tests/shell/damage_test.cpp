// Which parts of the window a frame repaints: real ImGui frames, recorded and compared.
#include "shell/damage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "support/imgui_harness.h"

namespace bl {

namespace {

// Two windows side by side: a list in a child region on the left, a status line on the right,
// an image, and a note that comes and goes.
struct Scene {
  // The defaults are the frame the tests start from; a case sets one field, so whatever damage
  // appears comes from that change.
  int counter = 0;
  float scroll = 0;
  bool note = true;
  bool status_in_front = false;
};

// Left, top, right, bottom. The gaps matter: LIST ends at 600 and STATUS starts at 700, so the
// slack that within() allows cannot reach a neighbour.
const DamageRect LIST{0, 0, 600, 700}, STATUS{700, 0, 1200, 200}, NOTE{700, 400, 1000, 500};
const ImTextureID IMAGE = reinterpret_cast<ImTextureID>(7);

void draw(const Scene& s) {
  // Applies to the next Begin only, so it has to be called right before it. ImGuiCond_Always sets
  // the place again on each frame.
  const auto place = [](const DamageRect& r) {
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(r.z - r.x, r.w - r.y), ImGuiCond_Always);
  };
  place(LIST);
  ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoSavedSettings);
  ImGui::BeginChild("rows", ImVec2(0, 0));
  for (int i = 0; i < 500; ++i) ImGui::Text("row %d of the list", i);
  // ImGui applies a scroll target on the following frame, so one call of draw() does not yet show
  // it; settled() draws several.
  ImGui::SetScrollY(s.scroll);
  ImGui::EndChild();
  ImGui::End();
  place(STATUS);
  if (s.status_in_front) ImGui::SetNextWindowFocus();
  ImGui::Begin("status", nullptr, ImGuiWindowFlags_NoSavedSettings);
  ImGui::Text("%d items", s.counter);
  ImGui::Image(IMAGE, ImVec2(64, 64));
  ImGui::End();
  if (s.note) {
    place(NOTE);
    ImGui::Begin("note", nullptr, ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("a note");
    ImGui::End();
  }
}

// Stands for the content behind IMAGE. Raising it says that the same texture name now holds
// another picture.
std::uint64_t image_serial = 1;

// Draws four frames so that scrolling, focus and first-time sizing have taken effect, then records
// the last. The harness keeps its window state, so a second call continues from the first, as
// frames of one run do.
DrawnFrame settled(ImguiHarness& ui, const Scene& s) {
  ui.frames(4, [&] { draw(s); });
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  return record_frame(*ui.draw_data(), [](ImTextureID id) { return id == IMAGE ? image_serial : 0; },
                      {atlas.TexID, atlas.TexUvWhitePixel});
}

bool within(const DamageRect& r, const DamageRect& area) {
  return r.x >= area.x - 4 && r.y >= area.y - 4 && r.z <= area.z + 4 && r.w <= area.w + 4;  // borders and fringes
}
// Strict comparisons: rectangles that share only an edge do not meet, such as one ending at x 600
// and one starting there.
bool meets(const DamageRect& a, const DamageRect& b) { return a.x < b.z && b.x < a.z && a.y < b.w && b.y < a.w; }
bool whole_pixels(const DamageRect& r) {
  return r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.z == std::floor(r.z) && r.w == std::floor(r.w);
}

}  // namespace

TEST(Damage, OnlyWhatChangedIsDrawnAgain) {
  struct Case {
    const char* what;
    Scene after;
    DamageRect inside;     // every rectangle lies there
    DamageRect untouched;  // and none meets this
  };
  // In the second case the forbidden area is the status window from y 60 down, where the image
  // lies: damage reaching y 61 would fail, damage ending at 60 passes.
  const Case cases[] = {
      {"the counter changed", {.counter = 1}, STATUS, LIST},
      // In the group of the window's title, its text and the image below: only its line.
      {"the counter changed, not the image below it", {.counter = 1}, STATUS, {STATUS.x, 60, STATUS.z, STATUS.w}},
      {"the list scrolled", {.scroll = 300}, LIST, STATUS},
      // The status window takes the focus the note had: its title shows it.
      {"the note went", {.note = false}, {STATUS.x, STATUS.y, STATUS.z, NOTE.w}, LIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new harness for each case, so that no scroll position or focus carries over from the one
    // before.
    ImguiHarness ui(Theme::Dark, 15.0f, 1.0f, ImVec2(1280, 800));
    const DrawnFrame before = settled(ui, Scene{});
    const Damage damage = damage_between(before, settled(ui, c.after));
    ASSERT_FALSE(damage.full);
    // Without this an empty list would pass, as the loop below would check nothing.
    ASSERT_FALSE(damage.rects.empty());
    for (const DamageRect& r : damage.rects) {
      EXPECT_TRUE(within(r, c.inside)) << r.x << "," << r.y << " " << r.z << "," << r.w;
      EXPECT_FALSE(meets(r, c.untouched)) << r.x << "," << r.y << " " << r.z << "," << r.w;
      EXPECT_TRUE(whole_pixels(r));
    }
  }
}

TEST(Damage, SameFrameNothingAndReorderedOrResizedEverything) {
  ImguiHarness ui(Theme::Dark, 15.0f, 1.0f, ImVec2(1280, 800));
  const DrawnFrame first = settled(ui, Scene{});
  EXPECT_TRUE(damage_between(first, settled(ui, Scene{})).none());

  // The status window over the list where they overlap, no group of either changed.
  Scene overlapping;
  const DrawnFrame list_front = settled(ui, overlapping);
  overlapping.status_in_front = true;
  // LIST ends at x 600 and STATUS starts at 700, so it is the changed drawing order alone that has
  // to give full damage.
  EXPECT_TRUE(damage_between(list_front, settled(ui, overlapping)).full) << "windows drawn in another order";

  DrawnFrame resized = settled(ui, overlapping);
  resized.display_size.x += 1;
  EXPECT_TRUE(damage_between(settled(ui, overlapping), resized).full) << "another display size";
}

TEST(Damage, AnImageUnderAReusedTextureNameIsDrawnAgain) {
  ImguiHarness ui(Theme::Dark, 15.0f, 1.0f, ImVec2(1280, 800));
  const DrawnFrame before = settled(ui, Scene{});
  // Both frames draw the same commands with the same texture name; the serial is the only
  // difference between them.
  ++image_serial;
  const Damage damage = damage_between(before, settled(ui, Scene{}));
  ASSERT_FALSE(damage.none());
  ASSERT_FALSE(damage.full);
  for (const DamageRect& r : damage.rects) EXPECT_TRUE(within(r, STATUS));
}

TEST(Damage, CommandsAreClippedToTheDamageAndGivenBack) {
  ImguiHarness ui(Theme::Dark, 15.0f, 1.0f, ImVec2(1280, 800));
  const DrawnFrame frame = settled(ui, Scene{});
  ImDrawData& data = *ui.draw_data();
  std::vector<std::vector<ImVec4>> clips;
  for (int l = 0; l < data.CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) clips.emplace_back().push_back(cmd.ClipRect);

  const DamageRect damage{100, 100, 300, 250};
  // Changes `data` in place. The result must be kept until restore_commands has put its originals
  // back.
  ClippedCommands clipped = clip_to_damage(data, frame, {damage});
  int kept = 0;
  for (int l = 0; l < data.CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) {
      ++kept;
      // The damage lies wholly inside the list, so a command of the status or note window that
      // survived would fail here.
      EXPECT_TRUE(within(cmd.ClipRect, damage) && within(cmd.ClipRect, LIST));
      EXPECT_TRUE(whole_pixels(cmd.ClipRect));
    }
  EXPECT_GT(kept, 0) << "the list's rows lie in the damage";
  restore_commands(data, clipped.originals);
  std::size_t i = 0;
  for (int l = 0; l < data.CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) {
      ASSERT_LT(i, clips.size());
      // Compared bit for bit: the rectangles must be the ones saved, not recomputed values close
      // to them.
      EXPECT_EQ(std::memcmp(&cmd.ClipRect, &clips[i++][0], sizeof(ImVec4)), 0);
    }
  // Catches commands that were dropped by the clipping and not given back.
  EXPECT_EQ(i, clips.size());
}

}  // namespace bl
