#include "view/keys.h"

#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharToUtf8, the windows of a frame

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

int in_block(Key key, Key first, int first_code) { return first_code + static_cast<int>(key) - static_cast<int>(first); }

bool between(Key key, Key first, Key last) { return key >= first && key <= last; }

// The keys that type a character, by their US positions (GLFW's codes name positions).
constexpr auto PRINTABLE_KEYS = [] {
  std::array<int, 49> keys{GLFW_KEY_APOSTROPHE, GLFW_KEY_COMMA, GLFW_KEY_MINUS, GLFW_KEY_PERIOD, GLFW_KEY_SLASH,
                           GLFW_KEY_SEMICOLON, GLFW_KEY_EQUAL, GLFW_KEY_LEFT_BRACKET, GLFW_KEY_BACKSLASH,
                           GLFW_KEY_RIGHT_BRACKET, GLFW_KEY_GRAVE_ACCENT, GLFW_KEY_WORLD_1, GLFW_KEY_WORLD_2};
  for (int i = 0; i < 10; ++i) keys[13 + i] = GLFW_KEY_0 + i;
  for (int i = 0; i < 26; ++i) keys[23 + i] = GLFW_KEY_A + i;
  return keys;
}();

// The keys found by what they show: the letters, then "-", then "=" or else "+" (German has no
// unshifted "=", and its "+" is what Ctrl+"+" means).
constexpr int LETTERS = 26;
constexpr int MINUS_AT = LETTERS, EQUAL_AT = LETTERS + 1;
struct Shown {
  int us_code;
  std::array<std::string_view, 2> labels;
};
constexpr std::string_view LETTER_LABELS = "abcdefghijklmnopqrstuvwxyz";
constexpr auto SHOWN_KEYS = [] {
  std::array<Shown, LETTERS + 2> keys{};
  for (int i = 0; i < LETTERS; ++i) keys[i] = {GLFW_KEY_A + i, {LETTER_LABELS.substr(i, 1), {}}};
  keys[MINUS_AT] = {GLFW_KEY_MINUS, {"-", {}}};
  keys[EQUAL_AT] = {GLFW_KEY_EQUAL, {"=", "+"}};
  return keys;
}();
// Their codes in the layout read last (UI thread only); the US positions until one is read.
std::array<int, SHOWN_KEYS.size()> shown_codes = [] {
  std::array<int, SHOWN_KEYS.size()> codes;
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = SHOWN_KEYS[i].us_code;
  return codes;
}();

std::string window_system_label(int code) {
  // Asked only of a key the keyboard has: GLFW reports an error for the others.
  if (glfwGetKeyScancode(code) < 0) return {};
  const char* name = glfwGetKeyName(code, 0);
  return name ? name : "";
}

void read_layout(const KeyLabels& labels) {
  std::array<std::string, PRINTABLE_KEYS.size()> shown;
  for (std::size_t i = 0; i < shown.size(); ++i)
    shown[i] = labels ? labels(PRINTABLE_KEYS[i]) : window_system_label(PRINTABLE_KEYS[i]);
  const auto code_showing = [&](std::string_view label) {
    const auto at = std::ranges::find(shown, label);
    return label.empty() || at == shown.end() ? -1 : PRINTABLE_KEYS[at - shown.begin()];
  };
  const auto label_of_a_shown_key = [](std::string_view label) {
    return !label.empty() && std::ranges::any_of(SHOWN_KEYS, [&](const Shown& k) { return std::ranges::find(k.labels, label) != k.labels.end(); });
  };
  for (std::size_t i = 0; i < SHOWN_KEYS.size(); ++i) {
    int code = -1;
    for (const std::string_view label : SHOWN_KEYS[i].labels)
      if (code < 0) code = code_showing(label);
    // A layout without the character (Cyrillic, Greek) keeps the US position, unless that key
    // shows another of these.
    if (code < 0) {
      const int us = SHOWN_KEYS[i].us_code;
      const auto at = std::ranges::find(PRINTABLE_KEYS, us) - PRINTABLE_KEYS.begin();
      if (!label_of_a_shown_key(shown[static_cast<std::size_t>(at)])) code = us;
    }
    shown_codes[i] = code;
  }
  // ImGui's own field shortcuts (Ctrl+A, C, V, X, Y, Z) follow the layout too.
  ImGuiIO& io = ImGui::GetIO();
  const auto letter = [](char c) { return shown_codes[static_cast<std::size_t>(c - 'A')]; };
  io.KeyMap[ImGuiKey_A] = letter('A');
  io.KeyMap[ImGuiKey_C] = letter('C');
  io.KeyMap[ImGuiKey_V] = letter('V');
  io.KeyMap[ImGuiKey_X] = letter('X');
  io.KeyMap[ImGuiKey_Y] = letter('Y');
  io.KeyMap[ImGuiKey_Z] = letter('Z');
}

