// Owns: shortcut matching on key-down edges for ImGui 1.86 (no key queue, no key ownership) and
// marking a matched key as used for the rest of the frame.
// Does not: decide what a shortcut does (the pane actions do).
#pragma once

struct KeyMods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// The key (a GLFW key code, as io.KeysDown is indexed) went down this frame and no one has
// used it yet this frame.
bool key_pressed(int key);
// Marks the key as used until the next frame.
void consume_key(int key);
// Pressed with exactly these modifiers: true once per frame, and the key is then used.
bool take_key(int key, KeyMods mods);
