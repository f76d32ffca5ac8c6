// The About window: name, version and tagline, the experimental-software warning, the licences
// of what ships with the program, the other product of the same publisher, and the start-up switch.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "about_assets.h"
#include "chrome/dialog_layout.h"
#include "chrome/bar_parts.h"
#include "chrome/windows.h"

namespace bl {

namespace {

// Draws one frame of the About dialog and hands back what the user asked for instead of acting on
// it. `about_window` runs the sections from header to footer through small helpers that measure a
// text before placing it. `shipped_licences` builds the rows that `about_lists` shows, taking the
// library count and licence names from `LINKED_LIBRARIES`. The logo takes a separate path:
// `about_logo` rasterizes and uploads it into the caller's slot on the first call, and the
// resulting `AboutLogo` is passed in for drawing.
struct Library {
  const char* name;
  const char* licence;
};
// The libraries the program links besides Dear ImGui (see cmake/deps.cmake); keep them in step.
constexpr std::array<Library, 9> LINKED_LIBRARIES{{
    {"GLFW", "Zlib"},
    {"libglvnd (OpenGL)", "MIT"},
    {"stb", "MIT"},
    {"{fmt}", "MIT"},
    {"nlohmann/json", "MIT"},
    {"OpenSSL", "Apache-2.0"},
    {"libsodium", "ISC"},
    {"librsvg", "LGPL-2.1+"},
    {"GLib / GIO", "LGPL-2.1+"},
}};

// The raster is twice the largest drawn size, 600 x 132 against 300 x 66 points, so the image is
// not enlarged until a point takes more than two pixels. Both pairs share one aspect ratio.
constexpr int LOGO_WIDTH = 600, LOGO_HEIGHT = 132;
constexpr float LOGO_MAX_WIDTH = 300, LOGO_MAX_HEIGHT = 66;  // points
constexpr Rgba LOGO_FILL{0xf7, 0xf7, 0xf8, 255};
constexpr float LICENCES_MAX_HEIGHT = 150;
constexpr const char* OTHER_PRODUCT_DOMAIN = "lapledger.example";
constexpr const char* OTHER_PRODUCT_SITE = "https://lapledger.example/";

// The licences in the order their libraries come, each once.
std::string distinct_licences() {
  // Views compare by content, so equal names from different entries count as one. The nine entries
  // give "Zlib, MIT, Apache-2.0, ISC, LGPL-2.1+".
  std::vector<std::string_view> seen;
  for (const Library& library : LINKED_LIBRARIES)
    if (std::ranges::find(seen, std::string_view(library.licence)) == seen.end()) seen.push_back(library.licence);
  return fmt::format("{}", fmt::join(seen, ", "));
}

// The font of a text style in the semi-bold face, for "strong" texts.
ImFont* strong(TextStyle style) { return font(Face::SansSemiBold, font(style)->FontSize / pt(1)); }

// Muted text, as ImGui draws disabled labels.
Rgba weak_colour() {
  const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  // Style colours are floats from 0 to 1 and the cast drops the fraction: 0.5 becomes 127.
  return Rgba{std::uint8_t(c.x * 255), std::uint8_t(c.y * 255), std::uint8_t(c.z * 255), std::uint8_t(c.w * 255)};
}

// `text` wrapped to the content width, each line centred.
void centred_wrapped(std::string_view text) {
  ImFont* face = ImGui::GetFont();
  const float width = ImGui::GetContentRegionAvail().x;
  const float left = ImGui::GetCursorPosX();
  const char* begin = text.data();
  const char* const end = text.data() + text.size();
  while (begin < end) {
    const char* stop = face->CalcWordWrapPositionA(1.0f, begin, end, width);
    if (stop == begin) ++stop;  // a word wider than the line goes on its own
    const std::string_view line(begin, std::size_t(stop - begin));
    // Trailing spaces would pull the visible text left of centre. For a line of spaces only, the
    // search gives npos, and npos + 1 wraps to 0, so the line is shown empty.
    const std::string_view shown = line.substr(0, line.find_last_not_of(' ') + 1);
    ImGui::SetCursorPosX(left + std::max(0.0f, (width - text_size(face, shown).x) / 2));
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    // The spaces at the break are skipped, or they would open the next line and push its text to
    // the right.
    begin = stop;
    while (begin < end && *begin == ' ') ++begin;
  }
}

void centred(ImFont* face, std::string_view text) {
  centre_next(text_size(face, text).x);
  ImGui::PushFont(face);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopFont();
}

// A label in the accent colour, underlined while hovered; true when clicked.
bool hyperlink(const ThemeColors& colors, std::string_view label) {
  ImFont* face = ImGui::GetFont();
  const ImVec2 size = text_size(face, label);
  centre_next(size.x);
  // The button draws nothing: it reserves the measured size and reports the click, and the label
  // is painted over its rectangle afterwards.
  const bool clicked = ImGui::InvisibleButton("about_link", size);
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImDrawList* list = ImGui::GetWindowDrawList();
  text_at(list, face, min, colors.accent, label);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    list->AddLine(ImVec2(min.x, max.y), max, colors.accent.packed());
    ImGui::SetTooltip("%s", OTHER_PRODUCT_SITE);
  }
  return clicked;
}

// The licence list in a scroll area that is as high as its rows, up to the limit.
void about_lists() {
  ImGuiStorage& storage = *ImGui::GetStateStorage();
  // The storage and the ID are both taken before BeginChild, while the dialog is the current
  // window. Inside the child they would be the child's own, and the next frame's lookup here would
  // miss the stored height.
  const ImGuiID measured = ImGui::GetID("about_lists_height");
  // The first frame has no measurement and uses the limit; later ones use the height stored by the
  // frame before. With a limit of 150 pixels, 90 measured gives 90, and 210 gives 150 with
  // scrolling.
  const float height = std::min(storage.GetFloat(measured, pt(LICENCES_MAX_HEIGHT)), pt(LICENCES_MAX_HEIGHT));
  ImGui::BeginChild("about_lists", ImVec2(0, height));
  label(strong(TextStyle::Small), weak_colour(), tr("Shipped with the application", "Livr\u00e9 avec l'application"));
  ImFont* small = font(TextStyle::Small);
  for (const LicenceRow& row : shipped_licences()) {
    ImGui::TextUnformatted(row.what.c_str());
    ImGui::SameLine(right_aligned_x(text_size(small, row.licence).x));
    label(small, weak_colour(), row.licence);
  }
  vertical_space(6);
  ImGui::PushFont(small);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", tr("The full text of each licence travels with the component it covers, in the installation folder.",
                              "Le texte int\u00e9gral de chaque licence accompagne le composant concern\u00e9, dans le dossier "
                              "d'installation."));
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // The cursor position counts from the top of the contents, scrolling included, so this is the
  // full height even when part is hidden. The spacing already added below the last item is taken
  // off.
  storage.SetFloat(measured, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
  ImGui::EndChild();
}