bool on_digit_row(int code) { return code >= GLFW_KEY_0 && code <= GLFW_KEY_9; }

}  // namespace

int window_key_code(Key key) {
  if (between(key, Key::A, Key::Z)) return shown_codes[static_cast<std::size_t>(static_cast<int>(key) - static_cast<int>(Key::A))];
  if (between(key, Key::Digit0, Key::Digit9)) return in_block(key, Key::Digit0, GLFW_KEY_0);
  if (between(key, Key::Keypad0, Key::Keypad9)) return in_block(key, Key::Keypad0, GLFW_KEY_KP_0);
  if (between(key, Key::F1, Key::F12)) return in_block(key, Key::F1, GLFW_KEY_F1);
  switch (key) {
    case Key::Escape: return GLFW_KEY_ESCAPE;
    case Key::Enter: return GLFW_KEY_ENTER;
    case Key::KeypadEnter: return GLFW_KEY_KP_ENTER;
    case Key::Tab: return GLFW_KEY_TAB;
    case Key::Backspace: return GLFW_KEY_BACKSPACE;
    case Key::Insert: return GLFW_KEY_INSERT;
    case Key::Delete: return GLFW_KEY_DELETE;
    case Key::Left: return GLFW_KEY_LEFT;
    case Key::Right: return GLFW_KEY_RIGHT;
    case Key::Up: return GLFW_KEY_UP;
    case Key::Down: return GLFW_KEY_DOWN;
    case Key::PageUp: return GLFW_KEY_PAGE_UP;
    case Key::PageDown: return GLFW_KEY_PAGE_DOWN;
    case Key::Home: return GLFW_KEY_HOME;
    case Key::End: return GLFW_KEY_END;
    case Key::Space: return GLFW_KEY_SPACE;
    case Key::Equal: return shown_codes[EQUAL_AT];
    case Key::Minus: return shown_codes[MINUS_AT];
    case Key::KeypadAdd: return GLFW_KEY_KP_ADD;
    case Key::KeypadSubtract: return GLFW_KEY_KP_SUBTRACT;
    default: return -1;  // Key::None
  }
}

void queue_key(KeyInput& input, int key, bool down) {
  if (in_range(key)) input.pending.push_back({.key = key, .down = down});
}

void queue_character(KeyInput& input, unsigned character) {
  if (character != 0) input.pending.push_back({.character = character});
}

namespace {
std::vector<unsigned> held_text;  // held back by the frame before (UI thread only)
bool text_area_had_keyboard = false;

bool is_shift(int key) { return key == GLFW_KEY_LEFT_SHIFT || key == GLFW_KEY_RIGHT_SHIFT; }
bool types_characters(int key) {
  return key == GLFW_KEY_SPACE || (key >= GLFW_KEY_APOSTROPHE && key <= GLFW_KEY_WORLD_2) ||
         (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_EQUAL && key != GLFW_KEY_KP_ENTER);
}
}  // namespace

void text_area_has_keyboard() { text_area_had_keyboard = true; }

