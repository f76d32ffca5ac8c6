#include <gtest/gtest.h>
#include <imgui.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "in_child.h"
#include "platform/exit_signals.h"
#include "private_display.h"
#include "shell/shell.h"
#include "support/full_tmpfs.h"
#include "support/temp_dir.h"

namespace bl {

namespace {

namespace fs = std::filesystem;

struct Ending {
  bool returned = false;    // the framework returned, as after a close
  bool exit_hook = false;   // the exit hook ran
  int questions = 0;        // times the application was asked whether it may close
};

// A window whose application never lets it close (an editor holding changes), sent `signo`
// once a frame is on the window.
Ending ending_after(int signo) {
  Ending out;
  const auto ran = run_framework(WindowOptions{}, [&](FrameHost&) {
    AppHooks hooks;
    hooks.ui = [](FrameHost&) {
      ImGui::Begin("held");
      ImGui::Text("unsaved");
      ImGui::End();
    };
    hooks.may_close = [&] {
      ++out.questions;
      return false;
    };
    hooks.on_exit = [&] { out.exit_hook = true; };
    hooks.frame_done = [signo, sent = false](const FrameDone& done) mutable {
      if (done.drawn && !std::exchange(sent, true)) ::kill(::getpid(), signo);
    };
    return hooks;
  });
  out.returned = ran.has_value();
  return out;
}

// A logout or the session's kill ends the run by the window's own exit, with no question asked.
TEST(ExitSignals, TermAndHangUpEndTheRunAsClosingTheWindowDoes) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  for (const int signo : {SIGTERM, SIGHUP}) {
    const auto ended = in_child<Ending>([signo] { return ending_after(signo); });
    ASSERT_TRUE(ended) << strsignal(signo) << " ended the process at once";
    EXPECT_TRUE(ended->returned) << strsignal(signo);
    EXPECT_TRUE(ended->exit_hook) << strsignal(signo);
    EXPECT_EQ(ended->questions, 0) << strsignal(signo);
  }
}

// The X server going away: no frame comes again, and the exit hook runs before Xlib ends the process.
TEST(ExitSignals, TheDisplayGoingAwayRunsTheExitHook) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs Xvfb)";
  TempDir dir;
  const fs::path marker = dir.path() / "exit-hook-ran";
  const auto ended = in_child<int>([&] {
    PrivateDisplay display{dir.str() + "/xvfb.log"};
    if (!display.ready) return -2;
    const pid_t server = display.server.pid();
    (void)run_framework(WindowOptions{}, [&](FrameHost&) {
      AppHooks hooks;
      hooks.on_exit = [&] { dir.write("exit-hook-ran", "yes"); };
      hooks.frame_done = [server, sent = false](const FrameDone& done) mutable {
        if (done.drawn && !std::exchange(sent, true)) ::kill(server, SIGKILL);
      };
      return hooks;
    });
    return 0;
  });
  if (ended == -2) GTEST_SKIP() << "no display of its own";
  EXPECT_TRUE(fs::exists(marker));
}

// Mesa maps its cache index and dies of SIGBUS on a full disk: its cache goes off first.
TEST(ShaderCache, AFullCacheDiskTurnsMesasShaderCacheOff) {
  TempDir dir;
  const FullTmpfs full(dir.path() / "cache");
  if (!full.mounted()) GTEST_SKIP() << full.skip_reason;
  EXPECT_FALSE(takes_shader_cache(dir.str() + "/cache"));
  EXPECT_FALSE(takes_shader_cache(dir.str() + "/cache/not/made/yet"));
  EXPECT_TRUE(takes_shader_cache(dir.str()));
  {
    const ScopedEnv unset{"MESA_SHADER_CACHE_DISABLE", std::nullopt};
    const ScopedEnv own{"MESA_SHADER_CACHE_DIR", std::nullopt};
    keep_shader_cache_off_a_full_disk(dir.str());
    EXPECT_EQ(std::getenv("MESA_SHADER_CACHE_DISABLE"), nullptr) << "a cache folder with room";
    keep_shader_cache_off_a_full_disk(dir.str() + "/cache");
    ASSERT_NE(std::getenv("MESA_SHADER_CACHE_DISABLE"), nullptr);
    EXPECT_STREQ(std::getenv("MESA_SHADER_CACHE_DISABLE"), "true");
  }
  const ScopedEnv unset{"MESA_SHADER_CACHE_DISABLE", std::nullopt};
  const ScopedEnv own{"MESA_SHADER_CACHE_DIR", dir.str()};
  keep_shader_cache_off_a_full_disk(dir.str() + "/cache");
  EXPECT_EQ(std::getenv("MESA_SHADER_CACHE_DISABLE"), nullptr) << "Mesa's own folder has room";
}

}  // namespace

}  // namespace bl
