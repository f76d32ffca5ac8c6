// The hover tooltip body of pane rows and tiles.
#include <imgui.h>

#include <algorithm>

#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "viewer/ui/viewer_ui.h"
#include "view/draw.h"

namespace bl {

namespace {

constexpr float TOOLTIP_WIDTH = 340;
constexpr float THUMB_WIDTH = 300;
constexpr float THUMB_HEIGHT = 240;

void weak(std::string_view text) { coloured_text(current_colors().text_muted, text); }

void loading_row() {
  spinner(current_colors().text_muted);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  weak(tr("Loading...", "Chargement..."));
}

// Fitted within 300 x 240 points, its aspect kept.
void thumbnail(const Texture& texture) {
  // An empty side would divide by zero below.
  if (texture.width < 1 || texture.height < 1) return;
  const auto w = static_cast<float>(texture.width), h = static_cast<float>(texture.height);
  // The tightest of the three limits wins. With pt(1) equal to 1, a 1200 x 600 texture gives 0.25,
  // 0.4 and 1, so it is drawn at 300 x 150. The last limit keeps a small picture from growing past
  // one point per pixel.
  const float scale = std::min({pt(THUMB_WIDTH) / w, pt(THUMB_HEIGHT) / h, pt(1)});
  ImGui::Image(reinterpret_cast<ImTextureID>(texture.id), ImVec2(w * scale, h * scale));
}

void media(ThumbnailCache& cache, const PaneEntry& entry) {
  // Asked on every frame the tooltip is drawn; the cache answers from its entries once the request
  // is stored. When all the workers are busy the answer is also Pending, so the loading row shows
  // until a later frame gets a slot.
  const ThumbState state = request_thumbnail(cache, entry_path(entry), entry.extension, HOVER_THUMB_SIZE);
  switch (state.status) {
    case ThumbStatus::Pending: return loading_row();
    case ThumbStatus::Failed: return weak(tr("Preview unavailable for this file.", "Apercu indisponible pour ce fichier."));
    case ThumbStatus::Ready: return thumbnail(state.texture);
  }
}

}  // namespace

void hover_preview_tooltip(ThumbnailCache& cache, const PaneEntry& entry, const HoverPreview* preview) {
  // The wrap position counts from the window's left edge, so taking off the right padding keeps
  // the whole tooltip within its width.
  ImGui::PushTextWrapPos(pt(TOOLTIP_WIDTH) - ImGui::GetStyle().WindowPadding.x);
  // FontSize is already scaled to pixels; dividing by pt(1) turns it back into points before a
  // font is asked for.
  ImGui::PushFont(font(Face::SansSemiBold, font(TextStyle::Body)->FontSize / pt(1)));
  const std::string name = display_text(entry.name);
  want_glyphs(name);
  // Drawn unformatted, so a percent sign in a file name stays plain text.
  ImGui::TextUnformatted(name.c_str());
  ImGui::PopFont();
  ImGui::Separator();
  // Null must be ruled out first, since the branches below dereference the pointer.
  if (!preview) {
    loading_row();
  } else if (std::holds_alternative<HoverMedia>(*preview)) {
    media(cache, entry);
  } else if (const auto* text = std::get_if<HoverText>(preview)) {
    ImGui::PushFont(font(TextStyle::Small));
    want_glyphs(text->text);
    ImGui::TextUnformatted(text->text.c_str());
    ImGui::PopFont();
  } else {
    weak(tr("No preview available.", "Aucun apercu disponible."));
  }
  // Folders get neither size nor date. For a file the date is added only when it is known, so the
  // line may be the size alone.
  if (!entry.is_dir) {
    ImGui::Dummy(ImVec2(0, pt(4)));
    std::string line = format_size(entry.size);
    if (entry.modified) line += "  -  " + format_date(*entry.modified);
    weak(line);
  }
  // Pairs with the push at the top; no branch returns early, so the wrap stack stays balanced.
  ImGui::PopTextWrapPos();
}

void hover_preview_closure(HoverMemory& memory, ThumbnailCache& cache, const PaneEntry& entry) {
  // The sniff result is looked up by the same path that media() uses for the thumbnail, and the
  // pointer is used only within this call.
  hover_preview_tooltip(cache, entry, hover_preview_for(memory, entry_path(entry)));
}

}  // namespace bl
