/*
 * Places the items of a line from sizes kept in ImGui's state storage, and draws question rows on
 * such lines. The constructor reads the line's last height; item() then wraps the caller's drawing
 * in before(), which positions by the stored height, and after(), which stores the measured one.
 * Left items come first, then right() and the right group, and end() must close the line, since no
 * destructor does it. In question_block a clicked answer fills QueueRequests, while the typed name
 * goes straight into the operation.
 */
#include "ops/ui/panel_draw.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "view/keys.h"

namespace bl {

namespace {
// Items use slots 0, 1, 2 and up, so the line's own two values take negative ones.
constexpr int LINE_HEIGHT_KEY = -1;
constexpr int RIGHT_WIDTH_KEY = -2;

// Unsigned arithmetic wraps, and the odd multiplier keeps the keys of two different slots of one
// line apart.
ImGuiID key(ImGuiID line, int slot) { return line + static_cast<ImGuiID>(slot) * 0x9E3779B1u; }
}  // namespace

// GetID hashes the name with the ID scopes in force, so entries can each have a "title" line; two
// lines of one name in one scope would overwrite each other's sizes.
PanelLine::PanelLine(const char* id, float min_height, std::optional<float> right_edge)
    : storage_(ImGui::GetStateStorage()), id_(ImGui::GetID(id)) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  left_ = at.x;
  top_ = at.y;
  right_edge_ = right_edge.value_or(content_right(0));
  height_ = std::max(pt(min_height), storage_->GetFloat(key(id_, LINE_HEIGHT_KEY), 0.0f));
}

void PanelLine::before() {
  if (count_ > 0) ImGui::SameLine();
  float x = ImGui::GetCursorScreenPos().x;
  // The group's first item jumps to the right; the maximum keeps it from covering left items when
  // these reach further.
  if (in_right_ && !right_started_) x = std::max(x, right_group_x());
  const float h = storage_->GetFloat(key(id_, count_), height_);
  ImGui::SetCursorScreenPos(ImVec2(x, top_ + std::max(0.0f, (height_ - h) / 2)));
}

void PanelLine::after() {
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  // Without a stored height the default is -1, so even a height of 0 counts as changed. The
  // comparison must come before the new height is stored.
  moved_ = moved_ || std::fabs(storage_->GetFloat(key(id_, count_), -1.0f) - (max.y - min.y)) > 0.5f;
  storage_->SetFloat(key(id_, count_), max.y - min.y);
  tallest_ = std::max(tallest_, max.y - min.y);
  if (in_right_) {
    if (!right_started_) right_min_ = min.x;
    right_started_ = true;
    right_max_ = max.x;
  }
  ++count_;
}

void PanelLine::right() { in_right_ = true; }

float PanelLine::right_group_x() const {
  return right_edge_ - storage_->GetFloat(key(id_, RIGHT_WIDTH_KEY), 0.0f);
}

void PanelLine::end() {
  // This frame placed the line with the sizes of the one before: when they changed (a line's
  // first frame, a new text or font), the next frame shows the line where it belongs.
  const float right_width = right_max_ - right_min_;
  const auto changed = [&](int slot, float now) { return std::fabs(storage_->GetFloat(key(id_, slot), -1.0f) - now) > 0.5f; };
  if (moved_ || changed(LINE_HEIGHT_KEY, tallest_) || changed(RIGHT_WIDTH_KEY, right_width)) ask_for_settling_frame();
  // Keeps tallest_ rather than height_, which already includes the last frame's height: storing
  // that would let the line grow but not shrink.
  storage_->SetFloat(key(id_, LINE_HEIGHT_KEY), tallest_);
  storage_->SetFloat(key(id_, RIGHT_WIDTH_KEY), right_width);
  // An empty item of the line's full height at its top puts the cursor right below it.
  if (count_ > 0) ImGui::SameLine(0, 0);
  ImGui::SetCursorScreenPos(ImVec2(count_ > 0 ? ImGui::GetCursorScreenPos().x : left_, top_));
  ImGui::Dummy(ImVec2(0, std::max(height_, tallest_)));
}

