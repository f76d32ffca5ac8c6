// What a save writes of an editor's text, and what replacing its matches one at a time gives.
#pragma once
#include <string>
#include <vector>

#include "editor/editor.h"

namespace bl {

inline std::string saved_bytes(const EditorState& s) { return encode_text_document(s.buffer.whole(), *s.document); }

// Each match replaced on its own, the last first so that the others keep their places.
inline std::string replaced_in_turn(EditorState s) {
  const std::vector<ByteRange> matches = s.matches.ranges();
  for (auto m = matches.rbegin(); m != matches.rend(); ++m) replace_text(s, m->first, m->second - m->first, s.replace_text);
  return saved_bytes(s);
}

}  // namespace bl
