// Memory of the window: the font atlas with a folder of Latin names and with names in six
// scripts (built headless, as the program builds it) and the heap the fonts hold then, and the
// resident memory of the real program started on an empty folder, split by where it lies (the
// GL driver, the libraries it loads at start without using them yet, the other libraries, the
// program itself, the heap, other anonymous memory).
#include <fmt/format.h>
#include <imgui.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "bench_support.h"
#include "view/draw.h"
#include "view/view.h"

namespace bl {

namespace {
namespace fs = std::filesystem;

struct CountingTextures : TextureFactory {
  std::size_t bytes = 0;
  Texture create_rgba(std::span<const unsigned char> rgba, int width, int height) override {
    bytes = rgba.size();
    return {1, width, height};
  }
  Texture create_alpha(std::span<const unsigned char> alpha, int width, int height) override {
    bytes = alpha.size();
    return {1, width, height};
  }
  void destroy(const Texture&) override {}
};

struct AtlasMemory {
  std::size_t texture = 0;  // bytes of the atlas's pixels
  std::size_t heap = 0;     // bytes of heap the context and the look hold after the frames
};

// The atlas after a few frames of the names drawn in the rows' two faces.
AtlasMemory atlas_memory(const std::vector<std::string>& names) {
  const std::size_t heap_before = mallinfo2().uordblks;
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 800);
  io.DeltaTime = 1.0f / 60;
  CountingTextures textures;
  {
    Look look;
    apply_style(look, Theme::Dark, 15, 1);
    for (int frame = 0; frame < 4; ++frame) {
      if (atlas_outdated(look)) build_atlas(look, textures);
      ImGui::NewFrame();
      ImGui::Begin("rows");
      for (const std::string& name : names) {
        label(font(TextStyle::Body), current_colors().text, name);
        label(font(Face::MonoMedium, 12), current_colors().text, name);
      }
      ImGui::End();
      ImGui::Render();
    }
    const std::size_t heap = mallinfo2().uordblks - heap_before;
    ImGui::DestroyContext(context);
    return {textures.bytes, heap};
  }
}

struct Resident {
  std::map<std::string, std::pair<long, long>> kib;  // resident and private, by kind of mapping
  long total = 0, private_kib = 0;
};

// Libraries the program links for later: decoders, archives, the network. Loaded at start,
// they are not used on an empty folder.
constexpr const char* LOADED_FOR_LATER[] = {
    "libpoppler", "libnss", "libnspr", "libsmime", "libraw", "liblcms", "libgomp", "libarchive", "libtiff",
    "libwebp", "libturbojpeg", "libjpeg", "libopenjp", "libcurl", "libssh", "libgnutls", "libnettle", "libhogweed",
    "libkrb5", "libgssapi", "libldap", "liblber", "libsasl", "libnghttp", "librtmp", "libpsl", "libidn2",
    "libbrotli", "libxml2", "libicu", "libre2", "libsodium", "libzstd", "liblzma", "libbz2", "libexpat"};

std::string kind_of(const std::string& mapping, const std::string& program) {
  if (mapping == "[heap]") return "heap (malloc)";
  if (mapping.empty() || mapping.starts_with("[anon")) return "anonymous (stacks, arenas, JIT)";
  if (mapping.starts_with("/SYSV")) return "GL driver: shared images";
  if (mapping.starts_with("[")) return "stacks and kernel";
  if (mapping == program) return "the program";
  for (const char* driver : {"libLLVM", "/dri/", "libgallium", "libGLX", "libglapi", "libEGL", "libgbm", "libGL.",
                             "libGLdispatch", "libOpenGL", "libz3", "mesa_shader_cache"})
    if (mapping.find(driver) != std::string::npos) return "GL driver: Mesa llvmpipe";
  for (const char* later : LOADED_FOR_LATER)
    if (mapping.find(later) != std::string::npos) return "libraries loaded for later";
  return "other libraries";
}

Resident resident(pid_t pid, const std::string& program) {
  Resident out;
  std::ifstream smaps(fmt::format("/proc/{}/smaps", pid));
  std::string kind;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.find('-') != std::string::npos && !first.ends_with(':')) {
      std::string perms, offset, dev, inode, path;
      fields >> perms >> offset >> dev >> inode;
      std::getline(fields >> std::ws, path);
      kind = kind_of(path, program);
    } else if (first == "Rss:") {
      long kb = 0;
      fields >> kb;
      out.kib[kind].first += kb;
      out.total += kb;
    } else if (first == "Private_Clean:" || first == "Private_Dirty:") {
      long kb = 0;
      fields >> kb;
      out.kib[kind].second += kb;
      out.private_kib += kb;
    }
  }
  return out;
}

