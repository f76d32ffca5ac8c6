// The operations queue panel: the whole queue, its per-disk rule and its totals.
#include <fmt/format.h>

#include "ops/ui/panel_draw.h"

namespace bl {

namespace {

constexpr float MONO = 11;  // this panel's monospaced size

void header(const ThemeColors& colors, const QueueCounts& counts, QueueRequests& requests) {
  PanelLine line("header", 32);
  line.item([&] { icon_item("list-ordered", 15, colors.accent); });
  line.item([&] { text_item(font(Face::SansSemiBold, 13), colors.text, "Operations"); });
  line.item([&] { text_item(mono_font(MONO), colors.text_muted, queue_header_text(counts)); });
  line.right();
  line.item([&] { badge("hard-drive", tr("One at a time per disk", "Une seule a la fois par disque"), colors.accent, colors.accent_bg); });
  if (line.item([&] { return flat_icon_button("x", colors.text_muted).clicked; })) requests.close = true;
  line.end();
}

void title_line(const QueuedOperation& op, const ThemeColors& colors, QueueRequests& requests) {
  PanelLine line("title");
  line.item([&] { icon_item(op_kind_icon(op.kind), 14, colors.accent); });
  line.item([&] { text_item(font(TextStyle::Body), colors.text, op.label); });
  line.item([&] { text_item(mono_font(MONO), colors.text_muted, fmt::format("#{}", op.id)); });
  line.right();
  // Adds one button to the right group: four for a waiting operation, two for a running one
  // without a question and one otherwise. The group's width changes with the state, and end() then
  // asks for a settling frame.
  const auto icon_button = [&](const char* icon) {
    return line.item([&] { return flat_icon_button(icon, colors.text_muted).clicked; });
  };
  if (op_waiting(op)) {
    // The number is the direction in the queue, -1 for up and +1 for down; the move itself is left
    // to whoever reads the request.
    if (icon_button("chevron-up")) requests.reorder.emplace_back(op.id, -1);
    if (icon_button("chevron-down")) requests.reorder.emplace_back(op.id, +1);
    if (icon_button("play")) requests.start_now.push_back(op.id);
  } else if (op_running(op) && !op.conflict && !op.trash_failure) {
    if (icon_button(op.paused ? "play" : "pause")) requests.toggle_pause.push_back(op.id);
  }
  if (icon_button("x")) requests.cancel.push_back(op.id);
  line.end();
}

void result_line(const QueuedOperation& op, const ThemeColors& colors) {
  const ResultLine result = queue_result_line(op);
  PanelLine line("result");
  switch (result.tone) {
    case ResultTone::Cancelled:
      line.item([&] { text_item(font(TextStyle::Body), colors.text_muted, result.text); });
      break;
    case ResultTone::Errors:
      line.item([&] { text_item(font(TextStyle::Body), colors.danger, result.text); });
      break;
    case ResultTone::Done:
      line.item([&] { icon_item("circle-check", 14, colors.success); });
      line.item([&] { text_item(mono_font(MONO), colors.text_muted, result.text); });
      break;
  }
  line.end();
}

void running_lines(const QueuedOperation& op, const ThemeColors& colors, OpsTime now) {
  PanelLine line("progress");
  // Leaves 170 points for the rate text beside the bar, so a longer or shorter rate does not move
  // the bar's end. With pt() at 1 and 600 pixels free, the bar is 430 wide.
  line.item([&] { progress_bar(colors, progress_fraction(op), ImGui::GetContentRegionAvail().x - pt(170), 3); });
  line.item([&] { text_item(mono_font(MONO), colors.text_muted, queue_rate_text(op, now)); });
  line.end();
  text_item(mono_font(MONO), colors.text_muted, queue_detail_text(op));
}

void queued_op_row(QueuedOperation& op, const ThemeColors& colors, QueueRequests& requests, OpsTime now) {
  title_line(op, colors, requests);
  if (op_waiting(op)) {
    PanelLine line("waiting");
    line.item([&] { pill(colors, waiting_text(op)); });
    // end() must run before this early return, or the line's sizes would go unstored and the
    // cursor would not move below it.
    return line.end();
  }
  // The braces fill QuestionStyle in field order: a 13 point icon, no label before the name field,
  // then the conflict and trash answers.
  if (question_block(op, colors, {13, false, queue_conflict_buttons(), queue_trash_buttons()}, requests)) return;
  if (op.finished) {
    result_line(op, colors);
  } else {
    running_lines(op, colors, now);
  }
}

void footer(const std::vector<QueuedOperation>& queue, const ThemeColors& colors, const QueueCounts& counts,
            QueueRequests& requests, OpsTime now) {
  // The height of 32 points is also counted in `below` in ops_queue_panel; change both together.
  PanelLine line("footer", 32);
  line.item([&] { text_item(mono_font(MONO), colors.text_muted, queue_footer_text(queue_totals(queue, now))); });
  line.right();
  const Text pause = counts.all_paused ? Text{"Resume all", "Tout reprendre"} : Text{"Pause all", "Tout suspendre"};
  // The text switches with all_paused, so a fixed ID follows "###"; an ID taken from the English
  // text would change with it. Both texts set the same flag, which does not say which one was
  // clicked.
  if (line.item([&] { return text_button(colors, std::string(tr(pause)) + "###pause_all"); }))
    requests.answers.pause_all = true;
  if (line.item([&] { return text_button(colors, stable_label({"Clear finished", "Vider les terminees"})); }))
    requests.answers.clear_finished = true;
  line.end();
}

}  // namespace

void ops_queue_panel(std::vector<QueuedOperation>& queue, const ThemeColors& colors, const QueueCounts& counts,
                     QueueRequests& requests, OpsTime now) {
  header(colors, counts, requests);
  ImGui::Separator();
  const ImGuiStyle& style = ImGui::GetStyle();
  // What the separator and the footer below the rows take.
  const float below = pt(32) + style.ItemSpacing.y * 2 + 1;
  // With pt() at 1, a vertical spacing of 4 and 400 pixels free, below is 32 + 8 + 1 = 41 and the
  // rows get 359. The floor of 20 points also keeps the height above 0, which BeginChild would
  // read as all the space left.
  if (ImGui::BeginChild("ops_queue_scroll", ImVec2(0, std::max(pt(20), ImGui::GetContentRegionAvail().y - below)))) {
    separated_blocks(queue, [&](QueuedOperation& op) { queued_op_row(op, colors, requests, now); });
  }
  ImGui::EndChild();
  ImGui::Separator();
  footer(queue, colors, counts, requests, now);
}

}  // namespace bl
