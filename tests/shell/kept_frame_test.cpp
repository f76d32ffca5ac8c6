// The kept frame drawn again only where it changed, and the window given only those parts,
// against the same frame drawn whole: real ImGui frames through the real renderer in a real
// window under Xvfb.
#include "shell/kept_frame.h"

#define GL_GLEXT_PROTOTYPES  // the framebuffer calls of OpenGL 3, which Mesa's libGL exports
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "in_child.h"
#include "private_display.h"
#include "support/temp_dir.h"

// Xlib last: its macros (Status, None) must not meet the project's names.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bl {

namespace {

constexpr int WIDTH = 640, HEIGHT = 400;

// A list of rows that highlight under the pointer, a status window, and a dialog that opens,
// on opaque backgrounds as the program's are (what they cover is drawn from them on), but the
// dialog's.
struct Scene {
  float scroll = 0;
  ImVec2 mouse{-1, -1};
  bool dialog = false;
};

void draw(const Scene& s) {
  constexpr ImGuiWindowFlags FIXED = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(320, HEIGHT));
  ImGui::Begin("list", nullptr, FIXED);
  ImGui::BeginChild("rows");
  for (int i = 0; i < 300; ++i) {
    ImGui::PushID(i);
    ImGui::Selectable("a row of the list", i % 7 == 0);
    ImGui::PopID();
  }
  ImGui::SetScrollY(s.scroll);
  ImGui::EndChild();
  ImGui::End();
  ImGui::SetNextWindowPos(ImVec2(340, 20));
  ImGui::SetNextWindowSize(ImVec2(260, 120));
  ImGui::Begin("status", nullptr, FIXED);
  ImGui::TextUnformatted("300 rows");
  ImGui::Text("scrolled to %.0f", s.scroll);  // the window's group changes at its end only
  ImGui::End();
  if (s.dialog) {
    // See-through, over the list: the rows under it still show.
    ImGui::SetNextWindowPos(ImVec2(60, 200));
    ImGui::SetNextWindowSize(ImVec2(220, 140));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.4f, 0.1f, 0.1f, 0.6f));
    ImGui::Begin("dialog", nullptr, FIXED);
    ImGui::TextUnformatted("a window opened");
    ImGui::Button("OK");
    ImGui::End();
    ImGui::PopStyleColor();
  }
}

struct Step {
  const char* what;
  Scene scene;
  bool on_fills;  // some part drawn from an opaque fill on
};
const std::array<Step, 4> STEPS = {{
    {"the first frame", {}, false},
    {"the list scrolled", {.scroll = 900}, true},
    {"a row under the pointer", {.scroll = 900, .mouse = ImVec2(100, 150)}, true},
    {"a see-through window opened", {.scroll = 900, .mouse = ImVec2(100, 150), .dialog = true}, true},
}};

struct StepPixels {
  bool ran = false;
  bool in_parts = false;  // the window given only the changed parts (else swapped whole)
  bool partial = false;   // drawn again in part only
  bool on_fills = false;
  long kept_differ = -1;  // pixels of the kept frame unlike the frame drawn whole
  long shown_differ = -1;  // pixels of the window unlike it
};
using Pixels = std::array<StepPixels, STEPS.size()>;

std::vector<unsigned char> kept_pixels(const KeptFrame& kept) {
  std::vector<unsigned char> rgba(std::size_t(kept.width) * kept.height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, kept.framebuffer);
  glReadBuffer(kept.framebuffer ? GL_COLOR_ATTACHMENT0 : GL_BACK);
  glReadPixels(0, 0, kept.width, kept.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return rgba;
}

long differ(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  if (a.size() != b.size()) return -1;
  long n = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) n += std::memcmp(&a[i], &b[i], 3) != 0;
  return n;
}

