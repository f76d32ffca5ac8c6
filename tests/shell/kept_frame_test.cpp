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
#include "support/wait.h"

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

void draw(const Scene& s, float height = HEIGHT) {
  constexpr ImGuiWindowFlags FIXED = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(320, height));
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
std::vector<unsigned char> shown_pixels(GLFWwindow* window, int width = WIDTH, int height = HEIGHT) {
  Display* display = glfwGetX11Display();
  XSync(display, False);
  XImage* image = XGetImage(display, glfwGetX11Window(window), 0, 0, width, height, AllPlanes, ZPixmap);
  std::vector<unsigned char> rgba(std::size_t(width) * height * 4);
  if (!image) return {};
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    return static_cast<unsigned char>((pixel & mask) >> __builtin_ctzl(mask));
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      unsigned char* out = &rgba[(std::size_t(height - 1 - y) * width + x) * 4];
      out[0] = channel(p, image->red_mask);
      out[1] = channel(p, image->green_mask);
      out[2] = channel(p, image->blue_mask);
    }
  XDestroyImage(image);
  return rgba;
}

// A real window with ImGui and its renderer on it; none when the display gave none.
GLFWwindow* open_window(bool resizable) {
  if (!glfwInit()) return nullptr;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, resizable ? GLFW_TRUE : GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(WIDTH, HEIGHT, "kept frame", nullptr, nullptr);
  if (!window) return nullptr;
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
  return ImGui_ImplOpenGL3_Init("#version 330") ? window : nullptr;
}

