// The save and the reload run in a row, as the frame and the disk's worker run them in turn.
#pragma once
#include <optional>

#include "editor/editor.h"

namespace bl {

inline SaveOutcome save_in_turn(EditorState& state) {
  std::optional<SaveJob> job = begin_save(state);
  if (!job) return {};
  return finish_save(&state, *job, write_save(*job));
}

inline Status reload_in_turn(EditorState& state) { return reload_editor(state, load_text_document(state.path)); }

}  // namespace bl
