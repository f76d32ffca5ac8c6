// Owns: the look of the window (the palette and style of both themes, the zoom, the embedded
// fonts and text sizes), the embedded Lucide icons, file-kind and shell file-type icons, the
// texture interface, and the small widgets every panel draws with.
// Does not: draw panes or dialogs, decide what a click does, or talk to OpenGL.
//
// Using it:
//  - Create one `Look` per ImGui context and call `apply_style` on it before the first frame
//    and whenever the theme, base text size or zoom changes. `apply_style` attaches the look to
//    the current ImGui context (through `ImGui::GetIO().UserData`, which nothing else may use);
//    every drawing helper below reaches it from there, like ImGui reaches its own context.
//  - Between frames (before `ImGui::NewFrame`) call `update_atlas` (or `build_atlas` when
//    `atlas_outdated` holds): a zoom change, or a font size or icon size asked for the first
//    time, needs a new atlas. Until then a request draws with the closest size already built.
//  - Sizes given to these helpers are in points; `pt` turns points into pixels at the zoom.
//  - With Dear ImGui's OpenGL3 backend, call ImGui_ImplOpenGL3_CreateDeviceObjects() and then
//    ImGui_ImplOpenGL3_DestroyFontsTexture() once after its init, so that the only atlas
//    texture is the one `build_atlas` uploads.
//  - Header files of logic modules may include this header: it does not include imgui.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/config.h"
#include "core/channel.h"
#include "core/repaint_gate.h"
#include "core/result.h"
#include "core/texture.h"
#include "view/svg_render.h"

struct ImDrawList;
struct ImFont;

namespace bl {

// ---------------------------------------------------------------------------------------------
// Colours and the palette

// A straight-alpha colour, 8 bits a channel.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  // The same packing as ImGui's ImU32 (IM_COL32): usable wherever ImGui takes an ImU32.
  constexpr std::uint32_t packed() const {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
  }
  bool operator==(const Rgba&) const = default;
};

// The sixteen colours of the current theme.
struct ThemeColors {
  Rgba background;       // 0  panels and panes
  Rgba bar_background;   // 1  windows, dialogs, toolbar rows, header cells
  Rgba transparent;      // 2  fill of buttons and badges without a background
  Rgba hover;            // 3  hovered widget
  Rgba field;            // 4  text fields
  Rgba border;           // 5  outlines and separators
  Rgba text;             // 6  text and icons
  Rgba text_muted;       // 7  secondary text, disabled icons, hints
  Rgba accent;           // 8  hovered/pressed outlines, links, selection, current item
  Rgba on_accent;        // 9  text on the accent colour
  Rgba accent_bg;        // 10 selected and pressed items
  Rgba accent_tint;      // 11 a stronger accent background
  Rgba transparent_alt;  // 12 always transparent
  Rgba warning;          // 13
  Rgba danger;           // 14
  Rgba success;          // 15

  static constexpr std::size_t size() { return 16; }
  // Entry `index` (0 to 15) in the order above.
  const Rgba& operator[](std::size_t index) const;
};
// Text on the danger colour, the same in both themes.
inline constexpr Rgba ON_DANGER{255, 243, 241, 255};

// The palette of the dark (true) or light (false) theme.
ThemeColors theme_colors(bool dark);
// Whether the style in use is the dark one (the current look's theme).
bool style_is_dark();
// theme_colors(style_is_dark()): what a panel calls when it starts drawing.
ThemeColors current_colors();

// ---------------------------------------------------------------------------------------------
// Fonts, text sizes and zoom

// The five embedded faces. A family named after a face falls back to the regular face of the
// same design, and every face to DejaVu Sans for the symbols Geist lacks.
enum class Face : std::uint8_t { SansRegular, SansMedium, SansSemiBold, MonoRegular, MonoMedium };
// "GeistSans-Regular", "GeistSans-Medium", "GeistSans-SemiBold", "GeistMono-Regular", "GeistMono-Medium".
const char* face_name(Face face);

enum class TextStyle : std::uint8_t { Small, Body, Button, Monospace, Heading };
// Size in points for a base size `font_size`: small max(f - 3, 9), body f, button f,
// monospace f - 1, heading f + 5.
float text_style_size(TextStyle style, float font_size);
// Monospace uses MonoRegular, every other style SansRegular.
Face text_style_face(TextStyle style);

// The zoom factor for the configured `scale`: kept within 0.5 to 2.0, 1.0 when not finite.
float zoom_for_scale(float scale);
// `points` in pixels at the current look's zoom.
float pt(float points);

