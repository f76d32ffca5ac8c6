// Owns: shortcut matching on key-down edges for ImGui 1.86 (no key queue, no key ownership),
// marking a matched key as used for the rest of the frame, and the keys' captions.
// Does not: decide what a shortcut does (the pane actions do).
#pragma once
#include <bitset>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace bl {

// The modifiers a shortcut names.
struct KeyMods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// One key of a command: a GLFW key code, its modifiers and the argument the command is given.
struct KeyBinding {
  int key = 0;
  KeyMods mods;
  int arg = 0;
};

// How a caption joins the modifiers to the key: "Ctrl+Shift+S", or "Ctrl M" (the key legend).
enum class KeyStyle : std::uint8_t { Joined, Spaced };
// "Ctrl+Maj+S", "Suppr", "Alt+F7" in the current language.
std::string key_caption(const KeyBinding& binding, KeyStyle style = KeyStyle::Joined);

// Key transitions from the window system. ImGui 1.86 reads one state per key per frame, so a
// press and release arriving in one event batch would be lost: they wait here instead.
struct KeyInput {
  struct Transition {
    int key = 0;
    bool down = false;
  };
  std::deque<Transition> pending;
  std::bitset<512> down;  // the state handed to ImGui so far
};
void queue_key(KeyInput& input, int key, bool down);
// Before ImGui::NewFrame: hands ImGui at most one transition per key (the rest wait for the
// next frames) and gives a key used last frame but still held its held time back, so it repeats.
void begin_key_frame(KeyInput& input);
// Transitions are still waiting: the next frame is needed at once.
bool keys_pending(const KeyInput& input);
// After ImGui::NewFrame: the seconds until a held key other than a modifier next repeats, at
// ImGui's repeat delay and then its rate; none while no such key is held. A frame is owed then.
std::optional<double> next_key_repeat(const KeyInput& input);

// The key (a GLFW key code, as io.KeysDown is indexed) went down this frame, or repeats at
// ImGui's repeat delay and rate while held, and no one has used it yet this frame.
bool key_pressed(int key);
// Marks the key as used until the next frame: later tests and every widget drawn after see no
// press this frame.
void consume_key(int key);
// Pressed with matching modifiers: Ctrl exactly as named; Shift and Alt held when named and
// ignored when not (so F4 also takes Shift+F4: test the combination first). True once per
// frame, and the key is then used.
bool take_key(int key, KeyMods mods);
// take_key's test without using the key.
bool key_matches(int key, KeyMods mods);
// `wider` names every modifier `narrow` names and more.
bool names_more_modifiers(KeyMods wider, KeyMods narrow);

// The text typed this frame, joined in order, as UTF-8; it stays in the input for the widgets.
std::string typed_text();
// A text field had the keyboard focus in the last frame, so this frame's keys are its own.
bool text_field_focused();

}  // namespace bl
