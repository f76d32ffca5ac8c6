// Owns: shortcut matching on key-down edges for ImGui 1.86 (no key queue, no key ownership) and
// marking a matched key as used for the rest of the frame.
// Does not: decide what a shortcut does (the pane actions do).
#pragma once
#include <string>

namespace bl {

// The modifiers a shortcut names.
struct KeyMods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// The key (a GLFW key code, as io.KeysDown is indexed) went down this frame and no one has
// used it yet this frame.
bool key_pressed(int key);
// Marks the key as used until the next frame: later tests and every widget drawn after see no
// press (the key reads as up until it is pressed again).
void consume_key(int key);
// Pressed with matching modifiers: Ctrl exactly as named; Shift and Alt held when named and
// ignored when not (so F4 also takes Shift+F4: test the combination first). True once per
// frame, and the key is then used.
bool take_key(int key, KeyMods mods);

// The text typed this frame, joined in order, as UTF-8; it stays in the input for the widgets.
std::string typed_text();
// A text field had the keyboard focus in the last frame, so this frame's keys are its own.
bool text_field_focused();

}  // namespace bl
