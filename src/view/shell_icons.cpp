// System file-type icons: GIO's content type for a name, its themed icon found in the installed
// icon theme (freedesktop.org icon theme layout), decoded once per key and kept as a texture.
#include <gio/gio.h>
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/take_waiting.h"
#include "core/thread.h"
#include "view/view.h"

namespace bl {

namespace {

namespace fs = std::filesystem;

// The theme searched first; it names what it inherits, and hicolor ends every chain.
constexpr const char* THEME = "Adwaita";

enum class DirType { Fixed, Scalable, Threshold };

// One folder listed in a theme's index.theme. When its section leaves out MinSize or MaxSize,
// load_theme gives them the value of Size, so a Scalable folder with neither fits just its own
// size.
struct IconDir {
  std::string path;  // relative to the theme folder
  int size = 0, min_size = 0, max_size = 0, threshold = 2;
  DirType type = DirType::Threshold;
};

// Folders and parents come from a single index.theme, while the roots may be several: an icon is
// looked for at the same relative path under each of them.
struct IconTheme {
  std::vector<fs::path> roots;  // every base folder holding this theme
  std::vector<IconDir> dirs;
  std::vector<std::string> parents;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct GObjectDeleter {
  void operator()(void* p) const { g_object_unref(p); }
};

// The user's folder comes first, then the system ones in GLib's order. load_theme keeps this order
// in roots, so a user's copy of an icon wins over a system copy in the same theme folder.
std::vector<fs::path> base_folders() {
  std::vector<fs::path> bases{fs::path(g_get_user_data_dir()) / "icons"};
  for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir) bases.push_back(fs::path(*dir) / "icons");
  return bases;
}

// GLib returns 0 on failure as well as for a real 0, so the error tells them apart. A missing key
// and a value that is no integer both give the fallback.
int key_int(GKeyFile* file, const char* group, const char* key, int fallback) {
  GError* error = nullptr;
  const int value = g_key_file_get_integer(file, group, key, &error);
  if (error) {
    g_error_free(error);
    return fallback;
  }
  return value;
}

// A missing key gives an empty list: the count stays 0 and g_strfreev accepts null.
std::vector<std::string> key_list(GKeyFile* file, const char* group, const char* key) {
  std::vector<std::string> out;
  gsize count = 0;
  gchar** items = g_key_file_get_string_list(file, group, key, &count, nullptr);
  for (gsize i = 0; i < count; ++i) out.emplace_back(items[i]);
  g_strfreev(items);
  return out;
}

// Gathers the folders of this name under the base folders and reads the first index.theme among
// them that parses. Without one the theme counts as not installed, even if folders were found.
std::optional<IconTheme> load_theme(const std::string& name) {
  IconTheme theme;
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> index(nullptr, g_key_file_free);
  for (const fs::path& base : base_folders()) {
    const fs::path folder = base / name;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    theme.roots.push_back(folder);
    if (index) continue;
    index.reset(g_key_file_new());
    g_key_file_set_list_separator(index.get(), ',');  // the icon theme format separates lists by commas
    if (!g_key_file_load_from_file(index.get(), (folder / "index.theme").c_str(), G_KEY_FILE_NONE, nullptr)) {
      // Emptied so that the next base folder's index.theme gets its turn.
      index.reset();
    }
  }
  if (!index) return std::nullopt;
  theme.parents = key_list(index.get(), "Icon Theme", "Inherits");
  for (const std::string& dir : key_list(index.get(), "Icon Theme", "Directories")) {
    const char* group = dir.c_str();
    // Leaves out folders without a section of their own and those drawn for a display scale other
    // than 1; a section without Scale counts as 1.
    if (!g_key_file_has_group(index.get(), group) || key_int(index.get(), group, "Scale", 1) != 1) continue;
    IconDir d;
    d.path = dir;
    d.size = key_int(index.get(), group, "Size", 0);
    d.min_size = key_int(index.get(), group, "MinSize", d.size);
    d.max_size = key_int(index.get(), group, "MaxSize", d.size);
    d.threshold = key_int(index.get(), group, "Threshold", 2);
    std::unique_ptr<char, GFreeDeleter> type(g_key_file_get_string(index.get(), group, "Type", nullptr));
    // A missing or unknown Type ends up as Threshold. The view borrows the string held by `type`,
    // which lives until the end of this round.
    const std::string_view t = type ? type.get() : "Threshold";
    d.type = t == "Fixed" ? DirType::Fixed : t == "Scalable" ? DirType::Scalable : DirType::Threshold;
    theme.dirs.push_back(d);
  }
  return theme;
}

// How far a folder's icons are from `size` pixels (0: they fit).
int size_distance(const IconDir& d, int size) {
  switch (d.type) {
    case DirType::Fixed: return std::abs(d.size - size);
    case DirType::Scalable:
      if (size < d.min_size) return d.min_size - size;
      if (size > d.max_size) return size - d.max_size;
      return 0;
    case DirType::Threshold:
      // With Size 24 and a threshold of 2, sizes 22 to 26 fit. If the section gives no MinSize or
      // MaxSize, 16 is 24 - 16 = 8 away and 32 is 32 - 24 = 8 away.
      if (size < d.size - d.threshold) return d.min_size - size;
      if (size > d.size + d.threshold) return size - d.max_size;
      return 0;
  }
  return INT_MAX;
}

std::optional<std::string> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An SVG is drawn at the wanted size; other formats keep the dimensions in the file, so a caller
// may get a 48-pixel image after asking for 16.
std::optional<RgbaImage> decode(const fs::path& path, int size) {
  const auto bytes = read_all(path);
  if (!bytes) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
  if (path.extension() == ".svg") {
    auto image = rasterize_svg({data, bytes->size()}, size, size);
    return image ? std::optional(std::move(*image)) : std::nullopt;
  }
  int width = 0, height = 0, channels = 0;
  // The 4 makes stb_image deliver RGBA whatever the file holds, which is why the copy below counts
  // four bytes a pixel and ignores `channels`.
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load_from_memory(data, int(bytes->size()), &width, &height, &channels, 4), stbi_image_free);
  if (!pixels || width <= 0 || height <= 0) return std::nullopt;
  RgbaImage image{width, height, {}};
  image.pixels.assign(pixels.get(), pixels.get() + std::size_t(width) * height * 4);
  return image;
}

class ThemedIconSource : public ShellIconSource {
 public:
  // Tries the names in GIO's order. When the file found for a name does not decode, the search
  // goes on with the next name, not with another folder for the same one.
  std::optional<RgbaImage> icon(bool is_dir, const std::string& pseudo_name, bool large) const override {
    std::lock_guard lock(mutex_);  // the theme map fills as it is read
    const int size = large ? 32 : 16;
    for (const std::string& name : icon_names(is_dir, pseudo_name)) {
      if (auto path = find_icon(name, size)) {
        if (auto image = decode(*path, size)) return image;
      }
    }
    return std::nullopt;
  }

