// The video jobs panel: one compact row per minimized job.
#include <imgui.h>

#include <algorithm>

#include "chrome/chrome.h"
#include "core/paths.h"
#include "core/text.h"
#include "video/ui/video_ui.h"
#include "view/draw.h"

namespace bl {

namespace {


void coloured(Rgba colour, const std::string& text) {
  // Lowers the text to the baseline of framed widgets, so it lines up with a button on the same
  // row.
  ImGui::AlignTextToFramePadding();
  coloured_text(colour, text);
}

// The job is const here: clicks are recorded as ids in the request record, so the list does not
// change while its rows are being drawn.
void title_line(const VideoJob& job, const ThemeColors& colors, VideoRequests& out) {
  const float top = ImGui::GetCursorPosY();
  const float row = pt(20);
  const IconImage film = icon_svg("film", 15, colors.accent);
  ImGui::SetCursorPosY(top + (row - film.size) / 2);
  show_icon(film);
  ImGui::SameLine();
  ImGui::SetCursorPosY(top + (row - ImGui::GetTextLineHeight()) / 2);
  const std::string name = has_parent(job.source) ? display_text(file_name(job.source)) : std::string();
  coloured_text(colors.text, name);
  const float right = ImGui::GetWindowContentRegionMax().x;
  // Steps back from the right edge by two 20-point buttons and the style's spacing between them.
  ImGui::SameLine(right - row - ImGui::GetStyle().ItemSpacing.x - row);
  ImGui::SetCursorPosY(top);
  if (flat_icon_button("chevron-up", colors.text_muted, 13).clicked) out.restore.push_back(job.id);
  hover_text(tr("Restore", "Agrandir"));
  ImGui::SameLine(right - row);
  // Setting the height again puts the second button level with the first, whatever the cursor was
  // left at.
  ImGui::SetCursorPosY(top);
  if (flat_icon_button("x", colors.text_muted, 13).clicked) out.remove.push_back(job.id);
}

void status_line(const VideoJob& job, const ThemeColors& colors, VideoRequests& out) {
  // The tests run in order of precedence: waiting, then a running encode, then an outcome, then an
  // analysis error. Each returns, so a row shows one state even when several fields are set.
  if (job.waiting) {
    tag_chip(std::nullopt, colors.text_muted, tr("waiting", "en attente"), ChipFrame{colors.transparent});
    ImGui::SameLine();
    if (secondary_button(colors, labelled(CANCEL_TEXT, "row_cancel")).clicked) out.cancel.push_back(job.id);
    return;
  }
  if (job.encode) {
    // Keeps 90 points free for the Cancel button, and at least 10 for the bar in a very narrow
    // panel. With 300 points available the bar gets 210.
    const float width = std::max(ImGui::GetContentRegionAvail().x - pt(90), pt(10));
    const float top = ImGui::GetCursorPosY();
    // Centres the 3-point bar in a 26-point row, 11.5 points below its top; the height goes back
    // to the top before the button is drawn.
    ImGui::SetCursorPosY(top + (pt(26) - pt(3)) / 2);
    progress_bar(colors, job.percent / 100.0f, width, 3);
    ImGui::SameLine();
    ImGui::SetCursorPosY(top);
    if (secondary_button(colors, labelled(CANCEL_TEXT, "row_cancel")).clicked) out.cancel.push_back(job.id);
    label(font(Face::MonoMedium, 11.5f), colors.text_muted, encode_progress_text(job.speed, job.fps, job.bitrate));
    return;
  }
  if (job.outcome) {
    const Rgba colour = job.succeeded ? colors.success : colors.danger;
    show_icon(icon_svg(job.succeeded ? "circle-check" : "triangle-alert", 14, colour));
    ImGui::SameLine();
    coloured(colour, *job.outcome);
    ImGui::SameLine();
    // An ended job has no encode left to stop, so this asks for removal rather than cancellation.
    if (secondary_button(colors, labelled({"Close", "Fermer"}, "row_close")).clicked) out.remove.push_back(job.id);
    return;
  }
  if (job.analysis_error) return coloured(colors.danger, tr("Analysis error.", "Erreur d'analyse."));
  spinner(colors.accent);
  ImGui::SameLine();
  coloured(colors.text, tr("Analyzing...", "Analyse..."));
}

}  // namespace

void video_jobs_body(std::span<const size_t> minimized, const std::vector<VideoJob>& jobs, const ThemeColors& colors,
                     VideoRequests& out) {
  for (size_t n = 0; n < minimized.size(); ++n) {
    // A position past the end of the jobs is skipped, so a list of positions that has gone out of
    // step with the jobs cannot index outside them.
    if (minimized[n] >= jobs.size()) continue;
    const VideoJob& job = jobs[minimized[n]];
    if (n > 0) ImGui::Separator();
    // The rows use the same button ids, such as row_cancel; the job's id keeps them apart, so a
    // click reaches the right job.
    ImGui::PushID(static_cast<int>(job.id));
    title_line(job, colors, out);
    status_line(job, colors, out);
    ImGui::PopID();
  }
}

void video_jobs_panel(std::span<const size_t> minimized, const std::vector<VideoJob>& jobs, const ThemeColors& colors,
                      VideoRequests& out) {
  // A zero size takes all the space that remains. The rows live in video_jobs_body, so they can
  // also be drawn without this scroll area.
  ImGui::BeginChild("video_jobs_rows", ImVec2(0, 0), false);
  video_jobs_body(minimized, jobs, colors, out);
  ImGui::EndChild();
}

}  // namespace bl
