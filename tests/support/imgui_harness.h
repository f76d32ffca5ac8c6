// Headless Dear ImGui for UI tests: a context of its own with the program's real look (the
// style, the embedded fonts and the icons in a built atlas, uploaded to a fake texture
// factory) and no renderer. Tests drive real frames through it.
//
// ImGui 1.86 takes legacy input: io.KeysDown/io.KeyMap, io.MousePos/io.MouseDown, and sees
// one input state per frame. The helpers therefore spend several frames per gesture, running
// the same body in each (so the layout is identical and widgets keep their IDs):
//   press_key:    key (and modifiers) down for one frame, then all up for one frame;
//   hover:        one frame with the pointer at the point;
//   click:        a layout frame with the pointer at the point, a press frame, a release
//                 frame (ImGui::Button reports its click in the release frame);
//   double_click: a layout frame, then press, release, press, release;
//   drag:         a layout frame, press, a held frame elsewhere, release there.
// A body collects what it needs across those frames, e.g. `clicked |= ImGui::Button("Go")`,
// and can record where an item landed with `last_item()` to click it afterwards.
// Key codes are GLFW_KEY_* values, which is what the GLFW backend writes into io.KeysDown; a
// `Key` stands for its code.
// io.IniFilename is cleared: no imgui.ini is read or written.
//
// Example:
//   ImguiHarness ui;
//   Rect button;
//   bool clicked = false;
//   auto body = [&] { clicked |= ImGui::Button("Go"); button = ImguiHarness::last_item(); };
//   ui.frame_in_window(body);                    // lay out once to learn the rectangle
//   ui.click(button.centre(), ui.in_window(body));
//   EXPECT_TRUE(clicked);
#pragma once
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "view/keys.h"
#include "view/view.h"

namespace bl {

// Records every texture made and destroyed; ids count up from 1.
struct FakeTextureFactory : TextureFactory {
  struct Made {
    Texture texture;
    std::vector<unsigned char> rgba;
  };
  std::vector<Made> created;
  std::vector<std::uintptr_t> destroyed;

  Texture create_rgba(std::span<const unsigned char> rgba, int width, int height) override;
  void destroy(const Texture& texture) override;
  std::size_t live() const { return created.size() - destroyed.size(); }
};

struct Rect {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
  bool contains(ImVec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
};

struct Mods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

class ImguiHarness {
 public:
  using Body = std::function<void()>;

  explicit ImguiHarness(Theme theme = Theme::Dark, float font_size = 15.0f, float scale = 1.0f,
                        ImVec2 display = ImVec2(1280, 800));
  ~ImguiHarness();
  ImguiHarness(const ImguiHarness&) = delete;
  ImguiHarness& operator=(const ImguiHarness&) = delete;

  Look& look() { return look_; }
  FakeTextureFactory& textures() { return textures_; }
  ImGuiContext* context() { return context_; }

  // One frame: the atlas is rebuilt first when outdated (as the shell does between frames),
  // then NewFrame, the body, Render. The frame's input is whatever the helpers set.
  void frame(const Body& body);
  void frames(int count, const Body& body);
  // `body` inside a window covering the display, without decorations, named "harness".
  static Body in_window(Body body);
  void frame_in_window(const Body& body) { frame(in_window(body)); }

  // The key and its modifiers pressed in one frame and released in the next, through the
  // shell's key queue.
  void press_key(int glfw_key, Mods mods, const Body& body);
  void press_key(Key key, Mods mods, const Body& body) { press_key(window_key_code(key), mods, body); }
  // Runs `draw` inside a frame's body with ImGui's logging on and gives back the text it
  // rendered, tooltips included.
  static std::string logged(const Body& draw);
  KeyInput& keys() { return keys_; }
  void type_text(std::string_view utf8, const Body& body);
  void hover(ImVec2 point, const Body& body);
  void click(ImVec2 point, const Body& body, int button = 0);
  void double_click(ImVec2 point, const Body& body);
  // A layout frame at `from`, the left button pressed there, held while the pointer goes to
  // `to` in one frame, then released at `to`.
  void drag(ImVec2 from, ImVec2 to, const Body& body);

  // Inside a body: the rectangle of the item just added.
  static Rect last_item();
  // The draw data of the last frame.
  ImDrawData* draw_data() { return ImGui::GetDrawData(); }

 private:
  void mouse_frame(ImVec2 point, int button, bool down, const Body& body);

  ImGuiContext* context_ = nullptr;
  ImGuiContext* previous_ = nullptr;
  Look look_;
  FakeTextureFactory textures_;
  KeyInput keys_;
};

}  // namespace bl
