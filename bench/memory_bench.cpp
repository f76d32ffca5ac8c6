// Memory of the window: the font atlas with a folder of Latin names and with names in six
// scripts (built headless, as the program builds it), and the resident memory of the real
// program started on an empty folder, split by where it lies (the GL driver's libraries, the
// other libraries, the program itself, the heap and other anonymous memory).
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24" memory_bench [path of brisklane]
#include <fmt/format.h>
#include <imgui.h>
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
  void destroy(const Texture&) override {}
};

// The atlas after a few frames of the names drawn in the rows' two faces.
std::size_t atlas_bytes(const std::vector<std::string>& names) {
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
  }
  ImGui::DestroyContext(context);
  return textures.bytes;
}

struct Resident {
  std::map<std::string, long> kib;  // by kind of mapping
  long total = 0, private_kib = 0;
};

std::string kind_of(const std::string& mapping, const std::string& program) {
  if (mapping.empty() || mapping.starts_with("[anon") || mapping == "[heap]") return "heap and anonymous";
  if (mapping.starts_with("[")) return "stacks and kernel";
  if (mapping == program) return "the program";
  for (const char* driver : {"libLLVM", "dri", "libgallium", "libGLX_mesa", "libglapi", "libEGL_mesa", "libgbm"})
    if (mapping.find(driver) != std::string::npos) return "GL driver (Mesa llvmpipe)";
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
      out.kib[kind] += kb;
      out.total += kb;
    } else if (first == "Private_Clean:" || first == "Private_Dirty:") {
      long kb = 0;
      fields >> kb;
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
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const Resident r = resident(pid, fs::canonical(program).string());
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fs::remove_all(root);
  fmt::print("start-up on an empty folder: {:.1f} MiB resident ({:.1f} MiB private)\n", r.total / 1024.0,
             r.private_kib / 1024.0);
  for (const auto& [kind, kib] : r.kib) fmt::print("  {:<28} {:7.1f} MiB\n", kind, kib / 1024.0);
}

}  // namespace

}  // namespace bl

int main(int argc, char** argv) {
  using namespace bl;
  std::vector<std::string> latin, scripts;
  for (int i = 0; i < 200; ++i) latin.push_back(fmt::format("holiday photo {:03} r\u00e9sum\u00e9.jpg", i));
  const char* six[] = {"\u00df\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.md", "\u041e\u0442\u0447\u0451\u0442 \u0436\u0443\u0440\u043d\u0430\u043b.txt",
                       "\u03a0\u03b1\u03c1\u03bf\u03c5\u03c3\u03af\u03b1\u03c3\u03b7.pdf", "\u05de\u05e1\u05de\u05da.docx",
                       "\u062a\u0642\u0631\u064a\u0631.xlsx", "\ud55c\uad6d\uc5b4 \ubb38\uc11c.hwp"};
  for (int i = 0; i < 200; ++i) scripts.push_back(fmt::format("{} {:03}", six[i % 6], i));
  const std::size_t latin_bytes = atlas_bytes(latin), script_bytes = atlas_bytes(scripts);
  fmt::print("font atlas, Latin names: {:.1f} MiB; names in six scripts: {:.1f} MiB ({:.2f}x)\n",
             latin_bytes / 1048576.0, script_bytes / 1048576.0, double(script_bytes) / double(latin_bytes));
  const std::string program = argc > 1 ? argv[1] : (std::filesystem::path(argv[0]).parent_path() / "../src/shell/brisklane").string();
  if (std::filesystem::exists(program)) startup_memory(program);
  else fmt::print("start-up memory: no program at {}\n", program);
  return 0;
}
