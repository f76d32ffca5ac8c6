#include "view/keys.h"

#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharToUtf8

namespace bl {

namespace {

constexpr int KEY_COUNT = 512;  // the size of io.KeysDown

bool in_range(int key) { return key >= 0 && key < KEY_COUNT; }

}  // namespace

bool key_pressed(int key) {
  if (!in_range(key)) return false;
  const ImGuiIO& io = ImGui::GetIO();
  return io.KeysDown[key] && io.KeysDownDuration[key] == 0.0f;
}

void consume_key(int key) {
  if (!in_range(key)) return;
  // What ImGui's widgets read too; the backend sets the key down again at its next press, so
  // the press is gone for the rest of the frame and no edge appears in the next one.
  ImGuiIO& io = ImGui::GetIO();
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