void logo_frame(const AboutLogo& logo) {
  const ImVec2 margin(pt(12), pt(10));
  float w = pt(LOGO_MAX_WIDTH), h = pt(LOGO_MAX_HEIGHT);
  if (logo.width > 0 && logo.height > 0) {
    // The smaller ratio fits the whole image in the box with its proportions kept. At one pixel
    // per point, 600 x 132 is drawn at 300 x 66, and a 1 x 1 image at 66 x 66.
    const float fit = std::min(w / float(logo.width), h / float(logo.height));
    w = float(logo.width) * fit;
    h = float(logo.height) * fit;
  }
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Draw list calls do not move the layout cursor, so this reserves the band; without it the text
  // below would overlap the logo.
  ImGui::Dummy(ImVec2(width, h + margin.y * 2));
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(start, ImVec2(start.x + width, start.y + h + margin.y * 2), LOGO_FILL.packed(), pt(8));
  const ImVec2 at(start.x + std::max(margin.x, (width - w) / 2), start.y + margin.y);
  const Texture& texture = logo.texture;
  // The texture is larger than the image by its padding, so the far corner is image size over
  // texture size: 600 of 1024 columns would give 0.586. Without a texture only the band is drawn.
  if (texture.id)
    list->AddImage(reinterpret_cast<ImTextureID>(texture.id), at, ImVec2(at.x + w, at.y + h), ImVec2(0, 0),
                   ImVec2(float(logo.width) / float(texture.width), float(logo.height) / float(texture.height)));
}

}  // namespace

