// Private to the editor folder.
#pragma once
#include <string>
#include <string_view>

#include "editor/editor.h"

namespace bl {

void append_utf8(std::string& out, char32_t c);

// Keeps the layout in step after `removed` bytes at `at` became `inserted` in a text now
// `text_size` long: the line index is moved, the rows of the touched lines marked stale.
void layout_after_change(TextLayout& layout, std::size_t text_size, std::size_t at, std::size_t removed,
                         std::string_view inserted);
// Before a change at `at` of `text`: the cursor's known column is moved back to `at` when both
// are on one line, so that it survives the change.
void column_before_change(TextLayout& layout, const TextBuffer& text, std::size_t at);

}  // namespace bl
