// The real drag source on a real GLFW window, against a drop target written here: a second X
// client that speaks XDND 5, accepts (copy or move) or refuses, and reads the text/uri-list.
// The pointer is driven by XTest from a third connection. Windows sit in the screen's lower
// right corner, away from the other tests' windows on the shared Xvfb display.
#include "shell/xdnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/launch.h"
#include "private_display.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <unistd.h>

namespace bl {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

void send(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = to;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(d, to, False, NoEventMask, &ev);
  XFlush(d);
}

enum class Answer { Copy, Move, Refuse };

// The drop target: a window that answers every position with `answer` and, on a drop, reads the
// uri list and says it is finished.
struct DropTarget {
  Answer answer;
  Display* d = XOpenDisplay(nullptr);
  Window window = 0;
  int x = 0, y = 0;
  std::atomic<bool> answered{false};
  // Filled by the target's thread, read after it is joined.
  std::vector<Atom> offered;
  long version = 0;
  std::atomic<bool> left{false};
  bool dropped = false;
  std::optional<std::string> data;
  std::thread thread;

  explicit DropTarget(Answer a) : answer(a) {
    const int screen = DefaultScreen(d);
    x = DisplayWidth(d, screen) - 220;
    y = DisplayHeight(d, screen) - 170;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = StructureNotifyMask;
    window = XCreateWindow(d, DefaultRootWindow(d), x, y, 200, 150, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWEventMask, &attrs);
    const long five = 5;
    XChangeProperty(d, window, atom(d, "XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&five), 1);
    XMapRaised(d, window);
    XEvent ev;
    do XWindowEvent(d, window, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);
    XSync(d, False);
    thread = std::thread([this] { run(); });
  }
  ~DropTarget() {
    if (thread.joinable()) thread.join();
    XDestroyWindow(d, window);
    XCloseDisplay(d);
  }

  void run() {
    const Atom enter = atom(d, "XdndEnter"), position = atom(d, "XdndPosition"), leave = atom(d, "XdndLeave");
    const Atom drop = atom(d, "XdndDrop"), status = atom(d, "XdndStatus"), finished = atom(d, "XdndFinished");
    const Atom action = atom(d, answer == Answer::Move ? "XdndActionMove" : "XdndActionCopy");
    const Atom uri_list = atom(d, "text/uri-list"), selection = atom(d, "XdndSelection");
    const Atom property = atom(d, "BL_DROP");
    Window source = 0;
    const auto end = Clock::now() + WAIT_LIMIT;
    while (Clock::now() < end) {
      if (XPending(d) == 0) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 50);
        continue;
      }
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == SelectionNotify) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* bytes = nullptr;
        if (ev.xselection.property != 0 &&
            XGetWindowProperty(d, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                               &bytes) == Success && bytes) {
          data = std::string(reinterpret_cast<char*>(bytes), count);
          XFree(bytes);
        }
        send(d, source, finished, long(window), data ? 1 : 0, data ? long(action) : 0, 0, 0);
        return;
      }
      if (ev.type != ClientMessage) continue;
      const auto& m = ev.xclient;
      if (m.message_type == enter) {
        source = Window(m.data.l[0]);
        version = m.data.l[1] >> 24;
        for (int i = 2; i < 5; ++i)
          if (m.data.l[i] != 0) offered.push_back(Atom(m.data.l[i]));
      } else if (m.message_type == position) {
        const bool accept = answer != Answer::Refuse;
        send(d, source, status, long(window), accept ? 1 : 0, 0, 0, accept ? long(action) : 0);
        answered = true;
      } else if (m.message_type == leave) {
        left = true;
        return;
      } else if (m.message_type == drop) {
        dropped = true;
        XConvertSelection(d, selection, uri_list, property, window, Time(m.data.l[2]));
        XFlush(d);
      }
    }
  }
};

// LeakSanitizer names a leak's library only while it is mapped, and the suppressions go by that
// name: the graphics drivers glfwTerminate unloads are kept mapped, so what they still hold at
// exit is told apart from our own leaks.
void keep_libraries_mapped() {
  std::vector<std::string> names;
  dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
    if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
    return 0;
  }, &names);
  for (const std::string& name : names) ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

struct XdndDrag : ::testing::Test {
  TempDir dir;
  PrivateDisplay display{dir.str() + "/xvfb.log"};
  GLFWwindow* window = nullptr;
  Display* pointer = nullptr;  // the XTest connection

  void SetUp() override {
    if (!display.ready) GTEST_SKIP() << "needs Xvfb for a display of its own";
    XInitThreads();
    ASSERT_TRUE(glfwInit());
    pointer = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(pointer, &event, &error, &major, &minor));
    glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
    window = glfwCreateWindow(200, 150, "drag source", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const int screen = DefaultScreen(pointer);
    glfwSetWindowPos(window, DisplayWidth(pointer, screen) - 440, DisplayHeight(pointer, screen) - 170);
    glfwPollEvents();
  }
  void TearDown() override {
    if (window) glfwDestroyWindow(window);
    if (pointer) XCloseDisplay(pointer);
    keep_libraries_mapped();
    glfwTerminate();
  }