void begin_key_frame(KeyInput& input) {
  if (!input.pending.empty()) read_layout(input.labels);
  for (auto c = held_text.rbegin(); c != held_text.rend(); ++c) input.pending.push_front({.character = *c});
  held_text.clear();
  const bool into_field = text_field_focused() || std::exchange(text_area_had_keyboard, false);
  ImGuiIO& io = ImGui::GetIO();
  for (int key = 0; key < KEY_COUNT; ++key) {
    if (std::isnan(used_held_for[key])) continue;
    if (input.down[key]) {
      io.KeysDown[key] = true;
      io.KeysDownDuration[key] = used_held_for[key];
    }
    used_held_for[key] = NAN;
  }
  // ImGui sees one state per frame, so a key moves at most once a frame. The events are taken
  // in the order they came, up to the first key that moved already, and up to the first
  // modifier moving after a key went down: a key is read with the modifiers held at its press,
  // so Ctrl released right after T's press (before or after T's release) still gives Ctrl+T.
  // A text field reads all of a frame's characters before its keys, another reader may read
  // them after: a frame holds characters only with the press of the key that typed them, and
  // a key pressed after characters waits for the next frame. Characters are read as typed
  // while Ctrl and Alt stay as they were (a field ignores them under Ctrl): a modifier other
  // than Shift moving after them waits too.
  // In a field, a key that typed a character is read as that character only: neither its press
  // nor its release is handed over, so a burst's text comes whole in one frame.
  std::bitset<KEY_COUNT> moved;
  bool modifier_moved = false, typed = false;
  int presses = 0;
  bool after_press = false;  // only characters since the last key went down
  auto it = input.pending.begin();
  for (; it != input.pending.end(); ++it) {
    if (it->key < 0) {
      if (presses > 1 || (presses == 1 && !after_press)) break;
      io.AddInputCharacter(it->character);
      typed = true;
      continue;
    }
    const bool modifier = is_modifier(it->key);
    const bool press = !modifier && it->down;
    if (into_field && press && types_characters(it->key) && std::next(it) != input.pending.end() &&
        std::next(it)->key < 0) {
      if (presses > 0) break;  // a field would read its character before that press
      input.typing[it->key] = true;
      continue;
    }
    if (!it->down && input.typing[it->key]) {
      input.typing[it->key] = false;
      continue;
    }
    if (moved[it->key]) break;
    if (modifier && (presses > 0 || (typed && !is_shift(it->key)))) break;
    if (press && typed) break;
    presses += press;
    after_press = press;
    moved[it->key] = true;
    modifier_moved = modifier_moved || modifier;
    input.down[it->key] = it->down;
    io.KeysDown[it->key] = it->down;
  }
  input.pending.erase(input.pending.begin(), it);
  if (!modifier_moved) return;
  const auto& d = input.down;
  io.KeyCtrl = d[GLFW_KEY_LEFT_CONTROL] || d[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = d[GLFW_KEY_LEFT_SHIFT] || d[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = d[GLFW_KEY_LEFT_ALT] || d[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = d[GLFW_KEY_LEFT_SUPER] || d[GLFW_KEY_RIGHT_SUPER];
}

void hold_typed_text() {
  ImVector<ImWchar>& typed = ImGui::GetIO().InputQueueCharacters;
  held_text.insert(held_text.end(), typed.begin(), typed.end());
  typed.resize(0);
}

bool keys_pending(const KeyInput& input) { return !input.pending.empty() || !held_text.empty(); }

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

bool key_pressed(Key named) {
  const int key = window_key_code(named);
  if (!in_range(key)) return false;
  return ImGui::GetIO().KeysDown[key] && ImGui::IsKeyPressed(key, true);
}

void consume_key(Key named) {
  const int key = window_key_code(named);
  if (!in_range(key)) return;
  // What ImGui's widgets read too: the key reads as up for the rest of the frame; its held time
  // comes back at the next frame while it is still held, so a held key keeps repeating.
  ImGuiIO& io = ImGui::GetIO();
  if (io.KeysDown[key]) used_held_for[key] = io.KeysDownDuration[key];
  io.KeysDown[key] = false;
  io.KeysDownDuration[key] = -1.0f;
}

KeyMods held_mods() {
  const ImGuiIO& io = ImGui::GetIO();
  return {.ctrl = io.KeyCtrl, .shift = io.KeyShift, .alt = io.KeyAlt};
}

bool key_matches(Key key, KeyMods mods) {
  const KeyMods held = held_mods();
  const bool mods_match = held.ctrl == mods.ctrl && (held.shift || !mods.shift) && (held.alt || !mods.alt);
  // A sign the layout puts on a digit key (the French "-" on 6) is that key unshifted: with
  // Shift it types its digit, and Ctrl+Shift+6 is no Ctrl+"-".
  const bool digit_instead = held.shift && !mods.shift && on_digit_row(window_key_code(key)) &&
                             !between(key, Key::Digit0, Key::Digit9);
  return mods_match && !digit_instead && key_pressed(key);
}

bool take_key(Key key, KeyMods mods) {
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
    Key key;
    Text name;
  };
  static constexpr std::array<Name, 20> NAMES{{
      {Key::Delete, {"Del", "Suppr"}},
      {Key::Insert, {"Insert", "Inser"}},
      {Key::Escape, {"Escape", "Echap"}},
      {Key::Enter, {"Enter", "Entree"}},
      {Key::KeypadEnter, {"Enter", "Entree"}},
      {Key::Space, {"Space", "Espace"}},
      {Key::Tab, {"Tab", "Tab"}},
      {Key::Backspace, {"Backspace", "Retour arriere"}},
      {Key::Left, {"Left", "Gauche"}},
      {Key::Right, {"Right", "Droite"}},
      {Key::Up, {"Up", "Haut"}},
      {Key::Down, {"Down", "Bas"}},
      {Key::PageUp, {"Page up", "Page prec."}},
      {Key::PageDown, {"Page down", "Page suiv."}},
      {Key::Home, {"Home", "Debut"}},
      {Key::End, {"End", "Fin"}},
      {Key::Equal, {"+", "+"}},
      {Key::KeypadAdd, {"+", "+"}},
      {Key::Minus, {"\u2212", "\u2212"}},
      {Key::KeypadSubtract, {"\u2212", "\u2212"}},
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
  const Key key = binding.key;
  const auto offset = [&](Key first) { return static_cast<int>(key) - static_cast<int>(first); };
  if (between(key, Key::F1, Key::F12)) add("F" + std::to_string(offset(Key::F1) + 1));
  else if (between(key, Key::A, Key::Z)) add(std::string(1, char('A' + offset(Key::A))));
  else if (between(key, Key::Digit0, Key::Digit9)) add(std::string(1, char('0' + offset(Key::Digit0))));
  else if (between(key, Key::Keypad0, Key::Keypad9)) add(std::string(1, char('0' + offset(Key::Keypad0))));
  else if (const auto* found = std::ranges::find(NAMES, key, &Name::key); found != NAMES.end()) add(tr(found->name));
  return caption;
}

FieldExit field_exit() {
  if (!ImGui::IsItemDeactivated()) return FieldExit::Stayed;
  if (key_pressed(Key::Enter) || key_pressed(Key::KeypadEnter)) return FieldExit::Enter;
  if (key_pressed(Key::Escape)) return FieldExit::Escape;
  return FieldExit::Other;
}

std::string with_key_caption(std::string_view text, std::string_view caption) {
  std::string out(text);
  if (!caption.empty()) out.append(" (").append(caption).append(")");
  return out;
}

std::string typed_text() {
  std::string text;
  char buffer[5];
  for (const ImWchar c : ImGui::GetIO().InputQueueCharacters) text += ImTextCharToUtf8(buffer, c);
  return text;
}

namespace {

// The frame a field first asked for the keyboard, until it has it; the focus lands a frame or
// two later, so a few frames are plenty (UI thread only).
constexpr int MAX_LANDING_FRAMES = 8;
int landing_since = -1;

void ask_focus(int offset) {
  ImGui::SetKeyboardFocusHere(offset);
  // ImGui 1.86 keeps the first item that a Tab pressed with nothing active found (a field of a
  // window closed since) and would give the focus to it instead, in every frame.
  GImGui->NavTabbingResultFirst.Clear();
}

}  // namespace

bool focus_landing() { return landing_since >= 0 && ImGui::GetFrameCount() - landing_since <= MAX_LANDING_FRAMES; }

bool text_field_focused() {
  // Not io.WantTextInput, which still holds in the frame after a field let go by Enter: the key
  // pressed right after it would be lost.
  const ImGuiContext& g = *GImGui;
  return (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID) || focus_landing();
}

void focus_last_item() { ask_focus(-1); }

void focus_next_field() {
  ask_focus(0);
  if (!focus_landing()) landing_since = ImGui::GetFrameCount();
}

void keep_typing_for_field() {
  const ImGuiContext& g = *GImGui;
  if (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID) landing_since = -1;  // it has landed
  else if (focus_landing()) hold_typed_text();
}

namespace {
bool settling_asked = false;  // UI thread only
}  // namespace

void ask_for_settling_frame() { settling_asked = true; }

namespace {

// A window that sizes itself to its contents takes the size its contents had in the frame
// before: contents that changed this frame (an error line added) show whole only in the next.
bool outgrew_its_size(const ImGuiWindow& window) {
  if (!(window.Flags & ImGuiWindowFlags_AlwaysAutoResize) || window.Collapsed) return false;
  const ImVec2 start = window.DC.CursorStartPos;
  const float width = IM_FLOOR(ImMax(window.DC.CursorMaxPos.x, window.DC.IdealMaxPos.x) - start.x);
  const float height = IM_FLOOR(ImMax(window.DC.CursorMaxPos.y, window.DC.IdealMaxPos.y) - start.y);
  return std::fabs(width - window.ContentSizeIdeal.x) > 0.5f || std::fabs(height - window.ContentSizeIdeal.y) > 0.5f;
}

}  // namespace

bool a_window_opened() {
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    if (window->Active && window->Appearing) return true;
  return false;
}

bool frame_left_unsettled() {
  if (std::exchange(settling_asked, false)) return true;
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (!window->Active) continue;
    if (window->Hidden && !window->Collapsed) return true;
    if (window->ScrollTarget.x != FLT_MAX || window->ScrollTarget.y != FLT_MAX) return true;
    if (outgrew_its_size(*window)) return true;
  }
  return false;
}

}  // namespace bl
