// Owns: the quick preview window (its header with the Edit and close buttons, and the text,
// picture and message views) and the body of the hover tooltip of pane rows and tiles.
// Does not: read files or decode (the previews' workers do), or carry out a request (the
// application applies PreviewRequests right after the window).
//
// Drawing functions run inside an ImGui frame; this header itself does not include imgui.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "pane/pane.h"
#include "view/view.h"
#include "viewer/viewer.h"

namespace bl {

// The quick preview's colours, from the theme.
struct PreviewPalette {
  Rgba button_fill;  // fully transparent
  Rgba text;
  Rgba muted;
  Rgba accent;
};
PreviewPalette preview_palette(bool dark);

// Whether the built-in editor can take an item: without it the Edit button is not drawn.
enum class EditorAvailability : std::uint8_t { Unavailable, Available };

// What the header row shows.
struct PreviewHeader {
  const char* icon = "file-text";         // Lucide name of the file's kind
  std::string title;                      // the file name
  std::optional<std::string> size_text;   // none when the size could not be read
  bool edit_allowed = false;              // a text preview, with the editor available
  std::string edit_key;                   // the Edit command's key, which the Edit tooltip names
};
PreviewHeader preview_header_of(const QuickPreview& preview, EditorAvailability editor);

// The header row: kind icon, name, size, then from the right the close and Edit buttons.
void preview_header(const PreviewHeader& header, const PreviewPalette& palette, PreviewRequests& out);
// The header, a separator, then the content by kind (a spinner while the worker runs).
void preview_panel(const QuickPreview& preview, const PreviewHeader& header, PreviewRequests& out);
// The window around the panel: titled with the file name, no title bar, 620 x 460 points at
// first, resizable.
// `edit_key`: the header's `edit_key`.
void quick_preview_window(const QuickPreview& preview, EditorAvailability editor, std::string_view edit_key,
                          PreviewRequests& out);

// The tooltip body of a hovered pane entry, at most 340 points wide: name, a separator, the
// thumbnail, the text lines or a notice, then size and date for a file. `preview` none: its
// sniff is still running. A Media preview asks the cache for a 420-pixel thumbnail.
void hover_preview_tooltip(ThumbnailCache& cache, const PaneEntry& entry, const HoverPreview* preview);
// The tooltip body with the slot's sniff of the entry (started when the entry is new).
void hover_preview_closure(HoverMemory& memory, ThumbnailCache& cache, const PaneEntry& entry);

}  // namespace bl
