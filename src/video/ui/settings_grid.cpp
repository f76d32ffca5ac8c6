// The settings grid of a video job's window: every control writes its field at once.
#include <imgui.h>

#include <array>

#include <fmt/format.h>

#include "chrome/chrome.h"
#include "core/text.h"
#include "video/ui/video_ui.h"

namespace bl {

namespace {

// Listed in the order of VideoBackend, because enum_combo turns a position in the list straight
// into the enum value.
constexpr std::array<Text, 6> BACKENDS{{{"Automatic", "Automatique"},
                                        {"AMD AMF", "AMD AMF"},
                                        {"NVIDIA NVENC", "NVIDIA NVENC"},
                                        {"Intel QSV", "Intel QSV"},
                                        {"Media Foundation (e.g. Adreno)", "Media Foundation (ex. Adreno)"},
                                        {"Software (CPU)", "Logiciel (CPU)"}}};
// Same rule with ResolutionPreset: inserting or moving an entry here requires the same change in
// the enum and in the widths of target_width.
constexpr std::array<Text, 8> RESOLUTIONS{{{"Original", "Originale"},
                                           {"4K (3840x2160)", "4K (3840x2160)"},
                                           {"1440p (2560x1440)", "1440p (2560x1440)"},
                                           {"1080p (1920x1080)", "1080p (1920x1080)"},
                                           {"720p (1280x720)", "720p (1280x720)"},
                                           {"480p (854x480)", "480p (854x480)"},
                                           {"360p (640x360)", "360p (640x360)"},
                                           {"Custom", "Personnalisee"}}};
constexpr Text ALL_TRACKS{"All", "Toutes"};

std::vector<Choice> choices(std::initializer_list<Text> labels) {
  std::vector<Choice> out;
  // Values count up from 0 in list order, since out.size() is read before the entry is added.
  // Callers cast them to enums or compare them with fixed numbers, so the order of the labels
  // carries meaning.
  for (const Text& label : labels) out.push_back({static_cast<std::uint8_t>(out.size()), tr(label)});
  return out;
}

// One choice_row framed by a 1-point border, radius 4, 2 points inside.
bool choice_box(std::span<const Choice> options, std::uint8_t& selected, const ThemeColors& colors) {
  const float inset = pt(2);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + inset, start.y + inset));
  // The group makes the whole row count as one item, so the rectangle read after EndGroup covers
  // all of its options.
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(2), ImGui::GetStyle().ItemSpacing.y));
  const bool changed = choice_row(options, selected, colors);
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  const ImVec2 max = ImGui::GetItemRectMax();
  // Drawn last because the size of the row is known only once it has been laid out.
  ImGui::GetWindowDrawList()->AddRect(start, ImVec2(max.x + inset, max.y + inset), colors.border.packed(), pt(4), 0,
                                      pt(1));
  // Returns to the corner and claims the framed area as one item, so that what follows clears the
  // border. A row 100 points wide takes 104 with the inset on both sides.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(max.x + inset - start.x, max.y + inset - start.y));
  return changed;
}

// Writes the picked entry straight into field. The current value indexes labels, so it must be
// below N, and the labels must follow the enum's order without gaps.
template <class Enum, size_t N>
void enum_combo(const std::string& id, Enum& field, const std::array<Text, N>& labels) {
  const auto current = static_cast<size_t>(field);
  // EndCombo belongs to an open combo alone, so a closed one returns here.
  if (!ImGui::BeginCombo(id.c_str(), tr(labels[current]))) return;
  for (size_t i = 0; i < N; ++i)
    if (ImGui::Selectable(tr(labels[i]), i == current)) field = static_cast<Enum>(i);
  ImGui::EndCombo();
}

void track_combo(std::optional<size_t>& track, std::uint64_t id, const std::vector<AudioTrack>& tracks) {
  // No value means all tracks. A stored index that the source lacks still shows its number,
  // because audio_track_label accepts it.
  const std::string shown = track ? audio_track_label(*track, tracks) : tr(ALL_TRACKS);
  if (!ImGui::BeginCombo(fmt::format("##video_compress_track{}", id).c_str(), shown.c_str())) return;
  if (ImGui::Selectable(tr(ALL_TRACKS), !track)) track.reset();
  for (size_t i = 0; i < tracks.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // Comparing the optional with i is false when it is empty, so no single track is highlighted
    // while All is chosen.
    if (ImGui::Selectable(audio_track_label(i, tracks).c_str(), track == i)) track = i;
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

// Begins a table row, writes the label and leaves the cursor in the second column, so the control
// has to be drawn right after the call, between BeginTable and EndTable.
void label_cell(Text label) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr(label));
  ImGui::TableSetColumnIndex(1);
}

void audio_row(VideoSettings& s, const ThemeColors& colors) {
  // The choice is the variant's index, so the labels below must keep the order of AudioMode: copy,
  // AAC, none.
  std::uint8_t mode = static_cast<std::uint8_t>(s.audio_mode.index());
  const std::vector<Choice> modes = choices({{"Copy", "Copier"}, {"AAC", "AAC"}, {"None", "Aucun"}});
  if (choice_box(modes, mode, colors)) choose_audio_mode(s, mode);
  // Looked up after the choice has been applied: switching to AAC shows its slider in the same
  // frame, already at 192, and leaving AAC hides it at once.
  if (auto* aac = std::get_if<AudioAac>(&s.audio_mode)) {
    ImGui::SameLine();
    int kbps = static_cast<int>(aac->kbps);
    ImGui::SetNextItemWidth(pt(160));
    if (ImGui::SliderInt("##video_aac", &kbps, 32, 512, "%d kb/s")) aac->kbps = static_cast<uint32_t>(kbps);
  }
}

}  // namespace