  // Presses over the source window once the drag holds the pointer, moves onto the target, waits
  // for its answer, releases.
  std::thread drive(DropTarget& target) {
    int sx = 0, sy = 0;
    glfwGetWindowPos(window, &sx, &sy);
    return std::thread([this, &target, sx, sy] {
      const Atom selection = atom(pointer, "XdndSelection");
      const bool started = wait_until([&] { return XGetSelectionOwner(pointer, selection) != 0; });
      XTestFakeMotionEvent(pointer, -1, sx + 50, sy + 50, 0);
      XTestFakeButtonEvent(pointer, 1, True, 0);
      XFlush(pointer);
      for (int step = 1; started && step <= 5; ++step) {
        XTestFakeMotionEvent(pointer, -1, sx + 50 + (target.x + 60 - sx - 50) * step / 5, target.y + 40, 0);
        XFlush(pointer);
        std::this_thread::sleep_for(10ms);  // separate motions, as a hand makes them
      }
      wait_until([&] { return target.answered.load(); });
      XTestFakeButtonEvent(pointer, 1, False, 0);
      XFlush(pointer);
    });
  }

  Result<FileDragOutcome> drag(DropTarget& target, const std::vector<std::string>& paths) {
    std::thread driver = drive(target);
    Result<FileDragOutcome> outcome = xdnd_drag_files(window, paths);
    driver.join();
    return outcome;
  }
};

}  // namespace

TEST_F(XdndDrag, AcceptingTargetsReadTheExactUriListAndSayWhatTheyDid) {
  const std::string a = dir.write("a file.txt", "a").string();
  const std::string b = dir.write("caf\xc3\xa9 #1.txt", "b").string();
  const std::string expected = "file://" + dir.str() + "/a%20file.txt\r\nfile://" + dir.str() + "/caf%C3%A9%20%231.txt\r\n";
  ASSERT_EQ(dir.str().find_first_of(" %#"), std::string::npos);
  for (const Answer answer : {Answer::Copy, Answer::Move}) {
    DropTarget target(answer);
    const auto outcome = drag(target, {a, b});
    target.thread.join();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(target.version, 5);
    EXPECT_EQ(target.offered, (std::vector<Atom>{atom(target.d, "text/uri-list"), atom(target.d, "text/plain")}));
    EXPECT_TRUE(target.dropped);
    EXPECT_EQ(target.data, expected);
    EXPECT_EQ(outcome->performed, answer == Answer::Move ? DropAction::Move : DropAction::Copy);
    EXPECT_EQ(outcome->cursor_x, target.x + 60);
    EXPECT_EQ(outcome->cursor_y, target.y + 40);
    EXPECT_TRUE(outcome->client_origin);
  }
}

TEST_F(XdndDrag, ARefusingTargetGetsALeaveAndNothingChanges) {
  const std::string a = dir.write("a.txt", "a").string();
  DropTarget target(Answer::Refuse);
  const auto outcome = drag(target, {a});
  target.thread.join();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(target.left);
  EXPECT_FALSE(target.dropped);
  EXPECT_FALSE(outcome->performed);
  EXPECT_TRUE(std::filesystem::exists(a));
}

// The button went down before the drag (as a pane's press does), Escape cancels over the
// target and the button comes up there: the window must see that release, or GLFW (and ImGui
// after it) keep the button held and the next click is lost.
TEST_F(XdndDrag, EscapeCancelsAndTheReleaseAfterItStillReachesTheWindow) {
  const std::string a = dir.write("a.txt", "a").string();
  DropTarget target(Answer::Copy);
  int sx = 0, sy = 0;
  glfwGetWindowPos(window, &sx, &sy);
  XTestFakeMotionEvent(pointer, -1, sx + 50, sy + 50, 0);
  XTestFakeButtonEvent(pointer, 1, True, 0);
  XFlush(pointer);
  ASSERT_TRUE(wait_until([&] {
    glfwPollEvents();
    return glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
  }));
  std::thread driver([&] {
    const Atom selection = atom(pointer, "XdndSelection");
    if (!wait_until([&] { return XGetSelectionOwner(pointer, selection) != 0; })) return;
    XTestFakeMotionEvent(pointer, -1, target.x + 60, target.y + 40, 0);
    XFlush(pointer);
    wait_until([&] { return target.answered.load(); });
    const KeyCode escape = XKeysymToKeycode(pointer, XK_Escape);
    XTestFakeKeyEvent(pointer, escape, True, 0);
    XTestFakeKeyEvent(pointer, escape, False, 0);
    XFlush(pointer);
    wait_until([&] { return target.left.load(); });  // the drag has ended; the hand lets go later
    XTestFakeButtonEvent(pointer, 1, False, 0);
    XSync(pointer, False);
  });
  const auto outcome = xdnd_drag_files(window, {a});
  driver.join();
  target.thread.join();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(target.left);
  EXPECT_FALSE(target.dropped);
  EXPECT_FALSE(outcome->performed);
  EXPECT_TRUE(outcome->cancelled);
  EXPECT_EQ(outcome->cursor_x, target.x + 60);
  // The server has handled the release (the driver synced): whatever came to the window is queued.
  XSync(glfwGetX11Display(), False);
  glfwPollEvents();
  EXPECT_EQ(glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT), GLFW_RELEASE);
}

TEST_F(XdndDrag, AWindowThatIsNotX11IsRefused) {
  const auto outcome = xdnd_drag_files(nullptr, {"/x"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "unsupported window handle");
}

}  // namespace bl
