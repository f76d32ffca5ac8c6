// The video compression window of one job: header, probe summary, settings, output, progress,
// log and footer.
#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "chrome/chrome.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "video/ui/video_ui.h"
#include "view/draw.h"

namespace bl {

namespace {

constexpr Text CLOSE{"Close", "Fermer"};
// Limits the lines drawn per frame; the job itself may keep up to VIDEO_LOG_LINES.
constexpr size_t LOG_SHOWN = 200;

void space(float points) { ImGui::Dummy(ImVec2(0, pt(points))); }

void separated(float before, float after) {
  space(before);
  ImGui::Separator();
  space(after);
}

void header(VideoJob& job, const std::string& file_name, const ThemeColors& colors, VideoWindowFlags& flags) {
  // Changes the horizontal spacing alone. The gap between the two buttons is read back from this
  // style further down, so the pop has to stay after them.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(9), ImGui::GetStyle().ItemSpacing.y));
  const float row = pt(20);
  const float top = ImGui::GetCursorPosY();
  const IconImage film = icon_svg("film", 15, colors.accent);
  // Icon, title and buttons differ in height, so each is placed from the same top: the icon and
  // the title are centred in a 20-point row, the buttons start at its top.
  ImGui::SetCursorPosY(top + (row - film.size) / 2);
  show_icon(film);
  ImGui::SameLine();
  ImFont* title = font(Face::SansSemiBold, 14);
  ImGui::PushFont(title);
  ImGui::SetCursorPosY(top + (row - ImGui::GetTextLineHeight()) / 2);
  coloured_text(colors.text, file_name);
  ImGui::PopFont();
  const float right = ImGui::GetWindowContentRegionMax().x;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  // Leaves room for two 20-point buttons and the 9-point gap, so the minimize button starts 49
  // points from the right edge.
  ImGui::SameLine(right - row * 2 - gap);
  ImGui::SetCursorPosY(top);
  // The window still finishes this frame; video_job_windows skips it from the next one on.
  if (flat_icon_button("chevron-down", colors.text_muted, 13).clicked) job.minimized = true;
  hover_text(tr("Minimize", "Reduire"));
  ImGui::SameLine(right - row);
  ImGui::SetCursorPosY(top);
  if (flat_icon_button("x", colors.text_muted, 14).clicked) flags.remove = true;
  ImGui::PopStyleVar();
  separated(8, 6);
}

void spinner_row(const ThemeColors& colors, Text text) {
  spinner(colors.accent);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr(text));
}

// Items on one row, starting a new row when the next would not fit.
struct WrapRow {
  bool first = true;
  void place(float width) {
    if (!first) {
      ImGui::SameLine();
      // SameLine comes first so that the cursor shows where the item would start; if its width
      // then crosses the right edge, NewLine moves it to a fresh row.
      if (ImGui::GetCursorPosX() + width > ImGui::GetWindowContentRegionMax().x) ImGui::NewLine();
    }
    first = false;
  }
};

void summary(const VideoInfo& info, const ThemeColors& colors) {
  std::vector<std::string> items{fmt::format("{}x{}", info.width, info.height), info.video_codec,
                                 fmt::format("{:.2f} fps", info.fps), format_duration(info.duration),
                                 format_size(info.size)};
  // A bit rate of 0 means it is unknown, so the item is left out; 8,000,000 shows as 8.0 Mb/s.
  if (info.bit_rate != 0) items.push_back(fmt::format("{:.1f} Mb/s", static_cast<double>(info.bit_rate) / 1e6));
  WrapRow row;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      // The separator is placed as an item of its own, 9 points wide, so a row may break before or
      // after it.
      row.place(pt(9));
      vertical_separator(colors);
    }
    row.place(ImGui::CalcTextSize(items[i].c_str()).x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(items[i].c_str());
  }
  if (info.audio_tracks.empty()) return;
  // A fresh WrapRow starts the chips on their own line instead of continuing the row above.
  WrapRow chips;
  for (const AudioTrack& track : info.audio_tracks) {
    const std::string text = track_chip_text(track);
    chips.place(ImGui::CalcTextSize(text.c_str()).x + pt(14));
    tag_chip(std::nullopt, colors.text_muted, text, ChipFrame{colors.transparent});
  }
}