void video_settings_grid(VideoSettings& s, std::uint64_t id, const std::vector<AudioTrack>& tracks, bool& browse) {
  const ThemeColors colors = current_colors();
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(pt(6), pt(4)));
  const bool table = ImGui::BeginTable(fmt::format("video_compress_settings{}", id).c_str(), 2);
  // Popped before the early return, so the style stack balances whether or not the table opens.
  ImGui::PopStyleVar();
  // ImGui expects EndTable only when BeginTable returned true.
  if (!table) return;
  // The first column fits its labels and the second takes the remaining width.
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);

  label_cell({"Codec", "Codec"});
  // The choice widget works on a byte, so the enum is copied out and written back only on a
  // change. Codec, speed and container all use this pattern.
  std::uint8_t codec = static_cast<std::uint8_t>(s.codec);
  if (choice_box(choices({{"H.264", "H.264"}, {"H.265", "H.265"}}), codec, colors)) s.codec = static_cast<VideoCodec>(codec);

  label_cell({"Encoder", "Encodeur"});
  enum_combo(fmt::format("##video_compress_encoder{}", id), s.backend, BACKENDS);

  label_cell({"Resolution", "Resolution"});
  ImGui::SetNextItemWidth(pt(200));
  enum_combo(fmt::format("##video_compress_res{}", id), s.resolution, RESOLUTIONS);
  // The width field appears for Custom alone, but custom_width is kept while another preset is
  // chosen and returns with it.
  if (s.resolution == ResolutionPreset::Custom) {
    ImGui::SameLine();
    // The same 160 to 7680 range as in target_width, so the number shown is the width that will be
    // used. The stored value is left alone until the user edits it.
    int width = static_cast<int>(std::clamp<uint32_t>(s.custom_width, 160, 7680));
    ImGui::SetNextItemWidth(pt(110));
    // AlwaysClamp holds typed values to the range too, so the conversion to unsigned does not meet
    // a negative number.
    if (ImGui::DragInt("##video_custom_width", &width, 1.0f, 160, 7680, "%d px", ImGuiSliderFlags_AlwaysClamp))
      s.custom_width = static_cast<uint32_t>(width);
  }

  label_cell({"Quality", "Qualite"});
  // Shows a stored value above 100 as 100 without changing the setting; quality_q treats both
  // alike.
  int quality = static_cast<int>(std::min<uint32_t>(s.quality, 100));
  ImGui::SetNextItemWidth(pt(220));
  if (ImGui::SliderInt("##video_quality", &quality, 0, 100)) s.quality = static_cast<uint32_t>(quality);
  ImGui::SameLine();
  ImGui::TextUnformatted(tr("best <-> smallest", "meilleure <-> plus petit"));

  label_cell({"Speed", "Vitesse"});
  std::uint8_t speed = static_cast<std::uint8_t>(s.speed);
  if (choice_box(choices({{"Fast", "Rapide"}, {"Balanced", "Equilibre"}, {"Slow", "Lent"}, {"Max", "Max"}}), speed, colors))
    s.speed = static_cast<SpeedPreset>(speed);

  label_cell({"Audio", "Audio"});
  audio_row(s, colors);

  label_cell({"Audio track", "Piste audio"});
  track_combo(s.audio_track, id, tracks);

  label_cell({"Container", "Conteneur"});
  // The flag becomes position 0 or 1, matching MP4 then MKV in the list below.
  std::uint8_t mkv = s.mkv ? 1 : 0;
  if (choice_box(choices({{"MP4", "MP4"}, {"MKV", "MKV"}}), mkv, colors)) s.mkv = mkv == 1;

  // An empty label keeps the checkbox in the control column, under the other controls.
  label_cell({"", ""});
  // ImGui takes the identity from what follows ###, so the translated text can change with the
  // language without making it a different widget.
  ImGui::Checkbox(fmt::format("{}###video_hw_decode", tr("Hardware decode", "Decodage materiel")).c_str(), &s.hw_decode);
  label_cell({"", ""});
  ImGui::Checkbox(fmt::format("{}###video_upscale", tr("Allow upscaling", "Autoriser l'agrandissement")).c_str(),
                  &s.upscale);

  label_cell({"Output", "Destination"});
  // Set here but not cleared; video_job_windows starts each frame with fresh flags.
  if (secondary_button(colors, fmt::format("{}###video_browse", tr("Browse...", "Parcourir..."))).clicked) browse = true;
  // Reset is offered only when a folder was chosen. Emptying the field is enough, because middle
  // refreshes the output path right after the grid.
  if (s.output_folder) {
    ImGui::SameLine();
    if (secondary_button(colors, fmt::format("{}###video_reset", tr("Reset", "Reinitialiser"))).clicked)
      s.output_folder.reset();
  }
  ImGui::EndTable();
}

}  // namespace bl