void startup_memory(const std::string& program) {
  const fs::path root = fs::temp_directory_path() / fmt::format("memory_bench_{}", getpid());
  fs::create_directories(root / "empty");
  const pid_t pid = fork();
  if (pid == 0) {
    // A first start: no configuration, no About box in the way of nothing.
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    execl(program.c_str(), program.c_str(), (root / "empty").c_str(), nullptr);
    _exit(127);
  }
  // Settled: started a while ago and no longer growing (a loaded machine draws its first
  // frames late), within half a minute.
  const std::string canonical = fs::canonical(program).string();
  std::vector<Resident> samples;  // every half second
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    samples.push_back(resident(pid, canonical));
  } while (samples.size() < 60 &&
           (samples.size() < 8 || samples.back().total - samples[samples.size() - 5].total > 256));
  const Resident& r = samples.back();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fs::remove_all(root);
  fmt::print("start-up on an empty folder: {:.1f} MiB resident ({:.1f} MiB private; target <= 90 MiB: {})\n",
             r.total / 1024.0, r.private_kib / 1024.0, r.total <= 90 * 1024 ? "met" : "MISSED");
  long driver = 0;
  for (const auto& [kind, kib] : r.kib) {
    fmt::print("  {:<34} {:7.1f} MiB resident {:7.1f} MiB private\n", kind, kib.first / 1024.0, kib.second / 1024.0);
    if (kind.starts_with("GL driver")) driver += kib.first;
  }
  fmt::print("  the GL driver's mappings alone: {:.1f} MiB (its heap and threads come on top)\n", driver / 1024.0);
}

}  // namespace

}  // namespace bl

namespace bl {
namespace {
constexpr std::string_view USAGE =
    "usage: memory_bench [PROGRAM]\n"
    "\n"
    "Prints these rows (run under Xvfb: xvfb-run -a -s \"-screen 0 1920x1080x24\"):\n"
    "  font atlas  the atlas built headless after drawing 200 Latin names, and 200 names in six\n"
    "              scripts\n"
    "  start-up    the resident memory of PROGRAM (default ../src/shell/brisklane beside this\n"
    "              bench) started with a fresh configuration on an empty folder, split by where\n"
    "              it lies\n"
    "\n"
    "options:\n"
    "  --help  this text\n";
}  // namespace
}  // namespace bl

int main(int argc, char** argv) {
  using namespace bl;
  const BenchArgs args = check_bench_args(argc, argv, USAGE, {}, 1);
  std::vector<std::string> latin, scripts;
  for (int i = 0; i < 200; ++i) latin.push_back(fmt::format("holiday photo {:03} r\u00e9sum\u00e9.jpg", i));
  const char* six[] = {"\u00df\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.md", "\u041e\u0442\u0447\u0451\u0442 \u0436\u0443\u0440\u043d\u0430\u043b.txt",
                       "\u03a0\u03b1\u03c1\u03bf\u03c5\u03c3\u03af\u03b1\u03c3\u03b7.pdf", "\u05de\u05e1\u05de\u05da.docx",
                       "\u062a\u0642\u0631\u064a\u0631.xlsx", "\ud55c\uad6d\uc5b4 \ubb38\uc11c.hwp"};
  for (int i = 0; i < 200; ++i) scripts.push_back(fmt::format("{} {:03}", six[i % 6], i));
  const AtlasMemory latin_atlas = atlas_memory(latin), scripts_atlas = atlas_memory(scripts);
  fmt::print("font atlas, Latin names: {:.1f} MiB; names in six scripts: {:.1f} MiB ({:.2f}x)\n",
             latin_atlas.texture / 1048576.0, scripts_atlas.texture / 1048576.0,
             double(scripts_atlas.texture) / double(latin_atlas.texture));
  fmt::print("heap the fonts hold once built, Latin names: {:.1f} MiB; names in six scripts: {:.1f} MiB\n",
             latin_atlas.heap / 1048576.0, scripts_atlas.heap / 1048576.0);
  const std::string program =
      !args.plain.empty() ? args.plain[0] : (std::filesystem::path(argv[0]).parent_path() / "../src/shell/brisklane").string();
  if (std::filesystem::exists(program)) startup_memory(program);
  else fmt::print("start-up memory: no program at {}\n", program);
  return 0;
}
