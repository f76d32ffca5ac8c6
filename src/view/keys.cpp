#include "view/keys.h"

#include <imgui.h>

#include <bitset>

namespace {

constexpr int KEY_COUNT = 512;  // the size of io.KeysDown

struct UsedKeys {
  int frame = -1;
  std::bitset<KEY_COUNT> used;
};

// Forgotten as soon as a new frame asks.
std::bitset<KEY_COUNT>& used_this_frame() {
  static UsedKeys keys;
  const int frame = ImGui::GetFrameCount();
  if (keys.frame != frame) {
    keys.frame = frame;
    keys.used.reset();
  }
  return keys.used;
}

bool in_range(int key) { return key >= 0 && key < KEY_COUNT; }

}  // namespace

bool key_pressed(int key) {
  if (!in_range(key)) return false;
  const ImGuiIO& io = ImGui::GetIO();
  return io.KeysDown[key] && io.KeysDownDuration[key] == 0.0f && !used_this_frame().test(static_cast<std::size_t>(key));
}

void consume_key(int key) {
  if (in_range(key)) used_this_frame().set(static_cast<std::size_t>(key));
}

bool take_key(int key, KeyMods mods) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl != mods.ctrl || io.KeyShift != mods.shift || io.KeyAlt != mods.alt || !key_pressed(key)) return false;
  consume_key(key);
  return true;
}