// What the window shows, as the server holds it, bottom row first like OpenGL's.
std::vector<unsigned char> shown_pixels(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  XSync(display, False);
  XImage* image = XGetImage(display, glfwGetX11Window(window), 0, 0, WIDTH, HEIGHT, AllPlanes, ZPixmap);
  std::vector<unsigned char> rgba(std::size_t(WIDTH) * HEIGHT * 4);
  if (!image) return {};
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    return static_cast<unsigned char>((pixel & mask) >> __builtin_ctzl(mask));
  };
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      unsigned char* out = &rgba[(std::size_t(HEIGHT - 1 - y) * WIDTH + x) * 4];
      out[0] = channel(p, image->red_mask);
      out[1] = channel(p, image->green_mask);
      out[2] = channel(p, image->blue_mask);
    }
  XDestroyImage(image);
  return rgba;
}

Pixels draw_steps() {
  Pixels got{};
  if (!glfwInit()) return got;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(WIDTH, HEIGHT, "kept frame", nullptr, nullptr);
  if (!window) return got;
  glfwMakeContextCurrent(window);
  for (int i = 0; i < 10; ++i) glfwPollEvents();  // mapped and exposed
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(WIDTH, HEIGHT);
  io.DeltaTime = 1.0f / 60;
  ImVec4* colours = ImGui::GetStyle().Colors;
  colours[ImGuiCol_WindowBg] = ImVec4(0.1f, 0.1f, 0.12f, 1);
  colours[ImGuiCol_ChildBg] = ImVec4(0.05f, 0.06f, 0.08f, 1);
  colours[ImGuiCol_Header] = ImVec4(0.2f, 0.3f, 0.5f, 1);
  colours[ImGuiCol_HeaderHovered] = ImVec4(0.3f, 0.4f, 0.6f, 1);
  if (!ImGui_ImplOpenGL3_Init("#version 330")) return got;
  KeptFrame partly, whole;
  fit_kept_frame(partly, WIDTH, HEIGHT, window);
  fit_kept_frame(whole, WIDTH, HEIGHT, nullptr);
  for (std::size_t i = 0; i < STEPS.size(); ++i) {
    // Scrolls and hovers show a frame or two after they are asked for: only the settled frame is drawn.
    for (int frame = 0; frame < 4; ++frame) {
      io.MousePos = STEPS[i].scene.mouse;
      ImGui_ImplOpenGL3_NewFrame();
      ImGui::NewFrame();
      draw(STEPS[i].scene);
      ImGui::Render();
    }
    ImDrawData& data = *ImGui::GetDrawData();
    const Damage damage = draw_kept_frame(partly, data, false);
    present_kept_frame(partly, damage, window);
    whole.stale = true;
    draw_kept_frame(whole, data, false);
    const std::vector<unsigned char> want = kept_pixels(whole);
    bool on_fills = false;
    if (!damage.full && !damage.none()) {
      ClippedCommands clipped = clip_to_damage(data, partly.drawn, damage.rects);
      on_fills = std::ranges::any_of(clipped.backgrounds, [](const auto& b) { return b.has_value(); });
      restore_commands(data, clipped.originals);
    }
    got[i] = {true, partly.copy_part != nullptr, !damage.full && !damage.none(), on_fills, differ(kept_pixels(partly), want),
              differ(shown_pixels(window), want)};
  }
  return got;
}

}  // namespace

TEST(KeptFrame, DrawnAgainInPartsItShowsWhatAWholeRedrawShows) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  // A display of its own: another test's window over this one would be read as its pixels.
  const auto pixels = in_child<Pixels>([&] {
    PrivateDisplay display{dir.str() + "/xvfb.log"};
    return display.ready ? draw_steps() : Pixels{};
  });
  ASSERT_TRUE(pixels) << "the child ended without its pixels";
  for (std::size_t i = 0; i < STEPS.size(); ++i) {
    SCOPED_TRACE(STEPS[i].what);
    const StepPixels& step = (*pixels)[i];
    ASSERT_TRUE(step.ran) << "no display of its own, or no window";
    EXPECT_TRUE(step.in_parts) << "Mesa's GLX copies a part of the back buffer to the window";
    EXPECT_EQ(step.partial, i > 0) << "the first frame whole, the others in part";
    EXPECT_EQ(step.on_fills, STEPS[i].on_fills);
    EXPECT_EQ(step.kept_differ, 0);
    EXPECT_EQ(step.shown_differ, 0);
  }
}

}  // namespace bl