std::vector<LicenceRow> shipped_licences() {
  return {
      {"Brisklane", tr("\u00a9 2025 the Brisklane authors", "\u00a9 2025 les auteurs de Brisklane")},
      {"Dear ImGui", "MIT"},
      {fmt::format(fmt::runtime(tr("{} free libraries", "{} biblioth\u00e8ques libres")), LINKED_LIBRARIES.size()),
       distinct_licences()},
      {tr("Geist and Geist Mono fonts", "Polices Geist et Geist Mono"), "SIL Open Font License 1.1"},
      {tr("Lucide icons", "Ic\u00f4nes Lucide"), "ISC"},
  };
}

Result<RgbaImage> about_logo_image() {
  const auto svg = about_assets::lapledger_svg();
  return rasterize_svg(svg, LOGO_WIDTH, LOGO_HEIGHT);
}

AboutLogo about_logo(std::optional<AboutLogo>& slot, TextureFactory& textures) {
  if (slot) return *slot;
  Result<RgbaImage> image = about_logo_image();
  // A failed rasterization becomes one transparent pixel that fills the slot like a real logo, so
  // the work is not tried again on later calls.
  if (!image) image = RgbaImage{1, 1, std::vector<unsigned char>(4, 0)};
  // The unpadded size is read before the image is moved from; `logo_frame` needs it for the
  // proportions and to leave out the padding.
  const int width = image->width, height = image->height;
  const RgbaImage padded = padded_to_power_of_two(std::move(*image));
  slot = AboutLogo{textures.create_rgba(padded.pixels, padded.width, padded.height), width, height};
  return *slot;
}

AboutRequests about_window(DialogOutcome& out, bool& hide_on_startup, const AboutLogo& logo) {
  const ThemeColors colors = current_colors();
  AboutRequests requests;
  if (dialog_header(colors, "info", colors.accent, tr("About Brisklane", "\u00c0 propos de Brisklane"))) out.close = true;

  centred(font(TextStyle::Heading), "Brisklane");
  centred(ImGui::GetFont(), "v0.42.0 light");
  vertical_space(4);
  centred_wrapped(tr("Dual-pane file manager (C++23, Dear ImGui).",
                     "Gestionnaire de fichiers double panneau (C++23, Dear ImGui)."));
  vertical_space(10);
  spaced_separator(10, 8);

  label(strong(TextStyle::Body), colors.danger,
           tr("\u26a0  Experimental software, under development", "\u26a0  Logiciel exp\u00e9rimental, en cours de d\u00e9veloppement"));
  vertical_space(3);
  ImGui::TextWrapped("%s",
                     tr("It is intended neither for production nor for safety-critical use. You use it at your own risk: no "
                        "warranty is given, either that it works or that what it shows or exports is correct. Check any "
                        "value before making an engineering decision from it.",
                        "Il n'est destin\u00e9 ni \u00e0 un environnement de production, ni \u00e0 un usage critique. Son "
                        "utilisation se fait aux risques de l'utilisateur : aucune garantie n'est donn\u00e9e, ni sur son "
                        "fonctionnement, ni sur l'exactitude de ce qu'il affiche ou exporte. V\u00e9rifiez toute valeur avant "
                        "d'en tirer une d\u00e9cision technique."));
  spaced_separator(10, 8);

  label(strong(TextStyle::Body), colors.text, "Licences");
  vertical_space(4);
  about_lists();
  spaced_separator(10, 8);

  logo_frame(logo);
  vertical_space(6);
  centred_wrapped(tr("Lapledger, from the same publisher, keeps your personal accounts in a simple ledger.",
                     "Lapledger, du m\u00eame \u00e9diteur, tient vos comptes personnels dans un registre simple."));
  vertical_space(4);
  if (hyperlink(colors, OTHER_PRODUCT_DOMAIN)) requests.open_link = OTHER_PRODUCT_SITE;
  vertical_space(6);

  // The checkbox writes the new value straight into the caller's flag; `hide_changed` marks the
  // frame in which it was toggled.
  requests.hide_changed = ImGui::Checkbox(labelled({"Don't show at startup", "Ne plus afficher au demarrage"}, "about_hide").c_str(),
                                          &hide_on_startup);
  if (dialog_footer(colors, {{.style = ButtonStyle::Primary, .label = labelled({"Close", "Fermer"}, "close"), .strong = true}}))
    out.close = true;
  return requests;
}

}  // namespace bl
