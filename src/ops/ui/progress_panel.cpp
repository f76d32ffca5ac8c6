// The progress panel: one block per queued operation with its state, progress and question.
#include <fmt/format.h>

#include "core/paths.h"
#include "ops/ui/panel_draw.h"

namespace bl {

namespace {

void title_line(const QueuedOperation& op, const ThemeColors& colors) {
  PanelLine line("title");
  line.item([&] { icon_item(op_kind_icon(op.kind), 15, colors.accent); });
  line.item([&] { text_item(font(TextStyle::Body), colors.text, op.label); });
  line.item([&] { text_item(mono_font(11.5f), colors.text_muted, fmt::format("#{}", op.id)); });
  line.end();
}

void waiting_line(const QueuedOperation& op, const ThemeColors& colors, QueueRequests& requests) {
  PanelLine line("waiting");
  line.item([&] { pill(colors, waiting_text(op)); });
  // Clicks are collected in requests, so the queue keeps its entries while separated_blocks walks
  // through it.
  if (line.item([&] { return text_button(colors, stable_label(CANCEL_TEXT)); }))
    requests.cancel.push_back(op.id);
  line.end();
}

void result_line(const QueuedOperation& op, const ThemeColors& colors, QueueRequests& requests) {
  const ResultLine result = op_result_line(op);
  PanelLine line("result");
  if (result.tone == ResultTone::Cancelled) {
    line.item([&] { text_item(font(TextStyle::Body), colors.text, result.text); });
  } else {
    // Any tone but Cancelled and Errors is drawn as a success, so a new ResultTone would get the
    // success icon here.
    const bool errors = result.tone == ResultTone::Errors;
    const Rgba tone = errors ? colors.danger : colors.success;
    line.item([&] { icon_item(errors ? "triangle-alert" : "circle-check", 14, tone); });
    line.item([&] { text_item(font(TextStyle::Body), tone, result.text); });
  }
  if (line.item([&] { return text_button(colors, stable_label({"Close", "Fermer"})); }))
    requests.dismiss.push_back(op.id);
  line.end();
}

// Inside the block's ID scope, so each operation keeps its own scroll position.
void error_list(const QueuedOperation& op, const ThemeColors& colors) {
  const float rows = static_cast<float>(op.errors.size()) * ImGui::GetTextLineHeightWithSpacing();
  // Two errors at 20 pixels a row take 40; ten would take 200 and are held to 60 points, the rest
  // scrolling. BeginChild reads a height of 0 as all the space left, so the list must not be empty
  // here; progress_block checks that.
  if (ImGui::BeginChild("op_errors", ImVec2(0, std::min(pt(60), rows)))) {
    for (const auto& error : op.errors)
      text_item(font(TextStyle::Body), colors.text_muted, fmt::format("{} : {}", display_text(error.path), error.message));
  }
  ImGui::EndChild();
}

void running_lines(const QueuedOperation& op, const ThemeColors& colors, QueueRequests& requests, OpsTime now) {
  PanelLine line("progress");
  // The bar takes what the counts and buttons leave, so that "Paused" never pushes Cancel out.
  const float bar_right = line.right_group_x() - ImGui::GetStyle().ItemSpacing.x;
  // The lambda runs after the line has placed the cursor, so the bar's own left edge is
  // subtracted. With the group at 400, a spacing of 8 and the cursor at 100, the bar is 292 wide.
  line.item([&] { progress_bar(colors, progress_fraction(op), bar_right - ImGui::GetCursorScreenPos().x, 3); });
  line.right();
  line.item([&] { text_item(mono_font(11.5f), colors.text_muted, op_files_text(op)); });
  if (op.paused) line.item([&] { pill(colors, tr("Paused", "En pause")); });
  // The icon shows what a click would do: play while paused, pause otherwise.
  if (line.item([&] { return flat_icon_button(op.paused ? "play" : "pause", colors.text_muted).clicked; }))
    requests.toggle_pause.push_back(op.id);
  if (line.item([&] { return text_button(colors, stable_label(CANCEL_TEXT)); }))
    requests.cancel.push_back(op.id);
  line.end();

  const std::string detail = progress_detail_text(op, now);
  // Sits below the closed line as an item of its own; an empty text adds no blank row.
  if (!detail.empty()) text_item(mono_font(11.5f), colors.text_muted, detail);
}

void progress_block(QueuedOperation& op, const ThemeColors& colors, QueueRequests& requests, OpsTime now) {
  title_line(op, colors);
  // The first case that fits ends the block: waiting hides everything below the title but its own
  // line, an open question hides result and progress, and errors are listed only under a finished
  // operation.
  if (op_waiting(op)) return waiting_line(op, colors, requests);
  if (question_block(op, colors, {14, true, progress_conflict_buttons(), progress_trash_buttons()}, requests)) return;
  if (op.finished) {
    result_line(op, colors, requests);
    if (!op.errors.empty()) error_list(op, colors);
  } else {
    running_lines(op, colors, requests, now);
  }
}

}  // namespace

void op_progress_panel(std::vector<QueuedOperation>& queue, const ThemeColors& colors, QueueRequests& requests,
                       OpsTime now) {
  if (ImGui::BeginChild("op_progress_scroll")) {
    // Entries are passed by mutable reference because the question's name field writes into them.
    separated_blocks(queue, [&](QueuedOperation& op) { progress_block(op, colors, requests, now); });
  }
  // EndChild is due even when BeginChild returns false.
  ImGui::EndChild();
}

}  // namespace bl
