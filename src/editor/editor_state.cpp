// The editor record: opening, reloading, the read-only attribute, closing and the keys.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/os_error.h"
#include "core/overload.h"
#include "editor/editor.h"

namespace bl {

namespace {

constexpr Text ATTRIBUTE_REASON{"read-only attribute (R)", "attribut lecture seule (R)"};
constexpr Text LOSSY_REASON{"bytes the editor cannot represent in this encoding: saving would change them",
                            "octets que l'editeur ne peut pas representer dans cet encodage : l'enregistrement les "
                            "modifierait"};

bool lossy(const EditorState& state) { return state.document && state.document->lossy; }

// A text that could not be decoded whole is never written back: it stays read-only, saying why.
void refuse_lossy(EditorState& state) {
  if (!lossy(state)) return;
  state.read_only = true;
  state.read_only_reason = tr(LOSSY_REASON);
}

bool write_protected(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Puts the load's content into the record; the flags of the bars and the find state stay. The
// text is moved, never copied: a reload's frame takes it as it came from the worker.
void take_load(EditorState& state, TextLoad load) {
  // A new text: the cursor, the history and the layout of the old one go.
  const bool focused = state.area.focused;
  state.area = TextArea{};
  state.area.focused = focused;
  std::visit(Overload{[&](TextLoaded& loaded) {
                        state.content = EditorContent::Loaded;
                        // The buffer is the text; the document keeps only how it is written back.
                        state.buffer = std::exchange(loaded.document.text, {});
                        state.document = std::move(loaded.document);
                        state.stamp_at_open = loaded.stamp;
                      },
                      [&](const TextTooLarge& big) {
                        state.content = EditorContent::TooLarge;
                        state.too_large_size = big.size;
                        state.buffer.clear();
                        state.document.reset();
                      },
                      [&](const TextNotText&) {
                        state.content = EditorContent::NotText;
                        state.buffer.clear();
                        state.document.reset();
                      }},
             load);
}

}  // namespace

std::uint64_t editor_text_id(std::uint64_t opens) {
  // Mixed so that consecutive openings give unrelated identities.
  std::uint64_t id = (opens + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  id ^= id >> 31;
  return id == 0 ? 1 : id;
}

EditorState new_editor_state(TextLoad load, std::string path, std::string title, std::string subtitle,
                             EditOrigin origin, std::optional<std::string> reason, std::uint64_t opens) {
  EditorState state;
  state.path = std::move(path);
  state.title = std::move(title);
  state.subtitle = std::move(subtitle);
  state.origin = std::move(origin);
  state.text_id = editor_text_id(opens);
  take_load(state, std::move(load));
  if (state.content != EditorContent::Loaded) return state;  // a refusal drops the reason
  state.read_only = reason.has_value();
  state.read_only_reason = std::move(reason);
  refuse_lossy(state);
  return state;
}

Result<EditorState> open_editor_state(const std::string& path, std::string title, std::string subtitle,
                                      EditOrigin origin, std::optional<std::string> reason, std::uint64_t opens) {
  auto load = load_text_document(path);
  if (!load) return fail(load.error());
  struct stat st{};
  if (!reason && std::holds_alternative<TextLoaded>(*load) && ::stat(path.c_str(), &st) == 0 && write_protected(st))
    reason = tr(ATTRIBUTE_REASON);
  return new_editor_state(std::move(*load), path, std::move(title), std::move(subtitle), std::move(origin), std::move(reason),
                          opens);
}

EditorState loading_editor_state(std::string path, std::string title, std::string subtitle, EditOrigin origin) {
  EditorState state;
  state.content = EditorContent::Loading;
  state.path = std::move(path);
  state.title = std::move(title);
  state.subtitle = std::move(subtitle);
  state.origin = std::move(origin);
  return state;
}

Status reload_editor(EditorState& state, Result<TextLoad> load) {
  state.reloading = false;
  if (!load) return fail(load.error());
  take_load(state, std::move(*load));
  state.dirty = false;
  state.disk_conflict.reset();
  refuse_lossy(state);
  // A new text: ranges of the old one must never be used on it.
  find_matches(state);
  return {};
}

std::optional<std::string> read_only_to_remove(const EditorState& state) {
  if (state.origin.kind != EditOrigin::Kind::Local || lossy(state)) return std::nullopt;
  return state.path;
}

bool add_write_permission(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

void read_only_removed(EditorState& state) {
  state.read_only = false;
  state.read_only_reason.reset();
}

void open_find_bar(EditorState& state, FindRow rows) {
  state.find_shown = true;
  state.goto_shown = false;
  state.replace_shown = rows == FindRow::WithReplace;
  take_keyboard_to_bar(state);
}

void take_keyboard_to_bar(EditorState& state) {
  state.focus_bar = true;
  state.focus_text = false;
  state.area.focused = false;
}

bool may_quit_editor(EditorState& state) {
  if (!state.dirty) return true;
  state.quit_prompt = true;
  state.close_prompt = false;
  return false;
}

bool request_close(EditorState& state) {
  if (!state.dirty) return true;
  state.close_prompt = true;
  return false;
}

EditorKeyEffect press_editor_key(EditorState& state, EditorKey key) {
  if (state.content != EditorContent::Loaded)
    return key == EditorKey::Escape && request_close(state) ? EditorKeyEffect::Close : EditorKeyEffect::None;
  if (state.close_prompt || state.quit_prompt) {
    if (key == EditorKey::Escape) state.close_prompt = state.quit_prompt = false;
    return EditorKeyEffect::None;
  }
  switch (key) {
    case EditorKey::SaveAs: return EditorKeyEffect::SaveAs;
    case EditorKey::Save: return EditorKeyEffect::Save;
    case EditorKey::Find:
    case EditorKey::FindReplace:
      open_find_bar(state, key == EditorKey::FindReplace ? FindRow::WithReplace : FindRow::FindOnly);
      return EditorKeyEffect::None;
    case EditorKey::GoTo:
      state.goto_shown = true;
      state.find_shown = false;
      take_keyboard_to_bar(state);
      return EditorKeyEffect::None;
    case EditorKey::PreviousMatch: next_match(state, false); return EditorKeyEffect::None;
    case EditorKey::NextMatch: next_match(state, true); return EditorKeyEffect::None;
    case EditorKey::Escape:
      if (state.find_shown) state.find_shown = false;
      else if (state.goto_shown) state.goto_shown = false;
      else return request_close(state) ? EditorKeyEffect::Close : EditorKeyEffect::None;
      // A bar closed: the keyboard goes back to the text.
      state.focus_bar = false;
      state.focus_text = true;
      return EditorKeyEffect::None;
  }
  return EditorKeyEffect::None;
}

}  // namespace bl
