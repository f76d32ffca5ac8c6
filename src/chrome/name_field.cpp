// The name field of the dialogs, written against the focus rules of ImGui 1.86.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cfloat>
#include <functional>
#include <string>

#include "chrome/chrome.h"
#include "view/keys.h"

namespace bl {

namespace {

int cursor_to_end(ImGuiInputTextCallbackData* data) {
  data->SelectionStart = data->SelectionEnd = data->CursorPos = data->BufTextLen;
  return 0;
}

int text_hash(const std::string& text) { return int(std::hash<std::string>{}(text)); }

// The frames text typed before the field has the keyboard waits for it: it takes the focus
// asked for in the frame after, so a few are plenty.
constexpr int MAX_HELD_FRAMES = 8;

}  // namespace

bool name_field(std::string& text) {
  ImGuiStorage& storage = *ImGui::GetStateStorage();
  // An active field edits its own copy and would write it over a dialog opened in place of
  // this one: when the text is not what the field left, the field starts over under a new ID.
  const ImGuiID left_text = ImGui::GetID("##name_left");
  const ImGuiID generation = ImGui::GetID("##name_generation");
  // Each opening starts under a new ID too: ImGui 1.86 would give a returning ID its old cursor.
  if (ImGui::IsWindowAppearing() || storage.GetInt(left_text) != text_hash(text))
    storage.SetInt(generation, storage.GetInt(generation) + 1);
  ImGui::PushID(storage.GetInt(generation));

  // Taking the focus back selects the whole text in ImGui, so the next key would replace it:
  // after losing the focus the field comes back with the cursor at the end instead.
  const ImGuiID regain = ImGui::GetID("##name_regain");
  if (ImGui::IsWindowAppearing()) storage.SetBool(regain, false);
  const bool regaining = storage.GetBool(regain);

  // Text typed before the field has the keyboard, right after the key that opened it, is for
  // it: the field takes the focus it asks for a frame later, dropping that frame's text. Both
  // start anew with each ID.
  const ImGuiID had_keys = ImGui::GetID("##name_had_keys"), held = ImGui::GetID("##name_held");
  if (!storage.GetBool(had_keys) && !ImGui::IsAnyMouseDown()) {
    if (const int frames = storage.GetInt(held); frames < MAX_HELD_FRAMES) {
      storage.SetInt(held, frames + 1);
      hold_typed_text();
    }
  }

  const std::string typed = text;
  want_glyphs(text);
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText("##name", &text, regaining ? ImGuiInputTextFlags_CallbackAlways : 0,
                   regaining ? cursor_to_end : nullptr);
  if (regaining && ImGui::IsItemActive()) storage.SetBool(regain, false);

  // A single-line field gives up the focus when Enter is pressed in it.
  const FieldExit exit = field_exit();
  const bool enter = exit == FieldExit::Enter;
  if (exit != FieldExit::Stayed && !enter) storage.SetBool(regain, true);
  // On Escape ImGui puts back the text the field had when it took the focus; keep what was typed.
  if (exit == FieldExit::Escape) text = typed;

  // Asked in every frame the field is without it, so that typing always goes here. Not while
  // it has it, nor while the mouse is held: a focus request taken at the next frame's start
  // would snatch the press or release from the button being clicked.
  if (!ImGui::IsItemActive() && !ImGui::IsAnyMouseDown()) focus_last_item();
  storage.SetBool(had_keys, ImGui::IsItemActive());
  if (ImGui::IsItemActive()) storage.SetInt(held, 0);
  ImGui::PopID();
  storage.SetInt(left_text, text_hash(text));
  return enter;
}

}  // namespace bl
