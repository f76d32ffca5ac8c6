#include "shell/gl_textures.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "shell/shell.h"
#include "support/temp_dir.h"

namespace bl {
namespace {

// Runs the real window in a child (the GL driver stays out of this process's leak check) that
// draws two one-texel coverage textures side by side, full and empty, and writes the frame. The
// default font's atlas goes through the same upload, as the program's does.
void draw_coverage_frame(const std::string& png) {
  GlTextureFactory textures;
  Texture full, empty;
  AppCreator creator = [&](FrameHost&) {
    AppHooks hooks;
    hooks.prepare_fonts = [&] {
      if (full.id != 0) return false;
      unsigned char* pixels = nullptr;
      int w = 0, h = 0;
      ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
      ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(textures.create_alpha({pixels, std::size_t(w) * h}, w, h).id));
      const unsigned char texels[] = {255, 0};
      full = textures.create_alpha({&texels[0], 1}, 1, 1);
      empty = textures.create_alpha({&texels[1], 1}, 1, 1);
      return true;
    };
    hooks.ui = [&](FrameHost&) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("coverage", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::Image(reinterpret_cast<ImTextureID>(full.id), ImVec2(100, 100));
      ImGui::SameLine(0, 0);
      ImGui::Image(reinterpret_cast<ImTextureID>(empty.id), ImVec2(100, 100));
      ImGui::End();
    };
    return hooks;
  };
  const Status status = run_framework(WindowOptions{}, std::move(creator), RunLimits{3, png});
  _exit(status ? 0 : 1);
}

TEST(GlTextures, CoverageDrawsWhiteWhereFullAndLetsTheWindowShowWhereEmpty) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  const std::string png = dir.str() + "/coverage.png";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) draw_coverage_frame(png);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &n, 3);
  ASSERT_NE(pixels, nullptr);
  const auto at = [&](int x, int y) { return pixels + (std::size_t(y) * w + x) * 3; };
  // The window's padding puts the two images at (8, 8) and (108, 8).
  const unsigned char* full = at(58, 58);
  const unsigned char* empty = at(158, 58);
  EXPECT_EQ(full[0], 255);
  EXPECT_EQ(full[1], 255);
  EXPECT_EQ(full[2], 255);
  EXPECT_LT(empty[0], 64);  // the dark window background
  EXPECT_EQ(empty[0], at(158, 150)[0]);
  stbi_image_free(pixels);
}

}  // namespace
}  // namespace bl
