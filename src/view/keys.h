// Owns: the keys the program names and every query of the keyboard: shortcut matching on
// key-down edges for ImGui 1.86 (no key queue, no key ownership), marking a matched key as used
// for the rest of the frame, the modifiers held, the text typed and the keys' captions. The
// window system's key codes and ImGui's key API appear in keys.cpp only.
// Does not: decide what a shortcut does (the command registry does).
#pragma once
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bl {

// A key, whatever the window system and ImGui call it.
enum class Key : std::uint8_t {
  None,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Escape, Enter, KeypadEnter, Tab, Backspace, Insert, Delete, Left, Right, Up, Down,
  PageUp, PageDown, Home, End, Space, Equal, Minus, KeypadAdd, KeypadSubtract,
};
// The key of digit `d` (0 to 9), on the main block or on the keypad.
constexpr Key digit_key(int d) { return static_cast<Key>(static_cast<int>(Key::Digit0) + d); }
constexpr Key keypad_digit_key(int d) { return static_cast<Key>(static_cast<int>(Key::Keypad0) + d); }

// The modifiers a shortcut names.
struct KeyMods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// One key of a command: the key, its modifiers and the argument the command is given.
struct KeyBinding {
  Key key = Key::None;
  KeyMods mods;
  int arg = 0;
};

// How a caption joins the modifiers to the key: "Ctrl+Shift+S", or "Ctrl M" (the key legend).
enum class KeyStyle : std::uint8_t { Joined, Spaced };
// "Ctrl+Maj+S", "Suppr", "Alt+F7" in the current language.
std::string key_caption(const KeyBinding& binding, KeyStyle style = KeyStyle::Joined);
// "Refresh (Ctrl+R)": a tooltip's text and the caption of its key; the text alone without one.
std::string with_key_caption(std::string_view text, std::string_view caption);

// The window system's code for the key (what the shell queues and io.KeysDown is indexed by).
// A letter, "-" and "=" (or "+") are the key that shows them in the keyboard's layout, so Ctrl+Z
// is the key labelled Z on a French or German keyboard; the digits and the other keys stay where
// they are. Negative when the layout has no such key.
int window_key_code(Key key);

// What a key shows in the keyboard's layout, unshifted ("a", "-", "\u00e9"), by its window-system
// code; empty for a key that shows no character.
using KeyLabels = std::function<std::string(int code)>;

// Key transitions and characters typed, from the window system (its key codes). ImGui 1.86
// reads one state per key per frame, so a press and release arriving in one event batch would
// be lost: they wait here instead, and the characters with them, in the order they came.
struct KeyInput {
  struct Event {
    int key = -1;  // none: a character typed
    bool down = false;
    unsigned character = 0;
  };
  std::deque<Event> pending;
  std::bitset<512> down;  // the state handed to ImGui so far
  std::bitset<512> typing;  // pressed to type into a field: read as its character, never handed over
  KeyLabels labels;  // none: the window system's layout
};
void queue_key(KeyInput& input, int key, bool down);
void queue_character(KeyInput& input, unsigned character);
// Before ImGui::NewFrame: reads the layout again, hands ImGui at most one transition per key (the
// rest wait for the next frames), and the characters typed in the same frame as no key pressed
// but their own, and gives a key used last frame but still held its held time back, so it
// repeats. While a field has the keyboard, a key that types a character is that character alone,
// so a burst's text reaches the field in one frame.
void begin_key_frame(KeyInput& input);
// Transitions or characters are still waiting: the next frame is needed at once.
bool keys_pending(const KeyInput& input);
// After ImGui::NewFrame: the seconds until a held key other than a modifier next repeats, at
// ImGui's repeat delay and then its rate; none while no such key is held. A frame is owed then.
std::optional<double> next_key_repeat(const KeyInput& input);

// The key went down this frame, or repeats at ImGui's repeat delay and rate while held, and no
// one has used it yet this frame.
bool key_pressed(Key key);
// Marks the key as used until the next frame: later tests and every widget drawn after see no
// press this frame.
void consume_key(Key key);
// Pressed with matching modifiers: Ctrl exactly as named; Shift and Alt held when named and
// ignored when not (so F4 also takes Shift+F4: test the combination first). True once per
// frame, and the key is then used.
bool take_key(Key key, KeyMods mods);
// take_key's test without using the key.
bool key_matches(Key key, KeyMods mods);
// The modifiers held now (for clicks and for keys that read Shift as a variant).
KeyMods held_mods();
// `wider` names every modifier `narrow` names and more.
bool names_more_modifiers(KeyMods wider, KeyMods narrow);

// How the text field drawn last gave up the keyboard this frame: by Enter (either one), by
// Escape, by anything else (a click elsewhere), or not at all.
enum class FieldExit : std::uint8_t { Stayed, Enter, Escape, Other };
FieldExit field_exit();

// The text typed this frame, joined in order, as UTF-8; it stays in the input for the widgets.
std::string typed_text();
// A text field has the keyboard focus (taken in an earlier frame or this one, and not given up
// yet), so this frame's keys are its own.
bool text_field_focused();
// Asks the keyboard focus for the item drawn last, from the next frame on.
void focus_last_item();
// Asks the keyboard focus for the field drawn next; it lands a frame or two later. Until it has,
// the keys count as a field's (text_field_focused) and keep_typing_for_field keeps the text.
void focus_next_field();
// The focus asked by focus_next_field is on its way (a few frames at most).
bool focus_landing();
// Right before a field that may have asked for the keyboard: while the focus is on its way to it,
// the text typed waits for it (ImGui drops the text of the frame a field takes the focus in).
void keep_typing_for_field();
// A text area drawn by hand (the editor's) read this frame's keys and text: the next frame's
// are read as a field's.
void text_area_has_keyboard();
// The text typed this frame and not taken yet waits for the next frame, before what came after
// it: for a field that takes the keyboard only then.
void hold_typed_text();

// After the UI step: a window shown this frame stayed hidden while it measured itself, a
// scroll was asked for after its window began, or a widget asked for a frame to settle; each
// shows only in the next frame. Asking is forgotten once told.
bool frame_left_unsettled();
void ask_for_settling_frame();
// A window opened this frame (it measures itself over its first frames): it is owed its own
// settling frames, whatever other windows spent before.
bool a_window_opened();

}  // namespace bl