 private:
  // The content type is guessed from the name alone, with no data passed, so no file of that name
  // has to exist.
  static std::vector<std::string> icon_names(bool is_dir, const std::string& pseudo_name) {
    std::unique_ptr<char, GFreeDeleter> type(
        is_dir ? g_strdup("inode/directory") : g_content_type_guess(pseudo_name.c_str(), nullptr, 0, nullptr));
    std::unique_ptr<GIcon, GObjectDeleter> icon(g_content_type_get_icon(type.get()));
    std::vector<std::string> names;
    if (icon && G_IS_THEMED_ICON(icon.get())) {
      for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon.get())); *n; ++n) names.emplace_back(*n);
    }
    return names;
  }

  // A theme that could not be loaded is kept as an empty entry, so the disk is searched once per
  // name. The pointers handed out stay valid while more themes are added, because map nodes do not
  // move. Call with mutex_ held.
  const IconTheme* theme(const std::string& name) const {
    auto it = themes_.find(name);
    if (it == themes_.end()) it = themes_.emplace(name, load_theme(name)).first;
    return it->second ? &*it->second : nullptr;
  }

  // The theme chain in lookup order: the theme, what it inherits (depth first), hicolor last.
  std::vector<const IconTheme*> chain() const {
    std::vector<const IconTheme*> out;
    std::vector<std::string> seen;
    auto visit = [&](auto& self, const std::string& name) -> void {
      // Stops themes that inherit each other from recursing without end, and keeps one inherited
      // twice at its first place.
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) return;
      seen.push_back(name);
      const IconTheme* t = theme(name);
      if (!t) return;
      out.push_back(t);
      for (const std::string& parent : t->parents) self(self, parent);
    };
    visit(visit, THEME);
    // Does nothing when an inherited list has already brought hicolor in.
    visit(visit, "hicolor");
    return out;
  }

  // The file of `name` in the folder closest to `size`, in the first theme of the chain that has it.
  std::optional<fs::path> find_icon(const std::string& name, int size) const {
    for (const IconTheme* t : chain()) {
      std::vector<const IconDir*> dirs;
      for (const IconDir& d : t->dirs) dirs.push_back(&d);
      // Stable, so folders equally far from the size stay in the order index.theme lists them.
      std::stable_sort(dirs.begin(), dirs.end(), [size](const IconDir* a, const IconDir* b) {
        return size_distance(*a, size) < size_distance(*b, size);
      });
      for (const IconDir* d : dirs) {
        for (const fs::path& root : t->roots) {
          for (const char* ext : {".png", ".svg"}) {
            // Closeness of the folder counts first, then the order of the roots, then PNG before
            // SVG.
            fs::path candidate = root / d->path / (name + ext);
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec)) return candidate;
          }
        }
      }
    }
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  mutable std::map<std::string, std::optional<IconTheme>> themes_;
};