void push_entry_id(std::uint64_t id) { ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id))); }

float content_right(float inset) {
  return ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x - pt(inset);
}

ImFont* mono_font(float points) { return font(Face::MonoMedium, points); }

void text_item(ImFont* face, Rgba colour, std::string_view text) {
  // The Dummy gives the text a rectangle that ImGui can lay out and PanelLine can measure; AddText
  // alone would leave no item.
  ImGui::Dummy(text_size(face, text));
  ImGui::GetWindowDrawList()->AddText(face, face->FontSize, ImGui::GetItemRectMin(), colour.packed(), text.data(),
                                      text.data() + text.size());
}

void icon_item(std::string_view icon, float points, Rgba tint) { show_icon(icon_svg(icon, points, tint)); }

void pill(const ThemeColors& colors, std::string_view text) { badge(std::nullopt, text, colors.text_muted, colors.transparent); }

bool text_button(const ThemeColors& colors, std::string_view label) {
  return icon_text_button(colors.transparent, colors.text, std::nullopt, label).clicked;
}

std::string stable_label(Text text) { return labelled(text, text.en); }

namespace {

void conflict_buttons(const QueuedOperation& op, std::span<const ConflictButton> buttons, const ThemeColors& colors,
                      QueueRequests& requests) {
  PanelLine line("conflict_buttons");
  for (const auto& button : buttons) {
    if (!line.item([&] { return text_button(colors, stable_label(button.label)); })) continue;
    ConflictChoice choice{button.action, {}};
    // question_line has run already, so new_name holds what was typed this frame.
    if (button.action == ConflictAction::Rename) choice.new_name = op.new_name;
    requests.answers.conflict_answer = ConflictAnswer{op.id, std::move(choice)};
  }
  line.end();
}

void trash_buttons(const QueuedOperation& op, std::span<const TrashButton> buttons, const ThemeColors& colors,
                   QueueRequests& requests) {
  PanelLine line("trash_buttons");
  for (const auto& button : buttons) {
    if (line.item([&] { return text_button(colors, stable_label(button.label)); }))
      requests.answers.trash_answer = TrashAnswer{op.id, button.choice};
  }
  line.end();
}

void question_line(QueuedOperation& op, const ThemeColors& colors, float icon_points, bool name_label) {
  PanelLine line("question");
  line.item([&] { icon_item("triangle-alert", icon_points, colors.warning); });
  if (!op.conflict) {
    line.item([&] { text_item(font(TextStyle::Body), colors.warning, trash_failure_prompt_text(op)); });
    line.end();
    return;
  }
  line.item([&] { text_item(font(TextStyle::Body), colors.warning, conflict_prompt_text(op)); });
  if (name_label) line.item([&] { text_item(font(TextStyle::Body), colors.text, tr("New name:", "Nouveau nom :")); });
  line.item([&] {
    // With pt() at 1, 500 free pixels give a field of 240, 150 give 150 and 30 give 80.
    ImGui::SetNextItemWidth(std::min(pt(240), std::max(pt(80), ImGui::GetContentRegionAvail().x)));
    ImGui::InputText("##new_name", &op.new_name);
  });
  // Read after the field, so the note judges the name as edited in this frame.
  if (const std::string note = conflict_note_text(op); !note.empty())
    line.item([&] { text_item(font(TextStyle::Body), colors.danger, note); });
  line.end();
}

}  // namespace

bool question_block(QueuedOperation& op, const ThemeColors& colors, const QuestionStyle& style,
                    QueueRequests& requests) {
  if (!op.conflict && !op.trash_failure) return false;
  question_line(op, colors, style.icon_points, style.name_label);
  if (op.conflict) conflict_buttons(op, style.conflict, colors, requests);
  else trash_buttons(op, style.trash, colors, requests);
  return true;
}

}  // namespace bl
