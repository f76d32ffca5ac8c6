// Owns: the editor window: header, badges and banners, find and go-to bars, the text area with
// its gutter, the refusal screens and the status bar. It draws from the record, changes the
// record's own flags and fields, and leaves everything else in `EditorRequests`.
// Does not: save, reload or close (the application applies the requests).
//
// Drawing functions run inside an ImGui frame; this header itself does not include imgui.h.
#pragma once
#include <span>

#include "editor/editor.h"
#include "view/keys.h"
#include "view/view.h"

namespace bl {

// The window ("<title>###brisklane_editor", 900 x 640 at first, at least 480 x 320) and its body.
void show_editor_window(EditorState& state, EditorRequests& requests);
// The body alone, inside a window the caller has begun.
void editor_window(EditorState& state, EditorRequests& requests);

// The editor window's keys (its commands, not a text field's keys), in the order they are tested:
// a combination before the same key with fewer modifiers.
struct EditorKeyBinding {
  KeyBinding key;
  EditorKey editor_key;
};
std::span<const EditorKeyBinding> editor_key_bindings();

// Gutter width in points for a text of `lines` lines.
float gutter_width_points(std::size_t lines);

}  // namespace bl
