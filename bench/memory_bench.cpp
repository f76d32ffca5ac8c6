// Memory of the window: the font atlas with a folder of Latin names and with names in six
// scripts (built headless, as the program builds it) and the heap the fonts hold then, and the
// resident memory of the real program started on an empty folder, split by where it lies (the
// GL driver, the libraries it loads at start without using them yet, the other libraries, the
// program itself, the heap, other anonymous memory).
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharToUtf8
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "bench_support.h"
#include "peer_process.h"
#include "view/draw.h"
#include "view/view.h"

namespace bl {

namespace {
namespace fs = std::filesystem;

// Every texture made, each upload of an atlas counted, and the bytes of the last one.
struct CountingTextures : TextureFactory {
  std::size_t bytes = 0;     // the last texture's
  std::size_t made = 0;      // textures made
  std::size_t uploaded = 0;  // bytes of all of them
  Texture create_rgba(std::span<const unsigned char> rgba, int width, int height) override {
    return count(rgba.size(), width, height);
  }
  Texture create_alpha(std::span<const unsigned char> alpha, int width, int height) override {
    return count(alpha.size(), width, height);
  }
  void destroy(const Texture&) override {}

 private:
  Texture count(std::size_t size, int width, int height) {
    bytes = size;
    ++made;
    uploaded += size;
    return {made, width, height};
  }
};

// A context of its own, current, on a 1280 x 800 display, without a renderer.
ImGuiContext* headless_context() {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 800);
  io.DeltaTime = 1.0f / 60;
  return context;
}

struct AtlasMemory {
  std::size_t texture = 0;  // bytes of the atlas's pixels
  std::size_t heap = 0;     // bytes of heap the context and the look hold after the frames
};

// The atlas after a few frames of the names drawn in the rows' two faces.
AtlasMemory atlas_memory(const std::vector<std::string>& names) {
  const std::size_t heap_before = mallinfo2().uordblks;
  ImGuiContext* context = headless_context();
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

// A first scroll through a folder of 5,000 names made of 1,500 distinct CJK characters: the
// visible rows drawn in the rows' two faces, the atlas rebuilt between frames as the shell
// does; then one zoom step. Times include the atlas builds.
struct ScrollTimes {
  double median_frame_ms = 0;
  double worst_frame_ms = 0;
  double zoom_step_ms = 0;
  std::size_t builds = 0;
  std::size_t atlas_bytes = 0;
};

std::vector<std::string> cjk_names() {
  std::vector<std::string> distinct;
  for (char32_t c = 0x4E00; distinct.size() < 1500; c += 3) {
    char utf8[5] = {};
    ImTextCharToUtf8(utf8, unsigned(c));
    distinct.push_back(utf8);
  }
  std::vector<std::string> names;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    std::string name;
    for (int k = 0; k < 4 + i % 4; ++k) {
      seed = seed * 1664525u + 1013904223u;
      name += distinct[(seed >> 8) % distinct.size()];
    }
    names.push_back(fmt::format("{} {:04}.txt", name, i));
  }
  return names;
}

ScrollTimes first_scroll(const std::vector<std::string>& names) {
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t VISIBLE = 40, STEP = 12;
  ImGuiContext* context = headless_context();
  const ImGuiIO& io = ImGui::GetIO();
  CountingTextures textures;
  ScrollTimes out;
  std::vector<double> frames;
  {
    Look look;
    apply_style(look, Theme::Dark, 15, 1);
    const auto frame = [&](std::size_t first) {
      if (atlas_outdated(look)) build_atlas(look, textures);
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(io.DisplaySize);
      ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
      for (std::size_t i = first; i < std::min(names.size(), first + VISIBLE); ++i) {
        label(font(TextStyle::Body), current_colors().text, names[i]);
        ImGui::SameLine();
        label(font(Face::MonoMedium, 12), current_colors().text, fmt::format("{} KB", i * 7));
      }
      ImGui::End();
      ImGui::Render();
    };
    frame(0);  // the empty look's first atlas is not the scroll's
    const std::size_t made_before = textures.made;
    for (std::size_t first = 0; first < names.size(); first += STEP) {
      const auto start = Clock::now();
      frame(first);
      frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    for (int settle = 0; settle < 4; ++settle) frame(names.size() - VISIBLE);
    out.builds = textures.made - made_before;
    out.worst_frame_ms = *std::max_element(frames.begin(), frames.end());
    out.median_frame_ms = median(frames);
    apply_style(look, Theme::Dark, 15, 1.1f);
    const auto start = Clock::now();
    frame(names.size() - VISIBLE);
    out.zoom_step_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    out.atlas_bytes = textures.bytes;
  }
  ImGui::DestroyContext(context);
  return out;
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

// The memory of `program` started on an empty folder with a new HOME, once settled: started a
// while ago and no longer growing (a loaded machine draws its first frames late), within half a
// minute. None when it did not start or ended.
std::optional<Resident> settled_memory(const std::string& program, const std::vector<std::string>& shared_environment) {
  const ScratchFolder scratch(std::nullopt, "memory_bench");
  if (scratch.path.empty()) return std::nullopt;
  fs::create_directories(scratch.path / "empty");
  std::vector<std::string> environment = home_environment(scratch.path);
  environment.insert(environment.end(), shared_environment.begin(), shared_environment.end());
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const Result<pid_t> pid = spawn_child(
      {.argv = {fs::absolute(program).string(), (scratch.path / "empty").string()}, .env_changes = environment}, {null_fd, null_fd});
  ::close(null_fd);
  if (!pid) {
    fmt::print(stderr, "{} did not start: {}\n", program, pid.error());
    return std::nullopt;
  }
  const std::string canonical = fs::canonical(program).string();
  std::vector<Resident> samples;  // every half second
  bool ended = false;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (const auto gone = poll_child(*pid); !gone || *gone) ended = true;
    else samples.push_back(resident(*pid, canonical));
  } while (!ended && samples.size() < 60 &&
           (samples.size() < 8 || samples.back().total - samples[samples.size() - 5].total > 256));
  if (!ended) end_child(*pid);
  if (ended || samples.empty()) return std::nullopt;
  return samples.back();
}

// Ours split by where it lies, against a bare GL window's resident memory (the GL context's floor,
// which a program's own pages cannot be told from: target <= 1.15x) and pcmanfm-qt's private
// memory (target <= 1.0x).
void startup_memory(const std::string& program, const std::string& bare_window) {
  SessionBus bus;
  std::vector<std::string> shared_environment;
  if (!bus.address.empty()) shared_environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address);
  const std::optional<Resident> ours = settled_memory(program, shared_environment);
  if (!ours) {
    fmt::print("start-up on an empty folder: ours did not start\n");
    return;
  }
  const Resident& r = *ours;
  fmt::print("start-up on an empty folder: {:.1f} MiB resident, {:.1f} MiB private ({})\n", r.total / 1024.0,
             r.private_kib / 1024.0, load_average_line());
  const std::optional<Resident> bare = settled_memory(bare_window, shared_environment);
  fmt::print("  bare GLFW window, one textured draw: {}\n",
             bare ? fmt::format("{:.1f} MiB resident   resident {}", bare->total / 1024.0,
                                ratio_against(r.total, bare->total, 1.15))
                  : "failed");
  const char* path = std::getenv("PATH");
  if (const auto peer = find_program("pcmanfm-qt", path ? path : "")) {
    const std::optional<Resident> theirs = settled_memory(*peer, shared_environment);
    fmt::print("  pcmanfm-qt: {}\n", theirs ? fmt::format("{:.1f} MiB private   private {}", theirs->private_kib / 1024.0,
                                                          ratio_against(r.private_kib, theirs->private_kib, 1.0))
                                            : "failed");
  } else {
    fmt::print("  pcmanfm-qt is not installed (scripts/packages/bench.list): the peer is not run\n");
  }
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
    "  scroll      the first scroll through 5,000 names of 1,500 distinct CJK characters, the\n"
    "              atlas built as the shell builds it: the median frame (target <= 33 ms) and one\n"
    "              zoom step after it (target <= 150 ms)\n"
    "  start-up    the memory of PROGRAM (default ../src/shell/brisklane beside this bench)\n"
    "              started with a new HOME on an empty folder, once settled, split by where it\n"
    "              lies: resident against the bare GL window beside this bench (target <= 1.15x),\n"
    "              private against pcmanfm-qt's (target <= 1.0x; scripts/packages/bench.list)\n"
    "\n"
    "options:\n"
    "  --rounds N  rounds of the scroll row (default 3)\n"
    "  --help      this text\n";
}  // namespace
}  // namespace bl

