#include "view/keys.h"

#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharToUtf8

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/text.h"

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

std::optional<double> next_key_repeat(const KeyInput& input) {
  const ImGuiIO& io = ImGui::GetIO();
  const double delay = io.KeyRepeatDelay, rate = io.KeyRepeatRate;
  std::optional<double> soonest;
  for (int key = 0; key < KEY_COUNT; ++key) {
    if (!input.down[key] || is_modifier(key)) continue;
    const double held = std::max(0.0f, io.KeysDownDuration[key]);
    if (held >= delay && rate <= 0) continue;  // ImGui then repeats once only
    const double due = held < delay ? delay - held : rate - std::fmod(held - delay, rate);
    soonest = std::min(soonest.value_or(due), due);
  }
  return soonest;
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

bool key_matches(int key, KeyMods mods) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool mods_match = io.KeyCtrl == mods.ctrl && (io.KeyShift || !mods.shift) && (io.KeyAlt || !mods.alt);
  return mods_match && key_pressed(key);
}

bool take_key(int key, KeyMods mods) {
  if (!key_matches(key, mods)) return false;
  consume_key(key);
  return true;
}

bool names_more_modifiers(KeyMods wider, KeyMods narrow) {
  const auto covers = [](bool w, bool n) { return w || !n; };
  const bool covers_all = covers(wider.ctrl, narrow.ctrl) && covers(wider.shift, narrow.shift) && covers(wider.alt, narrow.alt);
  const int named_wider = wider.ctrl + wider.shift + wider.alt, named_narrow = narrow.ctrl + narrow.shift + narrow.alt;
  return covers_all && named_wider > named_narrow;
}

std::string key_caption(const KeyBinding& binding, KeyStyle style) {
  struct Name {
    int key;
    Text name;
  };
  static constexpr std::array<Name, 20> NAMES{{
      {GLFW_KEY_DELETE, {"Del", "Suppr"}},
      {GLFW_KEY_INSERT, {"Insert", "Inser"}},
      {GLFW_KEY_ESCAPE, {"Escape", "Echap"}},
      {GLFW_KEY_ENTER, {"Enter", "Entree"}},
      {GLFW_KEY_KP_ENTER, {"Enter", "Entree"}},
      {GLFW_KEY_SPACE, {"Space", "Espace"}},
      {GLFW_KEY_TAB, {"Tab", "Tab"}},
      {GLFW_KEY_BACKSPACE, {"Backspace", "Retour arriere"}},
      {GLFW_KEY_LEFT, {"Left", "Gauche"}},
      {GLFW_KEY_RIGHT, {"Right", "Droite"}},
      {GLFW_KEY_UP, {"Up", "Haut"}},
      {GLFW_KEY_DOWN, {"Down", "Bas"}},
      {GLFW_KEY_PAGE_UP, {"Page up", "Page prec."}},
      {GLFW_KEY_PAGE_DOWN, {"Page down", "Page suiv."}},
      {GLFW_KEY_HOME, {"Home", "Debut"}},
      {GLFW_KEY_END, {"End", "Fin"}},
      {GLFW_KEY_EQUAL, {"+", "+"}},
      {GLFW_KEY_KP_ADD, {"+", "+"}},
      {GLFW_KEY_MINUS, {"\u2212", "\u2212"}},
      {GLFW_KEY_KP_SUBTRACT, {"\u2212", "\u2212"}},
  }};
  const char joiner = style == KeyStyle::Joined ? '+' : ' ';
  std::string caption;
  const auto add = [&](std::string_view part) {
    if (!caption.empty()) caption += joiner;
    caption += part;
  };
  if (binding.mods.ctrl) add("Ctrl");
  if (binding.mods.shift) add(tr("Shift", "Maj"));
  if (binding.mods.alt) add("Alt");
  const int key = binding.key;
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) add("F" + std::to_string(key - GLFW_KEY_F1 + 1));
  else if ((key >= GLFW_KEY_A && key <= GLFW_KEY_Z) || (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)) add(std::string(1, char(key)));
  else if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) add(std::string(1, char('0' + key - GLFW_KEY_KP_0)));
  else if (const auto* found = std::ranges::find(NAMES, key, &Name::key); found != NAMES.end()) add(tr(found->name));
  return caption;
}

std::string typed_text() {
  std::string text;
  char buffer[5];
  for (const ImWchar c : ImGui::GetIO().InputQueueCharacters) text += ImTextCharToUtf8(buffer, c);
  return text;
}

bool text_field_focused() { return ImGui::GetIO().WantTextInput; }

}  // namespace bl
