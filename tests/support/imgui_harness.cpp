/*
 * Runs ImGui frames without a window or renderer. Each input helper makes this harness's context
 * current, writes its input into ImGui's io or the key queue, and passes the body to frame(),
 * which updates the atlas, takes up the keys and runs NewFrame, body and Render. Input left in io,
 * such as a held button, lasts into later frames until a helper changes it.
 */
#include "support/imgui_harness.h"

#include <GLFW/glfw3.h>

#include <utility>

namespace bl {

Texture FakeTextureFactory::create_rgba(std::span<const unsigned char> rgba, int width, int height) {
  // `created` never shrinks, so an id is not used again after destroy: the third texture gets 3
  // even if the first two are gone.
  Texture texture{created.size() + 1, width, height};
  created.push_back({texture, std::vector<unsigned char>(rgba.begin(), rgba.end())});
  return texture;
}

void FakeTextureFactory::destroy(const Texture& texture) { destroyed.push_back(texture.id); }

ImguiHarness::ImguiHarness(Theme theme, float font_size, float scale, ImVec2 display) {
  previous_ = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  // Time moves by a fixed step a frame, whatever the real clock says, so ImGui's timed behaviour
  // depends on the number of frames run.
  io.DeltaTime = 1.0f / 60.0f;
  // The same mapping as the GLFW backend, so navigation and text editing behave as in the program.
  const std::pair<ImGuiKey, int> keys[] = {
      {ImGuiKey_Tab, GLFW_KEY_TAB},         {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
      {ImGuiKey_RightArrow, GLFW_KEY_RIGHT}, {ImGuiKey_UpArrow, GLFW_KEY_UP},
      {ImGuiKey_DownArrow, GLFW_KEY_DOWN},  {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
      {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN}, {ImGuiKey_Home, GLFW_KEY_HOME},
      {ImGuiKey_End, GLFW_KEY_END},         {ImGuiKey_Insert, GLFW_KEY_INSERT},
      {ImGuiKey_Delete, GLFW_KEY_DELETE},   {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
      {ImGuiKey_Space, GLFW_KEY_SPACE},     {ImGuiKey_Enter, GLFW_KEY_ENTER},
      {ImGuiKey_Escape, GLFW_KEY_ESCAPE},   {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
      {ImGuiKey_A, GLFW_KEY_A},             {ImGuiKey_C, GLFW_KEY_C},
      {ImGuiKey_V, GLFW_KEY_V},             {ImGuiKey_X, GLFW_KEY_X},
      {ImGuiKey_Y, GLFW_KEY_Y},             {ImGuiKey_Z, GLFW_KEY_Z},
  };
  for (auto [imgui_key, glfw_key] : keys) io.KeyMap[imgui_key] = glfw_key;
  apply_style(look_, theme, font_size, scale);
  build_atlas(look_, textures_);
}

ImguiHarness::~ImguiHarness() {
  // Destroying the current context leaves none current, so the earlier one is put back afterwards.
  // It must still exist then: nested harnesses have to end in reverse order.
  ImGui::DestroyContext(context_);
  ImGui::SetCurrentContext(previous_);
}

void ImguiHarness::frame(const Body& body) {
  // Lets a test drive several harnesses in turn.
  ImGui::SetCurrentContext(context_);
  update_atlas(look_, textures_);
  begin_key_frame(keys_);
  ImGui::NewFrame();
  body();
  ImGui::Render();
}

void ImguiHarness::frames(int count, const Body& body) {
  for (int i = 0; i < count; ++i) frame(body);
}

ImguiHarness::Body ImguiHarness::in_window(Body body) {
  // The body is moved into the closure, which can outlive the caller's copy; the display size is
  // read on each run, so the window follows a change to it.
  return [body = std::move(body)] {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("harness", nullptr, flags)) body();
    // ImGui wants End even when Begin returned false.
    ImGui::End();
  };
}

void ImguiHarness::press_key(int glfw_key, Mods mods, const Body& body) {
  ImGui::SetCurrentContext(context_);
  // As typed: the modifiers go down before the key and come up after it.
  auto set = [&](bool down) {
    // Ctrl+A queues Ctrl down, A down, then after a frame A up, Ctrl up.
    if (!down) queue_key(keys_, glfw_key, false);
    if (mods.ctrl) queue_key(keys_, GLFW_KEY_LEFT_CONTROL, down);
    if (mods.shift) queue_key(keys_, GLFW_KEY_LEFT_SHIFT, down);
    if (mods.alt) queue_key(keys_, GLFW_KEY_LEFT_ALT, down);
    if (mods.super) queue_key(keys_, GLFW_KEY_LEFT_SUPER, down);
    if (down) queue_key(keys_, glfw_key, true);
  };
  set(true);
  frame(body);
  set(false);
  frame(body);
}

std::string ImguiHarness::logged(const Body& draw) {
  ImGui::SetClipboardText("");
  ImGui::LogToClipboard();
  draw();
  ImGui::LogFinish();
  // The log reaches the clipboard only at LogFinish, so it is read after that; what the clipboard
  // held before is lost.
  return ImGui::GetClipboardText();
}

void ImguiHarness::type_text(std::string_view utf8, const Body& body) {
  ImGui::SetCurrentContext(context_);
  // The copy supplies the terminating null that a string_view need not have.
  ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
  frame(body);
}

void ImguiHarness::mouse_frame(ImVec2 point, int button, bool down, const Body& body) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = point;
  io.MouseDown[button] = down;
  frame(body);
}

void ImguiHarness::hover(ImVec2 point, const Body& body) { mouse_frame(point, 0, false, body); }

void ImguiHarness::click(ImVec2 point, const Body& body, int button) {
  // ImGui counts a click when the button goes from up to down, so it must be seen up first.
  mouse_frame(point, button, false, body);
  mouse_frame(point, button, true, body);
  mouse_frame(point, button, false, body);
}

void ImguiHarness::double_click(ImVec2 point, const Body& body) {
  click(point, body);
  // The two presses are 2 frames (about 0.03 s) apart, within ImGui's default 0.30 s. Two click()
  // calls on one spot, 3 frames apart, also make a double click.
  mouse_frame(point, 0, true, body);
  mouse_frame(point, 0, false, body);
}

void ImguiHarness::drag(ImVec2 from, ImVec2 to, const Body& body) {
  mouse_frame(from, 0, false, body);
  mouse_frame(from, 0, true, body);
  // ImGui's default drag threshold is 6 pixels; a shorter move does not count as dragging.
  mouse_frame(to, 0, true, body);
  mouse_frame(to, 0, false, body);
}

Rect ImguiHarness::last_item() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

}  // namespace bl