int main(int argc, char** argv) {
  using namespace bl;
  const BenchArgs args = check_bench_args(argc, argv, USAGE, {"rounds"}, 1);
  std::vector<std::string> latin, scripts;
  for (int i = 0; i < 200; ++i) latin.push_back(fmt::format("holiday photo {:03} r\u00e9sum\u00e9.jpg", i));
  const char* six[] = {"\u00df\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.md", "\u041e\u0442\u0447\u0451\u0442 \u0436\u0443\u0440\u043d\u0430\u043b.txt",
                       "\u03a0\u03b1\u03c1\u03bf\u03c5\u03c3\u03af\u03b1\u03c3\u03b7.pdf", "\u05de\u05e1\u05de\u05da.docx",
                       "\u062a\u0642\u0631\u064a\u0631.xlsx", "\ud55c\uad6d\uc5b4 \ubb38\uc11c.hwp"};
  for (int i = 0; i < 200; ++i) scripts.push_back(fmt::format("{} {:03}", six[i % 6], i));
  const AtlasMemory latin_atlas = atlas_memory(latin), scripts_atlas = atlas_memory(scripts);
  {
    const auto names = cjk_names();
    std::vector<double> medians, zooms, worst;
    ScrollTimes last;
    const int rounds = args.number("rounds", 3, 1);
    for (int round = 0; round < rounds; ++round) {
      last = first_scroll(names);
      medians.push_back(last.median_frame_ms);
      zooms.push_back(last.zoom_step_ms);
      worst.push_back(last.worst_frame_ms);
    }
    fmt::print("first scroll through 5,000 names of 1,500 distinct CJK characters, medians of {} rounds\n{}\n",
               medians.size(), load_average_line());
    fmt::print("  median frame {:.3f} ms (target <= 33 ms: {}), worst {:.1f} ms, {} atlas builds, atlas {:.1f} MiB\n",
               median(medians), median(medians) <= 33 ? "met" : "MISSED", median(worst), last.builds,
               last.atlas_bytes / 1048576.0);
    fmt::print("  one zoom step after it {:.1f} ms (target <= 150 ms: {})\n", median(zooms),
               median(zooms) <= 150 ? "met" : "MISSED");
  }
  fmt::print("font atlas, Latin names: {:.1f} MiB; names in six scripts: {:.1f} MiB ({:.2f}x)\n",
             latin_atlas.texture / 1048576.0, scripts_atlas.texture / 1048576.0,
             double(scripts_atlas.texture) / double(latin_atlas.texture));
  fmt::print("heap the fonts hold once built, Latin names: {:.1f} MiB; names in six scripts: {:.1f} MiB\n",
             latin_atlas.heap / 1048576.0, scripts_atlas.heap / 1048576.0);
  const std::string program =
      !args.plain.empty() ? args.plain[0] : (std::filesystem::path(argv[0]).parent_path() / "../src/shell/brisklane").string();
  if (std::filesystem::exists(program))
    startup_memory(program, (std::filesystem::path(argv[0]).parent_path() / "bare_window").string());
  else fmt::print("start-up memory: no program at {}\n", program);
  return 0;
}