Pixels draw_steps() {
  Pixels got{};
  GLFWwindow* window = open_window(false);
  if (!window) return got;
  ImGuiIO& io = ImGui::GetIO();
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

// A size the window is given by real X requests, as a user or a window manager gives it.
struct SizeStep {
  const char* what;
  int width, height;
  enum class How { Resize, Fullscreen, Windowed } how = How::Resize;
};
constexpr int SCREEN_W = 1280, SCREEN_H = 1024;  // the private display's screen
constexpr std::size_t FIXED_STEPS = 8, SIZES_IN_A_ROW = 20;

std::vector<SizeStep> size_steps() {
  using How = SizeStep::How;
  std::vector<SizeStep> steps = {
      {"the window fitted before its first frame", 620, 380},
      {"grown", 700, 460},
      {"grown by a pixel", 701, 461},
      {"shrunk", 560, 340},
      {"maximized", SCREEN_W, SCREEN_H},
      {"back from maximized", 560, 340},
      {"fullscreen", SCREEN_W, SCREEN_H, How::Fullscreen},
      {"back from fullscreen", 560, 340, How::Windowed},
  };
  // Sizes in a row, up and down, near and far.
  for (std::size_t i = 0; i < SIZES_IN_A_ROW; ++i) {
    const int k = static_cast<int>(i);
    steps.push_back({"one of sizes in a row", 330 + (k * 397) % 940, 210 + (k * 283) % 800});
  }
  return steps;
}

struct SizePixels {
  bool ran = false;
  bool sized = false;     // the window reached the size
  bool in_parts = false;  // given the changed parts while at it
  long first_differ = -1;  // pixels of the window unlike a whole redraw at the size's first frame
  long last_differ = -1;   // after frames drawn again in part at the size
};
using SizedPixels = std::array<SizePixels, FIXED_STEPS + SIZES_IN_A_ROW>;

// Each step's size given to a real window, then frames drawn as the program draws them (fitted,
// drawn where changed, given to the window), the pointer moving over the list; the window's own
// pixels read from the server against the frame drawn whole.
SizedPixels draw_at_sizes(bool may_copy_parts) {
  SizedPixels got{};
  GLFWwindow* window = open_window(true);
  if (!window) return got;
  ImGuiIO& io = ImGui::GetIO();
  Display* display = glfwGetX11Display();
  const Window x_window = glfwGetX11Window(window);
  KeptFrame partly, whole;
  partly.may_copy_parts = may_copy_parts;
  glClear(GL_COLOR_BUFFER_BIT);  // the driver sizes the back buffer at the size of the window's creation
  glFinish();
  const std::vector<SizeStep> steps = size_steps();
  for (std::size_t i = 0; i < steps.size() && i < got.size(); ++i) {
    const SizeStep& step = steps[i];
    if (step.how == SizeStep::How::Fullscreen) {
      GLFWmonitor* monitor = glfwGetPrimaryMonitor();
      glfwSetWindowMonitor(window, monitor, 0, 0, step.width, step.height, GLFW_DONT_CARE);
    } else if (step.how == SizeStep::How::Windowed) {
      glfwSetWindowMonitor(window, nullptr, 0, 0, step.width, step.height, GLFW_DONT_CARE);
    } else {
      XMoveResizeWindow(display, x_window, 0, 0, static_cast<unsigned>(step.width), static_cast<unsigned>(step.height));
    }
    XSync(display, False);
    int w = 0, h = 0;
    const bool sized = wait_until([&] {
      glfwPollEvents();
      glfwGetFramebufferSize(window, &w, &h);
      return w == step.width && h == step.height;
    });
    SizePixels& out = got[i];
    out.sized = sized;
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    constexpr int FRAMES = 4;
    for (int frame = 0; frame < FRAMES; ++frame) {
      io.MousePos = frame == 0 ? ImVec2(-1, -1) : ImVec2(100, 40.0f + 23.0f * static_cast<float>(frame));
      ImGui_ImplOpenGL3_NewFrame();
      ImGui::NewFrame();
      draw(Scene{}, static_cast<float>(h));
      ImGui::Render();
      ImDrawData& data = *ImGui::GetDrawData();
      glfwGetFramebufferSize(window, &w, &h);
      fit_kept_frame(partly, w, h, window);
      const Damage damage = draw_kept_frame(partly, data, false);
      present_kept_frame(partly, damage, window);
      if (frame != 0 && frame != FRAMES - 1) continue;
      fit_kept_frame(whole, w, h, nullptr);
      whole.stale = true;
      draw_kept_frame(whole, data, false);
      const long differ_now = differ(shown_pixels(window, w, h), kept_pixels(whole));
      (frame == 0 ? out.first_differ : out.last_differ) = differ_now;
    }
    out.in_parts = partly.copy_part != nullptr;
    XSync(display, False);  // an X error the copies met arrives by now
    out.ran = true;
  }
  return got;
}

}  // namespace

// The window's size changed by X requests, step by step: after each the window shows what a
// whole redraw at that size shows, at the size's first frame and after frames drawn in part,
// and the program is still there. Given in parts, and again kept in a framebuffer object.
TEST(KeptFrame, AWindowGivenANewSizeShowsTheWholeFrameAtThatSize) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  const std::vector<SizeStep> steps = size_steps();
  for (const bool may_copy_parts : {true, false}) {
    SCOPED_TRACE(may_copy_parts ? "given in parts" : "kept in a framebuffer object");
    TempDir dir;
    const auto pixels = in_child<SizedPixels>([&] {
      PrivateDisplay display{dir.str() + "/xvfb.log"};
      return display.ready ? draw_at_sizes(may_copy_parts) : SizedPixels{};
    });
    ASSERT_TRUE(pixels) << "the program ended (an X error ends it under Xlib's own handler)";
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i << ", " << steps[i].what << ", " << steps[i].width << "x"
                                      << steps[i].height);
      const SizePixels& step = (*pixels)[i];
      ASSERT_TRUE(step.ran) << "no display of its own, or no window";
      ASSERT_TRUE(step.sized) << "the window never took the size";
      EXPECT_EQ(step.in_parts, may_copy_parts) << "Mesa's software renderer is trusted with parts";
      EXPECT_EQ(step.first_differ, 0);
      EXPECT_EQ(step.last_differ, 0);
    }
  }
}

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