// Text that is not valid UTF-8 cannot go through g_utf8_strdown; there only ASCII letters are
// changed and the other bytes stay as they are.
std::string lower(std::string_view text) {
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
    std::string out(text);
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
  }
  std::unique_ptr<char, GFreeDeleter> down(g_utf8_strdown(text.data(), gssize(text.size())));
  return down.get();
}

// An image whose alpha is zero everywhere carries no alpha at all: show it opaque.
void opaque_without_alpha(RgbaImage& image) {
  // Byte 3 is the alpha of the first RGBA pixel. One non-zero alpha is enough to leave the image
  // untouched.
  for (std::size_t p = 3; p < image.pixels.size(); p += 4) {
    if (image.pixels[p] != 0) return;
  }
  for (std::size_t p = 3; p < image.pixels.size(); p += 4) image.pixels[p] = 255;
}

}  // namespace

const ShellIconSource& system_shell_icons() {
  // Never destroyed: a lookup may still run on its worker while the process exits.
  static const ThemedIconSource* const source = new ThemedIconSource;
  return *source;
}

// The lowered extension lets "PDF" and "pdf" share one entry: a large icon for either has the key
// "file.pdf@large". A folder's extension is ignored.
std::string shell_icon_key(bool is_dir, std::string_view extension, bool large) {
  std::string key = is_dir ? "folder" : extension.empty() ? "file" : "file." + lower(extension);
  if (large) key += "@large";
  return key;
}

// Keeps the case as given, unlike the key, so the spelling asked first is the one the source sees.
std::string shell_pseudo_name(bool is_dir, std::string_view extension) {
  if (is_dir) return "dossier";
  return extension.empty() ? "fichier" : "fichier." + std::string(extension);
}

namespace {

// Turns the answers that have arrived into textures on the caller's side, then closes the batch
// once it is complete or its worker is gone.
void upload_found(ShellIconCache& cache, TextureFactory& textures) {
  if (!cache.found) return;
  bool all_answered = false;
  const bool gone = take_waiting(*cache.found, [&](ShellIconFound& found) {
    if (all_answered) return;
    std::optional<Texture> texture;
    if (found.image) texture = textures.create_rgba(found.image->pixels, found.image->width, found.image->height);
    // An answer without an image is stored too, so a type the system has no icon for is not looked
    // up again.
    cache.entries.insert_or_assign(found.key, texture);
    cache.asked.erase(found.key);
    // A batch of three counts 3, 2, 1, 0 and is complete at 0. The test before the decrement keeps
    // the unsigned count from wrapping.
    all_answered = cache.in_flight > 0 && --cache.in_flight == 0;
  });
  if (all_answered) {
    cache.found.reset();
  } else if (gone) {
    // A worker that ended early: what it did not answer is asked again.
    cache.found.reset();
    cache.in_flight = 0;
    // Keys in `queued` stay marked, since they still go out with the next batch. Unmarking the
    // others lets shell_file_icon queue them again.
    std::erase_if(cache.asked, [&](const std::string& key) {
      return std::ranges::none_of(cache.queued, [&](const ShellIconLookup& q) { return q.key == key; });
    });
  }
}

// A set `found` means a batch is running; keys asked meanwhile gather in `queued` and leave
// together afterwards.
void start_batch(ShellIconCache& cache) {
  if (cache.found || cache.queued.empty()) return;
  auto [to, from] = channel<ShellIconFound>();
  cache.found = std::make_shared<Receiver<ShellIconFound>>(std::move(from));
  // Has to be read before the capture below empties the queue.
  cache.in_flight = cache.queued.size();
  // The worker owns its batch and never touches the cache, which therefore needs no lock. It keeps
  // only a pointer to the source, which must outlive it.
  spawn_detached([batch = std::exchange(cache.queued, {}), source = cache.source, to = std::move(to), wake = cache.wake.for_worker()] {
    for (const ShellIconLookup& ask : batch) {
      std::optional<RgbaImage> image = source->icon(ask.is_dir, ask.pseudo_name, ask.large);
      if (image) opaque_without_alpha(*image);
      // A failed send ends the batch at once, without the wake.
      if (!to.send(ShellIconFound{ask.key, std::move(image)})) return;
    }
    wake();
  });
}

}  // namespace

// Takes in finished answers first, so an icon that has just arrived is returned by this same call.
std::optional<Texture> shell_file_icon(ShellIconCache& cache, TextureFactory& textures, bool is_dir,
                                       std::string_view extension, bool large) {
  upload_found(cache, textures);
  std::string key = shell_icon_key(is_dir, extension, large);
  if (auto it = cache.entries.find(key); it != cache.entries.end()) return it->second;
  // The set copies the key, which leaves it intact for the move into the queue. A key already
  // asked is not queued twice.
  if (cache.asked.insert(key).second)
    cache.queued.push_back(ShellIconLookup{std::move(key), is_dir, shell_pseudo_name(is_dir, extension), large});
  // Reached on each miss, also for a key already asked, so keys that waited behind a batch start
  // once it has been closed.
  start_batch(cache);
  return std::nullopt;
}

}  // namespace bl