// The ImFont of `face` at `points` (quantised to half points), built at the current zoom.
// Never null once an atlas is built: a size not built yet gives the closest one of the face
// and is built with the next atlas.
ImFont* font(Face face, float points);
// The font of a text style at the current base size.
ImFont* font(TextStyle style);
// Asks for the characters of `text` (UTF-8) that the atlas lacks: the next atlas build takes
// them from the embedded faces or, failing those, from the system's fonts (fontconfig). A
// character no installed font has stays the replacement mark. Cheap for covered text; every
// text helper here calls it, and code drawing names with ImGui directly must too.
// Counted against the current ImGui font; the second form names the font the text is drawn with.
void want_glyphs(std::string_view text);
void want_glyphs(std::string_view text, ImFont* drawn_with);

// ---------------------------------------------------------------------------------------------
// Textures

// Texture, TextureFactory and RgbaImage: core/texture.h.

// rgba_from_premultiplied_bgra: view/svg_render.h.
// Renders an SVG document into a width x height image (the document scaled to fit): drawn by
// the build for the embedded icons at the sizes a start at 100 % shows, else by librsvg.
Result<RgbaImage> rasterize_svg(std::span<const unsigned char> svg, int width, int height);
// `image` in the top left of the smallest image of power-of-two sides, its last column and row
// repeated to the edges so that linear filtering reads at its borders what clamping would. Mesa's
// software renderer compiles a pipeline for each kind of texture a frame samples, and other sides
// are a kind of their own: the atlas and the icons have these.
RgbaImage padded_to_power_of_two(RgbaImage image);

// ---------------------------------------------------------------------------------------------
// The look: style of both themes, fonts, icons and the atlas

struct LookState;  // ImGui-side state: the two styles, the fonts and icons of the atlas

struct Look {
  Look();
  ~Look();
  Look(const Look&) = delete;
  Look& operator=(const Look&) = delete;

  Theme theme = Theme::Dark;
  float font_size = 15.0f;
  float zoom = 1.0f;
  // The display's content scale: it multiplies every zoom, so a scale of 2 draws the user's 100 %
  // twice as large.
  float display_scale = 1.0f;
  std::unique_ptr<LookState> state;
  // Where `update_atlas` bakes: `run` takes a bake to a worker, `wake` (any thread) asks for
  // the frame that installs it. Without `run` every atlas is built between frames.
  struct AtlasWorker {
    std::function<void(std::function<void()>)> run;
    std::function<void()> wake;
  } atlas_worker;
};

// Chooses the theme, derives the text sizes, sets the zoom and rebuilds that theme's style,
// which becomes the current ImGui style; attaches `look` to the current ImGui context. Writes
// no configuration. A zoom or font size change makes the atlas outdated.
void apply_style(Look& look, Theme theme, float font_size, float scale);
bool atlas_outdated(const Look& look);
// A font, an icon or characters asked for are not in the atlas yet: waiting for a build or
// being baked.
bool atlas_pending(const Look& look);
// The frame that just ended asked for a font, icon or characters the atlas lacks, and the last
// atlas can stand in meanwhile: one more frame may ask for more before a build takes them all.
bool atlas_requests_growing(const Look& look);
// Rebuilds the current context's font atlas with every font and icon asked for so far, at the
// look's zoom, uploads it through `textures` (destroying the previous one) and sets it as the
// atlas texture. Between frames only.
void build_atlas(Look& look, TextureFactory& textures);
// Between frames: the first atlas, and one for a new zoom or text size, are built at once (see
// `build_atlas`); a font or icon size or characters asked for later are baked on
// `atlas_worker`, the frames drawing with the closest sizes already built until the frame after the
// bake installs its atlas. True when an atlas was installed.
bool update_atlas(Look& look, TextureFactory& textures);

// ---------------------------------------------------------------------------------------------
// Icons

// The embedded Lucide set: 88 (name, SVG text) pairs in name order, each SVG white.
struct LucideIcon {
  std::string_view name;
  std::string_view svg;
};
std::span<const LucideIcon> lucide_icons();
// The icon's position in `lucide_icons()`. An unknown name is a programming error: the
// program stops with "icone Lucide inconnue: <name>".
std::size_t lucide_index(std::string_view name);

// An icon ready to draw: where it lies in the atlas, its displayed size in pixels and tint.
struct IconImage {
  std::uintptr_t texture = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  float size = 0;  // pixels (points at the zoom)
  Rgba tint;
};
// The Lucide icon `name` at `size` points, multiplied by `tint`. Unknown names stop the program.
IconImage icon_svg(std::string_view name, float size, Rgba tint);
// Adds the icon to the current layout as one item.
void show_icon(const IconImage& icon);
// Paints the icon with its top-left corner at (x, y), in pixels.
void draw_icon(ImDrawList* list, const IconImage& icon, float x, float y);