void log_section(const VideoJob& job, const ThemeColors& colors) {
  if (job.log.empty()) return;
  if (!ImGui::CollapsingHeader(labelled({"ffmpeg log", "Journal ffmpeg"}, "ffmpeg_log").c_str())) return;
  ImFont* mono = font(Face::MonoMedium, 10.5f);
  const size_t shown = std::min(job.log.size(), LOG_SHOWN);
  // The font is not pushed yet, so its size is read from the font itself. At scale 1 with 4 pixels
  // of spacing, 5 lines need 5 x 14.5 + 8 = 80.5; 10 lines would need 153 and are held to 120,
  // with the rest reached by scrolling.
  const float height = std::min(pt(120), shown * (mono->FontSize + ImGui::GetStyle().ItemSpacing.y) + pt(8));
  ImGui::BeginChild("ffmpeg_log_lines", ImVec2(0, height), false);
  ImGui::PushFont(mono);
  ImGui::PushStyleColor(ImGuiCol_Text, colors.text_muted.packed());
  // The log is stored oldest first; counting back from its end puts the newest line at the top.
  for (size_t i = 0; i < shown; ++i) ImGui::TextUnformatted(job.log[job.log.size() - 1 - i].c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::EndChild();
}

// Everything between the header and the footer: what gives way, and scrolls, in a short main window.
void middle(VideoJob& job, const ThemeColors& colors, VideoWindowFlags& flags) {
  // Needs job.info to be present; video_compress_window returns before this point when it is not.
  summary(*job.info, colors);
  separated(6, 6);
  video_settings_grid(job.settings, job.id, job.info->audio_tracks, flags.browse);
  // Runs after the grid, so a setting changed in this frame already shows in the path drawn below.
  refresh_output_path(job);
  space(4);
  ImGui::PushFont(font(Face::MonoMedium, 11));
  if (job.output_path) coloured_text(colors.text_muted, display_text(*job.output_path), TextWrap::Yes);
  else coloured_text(colors.danger, tr("Every output name is taken in this folder.", "Tous les noms de sortie sont pris dans ce dossier."));
  ImGui::PopFont();
  coloured_text(colors.text_muted, encoder_line(job), TextWrap::Yes);
  separated(8, 0);
  // A running encode takes precedence over an outcome text; with neither, the section stays empty.
  if (job.encode) {
    space(6);
    // percent runs from 0 to 100 and the bar wants 0 to 1. The -FLT_MIN width stretches it to the
    // right edge, and the empty overlay suppresses ImGui's own percentage text.
    ImGui::ProgressBar(std::clamp(job.percent / 100.0f, 0.0f, 1.0f), ImVec2(-FLT_MIN, 0), "");
    ImGui::PushFont(font(Face::MonoMedium, 11));
    coloured_text(colors.text_muted, encode_progress_text(job.speed, job.fps, job.bitrate));
    ImGui::PopFont();
  } else if (job.outcome) {
    space(6);
    coloured_text(job.succeeded ? colors.success : colors.danger, *job.outcome, TextWrap::Yes);
  }
  log_section(job, colors);
}

void full_view(VideoJob& job, const ThemeColors& colors, VideoWindowFlags& flags) {
  giving_region("video_compress_middle", pt(120), [&] { middle(job, colors, flags); });
  std::optional<size_t> clicked;
  if (job.encode) {
    // The footer yields the position of the clicked button; with a single button, having a value
    // is enough.
    if (dialog_footer(colors, {{ButtonStyle::Secondary, labelled(CANCEL_TEXT, "video_cancel")}})) flags.cancel = true;
    return;
  }
  // A job that failed or has not run gets Compress, so a failed encode can be started again from
  // the same window. In both footers position 0 is the main action and position 1 is Close, which
  // the shared test at the end relies on.
  if (job.outcome && job.succeeded) {
    clicked = dialog_footer(colors, {{ButtonStyle::Primary, labelled({"Open folder", "Ouvrir le dossier"}, "video_open")},
                                     {ButtonStyle::Secondary, labelled(CLOSE, "video_close")}});
    if (clicked == 0) flags.open_folder = true;
  } else {
    clicked = dialog_footer(colors, {{ButtonStyle::Primary, labelled({"Compress", "Compresser"}, "video_start")},
                                     {ButtonStyle::Secondary, labelled(CLOSE, "video_close")}});
    if (clicked == 0) flags.start = true;
  }
  if (clicked == 1) flags.remove = true;
}

}  // namespace

void video_compress_window(VideoJob& job, const std::string& file_name, VideoWindowFlags& flags) {
  const ThemeColors colors = current_colors();
  // Drawn before the state is examined, so minimizing and removing stay possible in each of the
  // views below.
  header(job, file_name, colors, flags);
  if (job.analysis_error) {
    coloured_text(colors.danger,
                  fmt::format(fmt::runtime(tr("Cannot analyze: {}", "Analyse impossible : {}")), *job.analysis_error),
                  TextWrap::Yes);
    if (dialog_footer(colors, {{ButtonStyle::Secondary, labelled(CLOSE, "video_close")}})) flags.remove = true;
    return;
  }
  // This view has no footer; the header's buttons are the way out while the analysis runs.
  if (!job.info) return spinner_row(colors, {"Analyzing video...", "Analyse de la video..."});
  if (job.waiting) {
    spinner_row(colors, {"Waiting: another encode is in progress...", "En attente : un autre encodage est en cours..."});
    const std::optional<size_t> clicked = dialog_footer(
        colors, {{ButtonStyle::Secondary, labelled(CANCEL_TEXT, "video_cancel")},
                 {ButtonStyle::Secondary, labelled(CLOSE, "video_close")}});
    // Cancel and Close set different flags, which the caller carries out after drawing.
    if (clicked == 0) flags.cancel = true;
    if (clicked == 1) flags.remove = true;
    return;
  }
  full_view(job, colors, flags);
}

void video_job_windows(std::vector<VideoJob>& jobs, std::vector<VideoWindowFlags>& flags) {
  // Entry i of flags belongs to entry i of jobs. Minimized jobs keep an entry with nothing set, so
  // positions still match.
  flags.assign(jobs.size(), VideoWindowFlags{});
  for (size_t i = 0; i < jobs.size(); ++i) {
    VideoJob& job = jobs[i];
    if (job.minimized) continue;
    const std::string name = has_parent(job.source) ? display_text(file_name(job.source)) : std::string();
    // ImGui hides what follows ## but counts it in the window's identity, so two jobs on files of
    // the same name get separate windows.
    const std::string id = fmt::format("{}##video_compress_{}", name, job.id);
    if (begin_tool_window(id.c_str(), {620, 620, 480, 380}, ToolPlacement::Movable,
                          ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse)) {
      video_compress_window(job, name, flags[i]);
      fit_window_to_contents();
    }
    // Stays outside the condition: ImGui wants an End for a window whose contents are skipped as
    // well.
    ImGui::End();
  }
}

}  // namespace bl
