#include "view/keys.h"

#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharToUtf8

#include <GLFW/glfw3.h>

#include <array>
#include <cmath>

namespace bl {

namespace {

constexpr int KEY_COUNT = 512;  // the size of io.KeysDown

bool in_range(int key) { return key >= 0 && key < KEY_COUNT; }

// How long each key used this frame had been held; NaN for keys not used.
std::array<float, KEY_COUNT> used_held_for = [] {
  std::array<float, KEY_COUNT> a;
  a.fill(NAN);
  return a;
}();

bool is_modifier(int key) {
  return key == GLFW_KEY_LEFT_CONTROL || key == GLFW_KEY_RIGHT_CONTROL || key == GLFW_KEY_LEFT_SHIFT ||
         key == GLFW_KEY_RIGHT_SHIFT || key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT ||
         key == GLFW_KEY_LEFT_SUPER || key == GLFW_KEY_RIGHT_SUPER;
}

}  // namespace

void queue_key(KeyInput& input, int key, bool down) {
  if (in_range(key)) input.pending.push_back({key, down});
}

void begin_key_frame(KeyInput& input) {
  ImGuiIO& io = ImGui::GetIO();
  for (int key = 0; key < KEY_COUNT; ++key) {
    if (std::isnan(used_held_for[key])) continue;
    if (input.down[key]) {
      io.KeysDown[key] = true;
      io.KeysDownDuration[key] = used_held_for[key];
    }
    used_held_for[key] = NAN;
  }
  std::bitset<KEY_COUNT> moved;
  bool modifier_moved = false;
  for (auto it = input.pending.begin(); it != input.pending.end();) {
    if (moved[it->key]) {
      ++it;
      continue;
    }
    moved[it->key] = true;
    modifier_moved = modifier_moved || is_modifier(it->key);
    input.down[it->key] = it->down;
    io.KeysDown[it->key] = it->down;
    it = input.pending.erase(it);
  }
  if (!modifier_moved) return;
  const auto& d = input.down;
  io.KeyCtrl = d[GLFW_KEY_LEFT_CONTROL] || d[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = d[GLFW_KEY_LEFT_SHIFT] || d[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = d[GLFW_KEY_LEFT_ALT] || d[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = d[GLFW_KEY_LEFT_SUPER] || d[GLFW_KEY_RIGHT_SUPER];
}

bool keys_pending(const KeyInput& input) { return !input.pending.empty(); }

bool held_key(const KeyInput& input) {
  for (int key = 0; key < KEY_COUNT; ++key)
    if (input.down[key] && !is_modifier(key)) return true;
  return false;
}

bool key_pressed(int key) {
  if (!in_range(key)) return false;
  return ImGui::GetIO().KeysDown[key] && ImGui::IsKeyPressed(key, true);
}

void consume_key(int key) {
  if (!in_range(key)) return;
  // What ImGui's widgets read too: the key reads as up for the rest of the frame; its held time
  // comes back at the next frame while it is still held, so a held key keeps repeating.
  ImGuiIO& io = ImGui::GetIO();
  if (io.KeysDown[key]) used_held_for[key] = io.KeysDownDuration[key];
  io.KeysDown[key] = false;
  io.KeysDownDuration[key] = -1.0f;
}

bool take_key(int key, KeyMods mods) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool mods_match = io.KeyCtrl == mods.ctrl && (io.KeyShift || !mods.shift) && (io.KeyAlt || !mods.alt);
  if (!mods_match || !key_pressed(key)) return false;
  consume_key(key);
  return true;
}

std::string typed_text() {
  std::string text;
  char buffer[5];
  for (const ImWchar c : ImGui::GetIO().InputQueueCharacters) text += ImTextCharToUtf8(buffer, c);
  return text;
}

bool text_field_focused() { return ImGui::GetIO().WantTextInput; }

}  // namespace bl