// The Lucide name for a listed entry: ".." row, folder, or by lower-case extension.
const char* file_kind_icon(bool is_dir, bool is_parent, std::string_view extension);
// The fixed tint of file-kind icons, in both themes.
inline constexpr Rgba FILE_KIND_TINT{138, 144, 158, 255};

// ---------------------------------------------------------------------------------------------
// Shell (system) file-type icons

// Where the system's icon for a file type comes from.
struct ShellIconSource {
  virtual ~ShellIconSource() = default;
  // The icon for a folder, or for a file named `pseudo_name`, small (16 px) or large (32 px).
  virtual std::optional<RgbaImage> icon(bool is_dir, const std::string& pseudo_name, bool large) const = 0;
};
// GIO's content type for the name, its themed icon looked up in the installed icon theme.
const ShellIconSource& system_shell_icons();

// One type asked of the source, and what it gave.
struct ShellIconLookup {
  std::string key;
  bool is_dir = false;
  std::string pseudo_name;
  bool large = false;
};
struct ShellIconFound {
  std::string key;
  std::optional<RgbaImage> image;
};

// icon_textures: one entry per key, none when the system gave no icon. Never emptied. The
// source reads the icon theme from disk, so it is asked on a worker, one batch at a time.
struct ShellIconCache {
  std::unordered_map<std::string, std::optional<Texture>> entries;
  const ShellIconSource* source = &system_shell_icons();
  RepaintGate wake = {};                       // asks for a frame when images arrive
  std::vector<ShellIconLookup> queued = {};    // waiting for the worker
  std::unordered_set<std::string> asked = {};  // queued or being looked up
  std::size_t in_flight = 0;                   // the running batch's keys not yet back
  std::shared_ptr<Receiver<ShellIconFound>> found = {};
};
// "folder" / "file.<lower-case extension>" / "file", then "@large" for the large size.
std::string shell_icon_key(bool is_dir, std::string_view extension, bool large);
// "dossier" / "fichier.<extension as given>" / "fichier".
std::string shell_pseudo_name(bool is_dir, std::string_view extension);
// The cached texture for the type; none means: draw the file-kind icon instead (also while
// the worker is still looking the type up). Uploads what the worker found since the last call.
std::optional<Texture> shell_file_icon(ShellIconCache& cache, TextureFactory& textures, bool is_dir,
                                       std::string_view extension, bool large);

// ---------------------------------------------------------------------------------------------
// Shared widgets. Each adds one item to the current layout (so ImGui::IsItemHovered() and
// tooltips work after it), takes its colours from the caller and neither adds a tooltip nor
// decides whether it is enabled (wrap it in ImGui::BeginDisabled). A label is also the ID,
// following ImGui: "Connect###connect" shows "Connect" and keeps the ID across languages.

struct Response {
  bool clicked = false;
  bool hovered = false;
};

// A 16-point icon and the label, both in `tint`, on `fill`; radius 4, at least 24 points high,
// outlined by the theme's state colours (border at rest, accent hovered or pressed).
Response icon_label_button(Rgba fill, Rgba tint, std::string_view icon, std::string_view label);
// The width in pixels icon_label_button takes.
float icon_label_button_width(std::string_view icon, std::string_view label);
// The same with an optional 14-point icon, at least 26 points high (dialog footers); a strong
// label is in the semi-bold face.
Response icon_text_button(Rgba fill, Rgba tint, std::optional<std::string_view> icon, std::string_view text,
                          bool strong = false);
// The width in pixels icon_text_button takes, so that a row can be laid out from the right.
float icon_text_button_width(std::optional<std::string_view> icon, std::string_view text, bool strong = false);
// A frameless icon (13 points unless given), no background or outline in any state, at least
// 20 x 20 points. Its ID is the icon name: PushID around repeated ones.
Response flat_icon_button(std::string_view icon, Rgba tint, float icon_points = 13);
// A ring with a gap that turns with the clock, as large as a frame is high; asks for no frame.
void spinner(Rgba colour);
// 4 points of space, a 1 x 18 point bar in `colors.border` (hover only), 4 points of space.
// This is also the tools' toolbar_divider.
void vertical_separator(const ThemeColors& colors);

// The frame of a chip: fill, inner margins in points (across, down) and corner radius.
struct ChipFrame {
  Rgba fill;
  float margin_x = 7;
  float margin_y = 1;
  float radius = 9;
};
// A frame around one row (5 points apart, centred vertically) of an optional 10-point icon and
// the text at 11.5 points, both in `colour`. Reports hovering only.
Response tag_chip(std::optional<std::string_view> icon, Rgba colour, std::string_view text, const ChipFrame& frame);
// A status mark: tag_chip with margins 7 and 1, radius 9, on `fill`.
Response badge(std::optional<std::string_view> icon, std::string_view text, Rgba colour, Rgba fill);

}  // namespace bl
