// Includes Xlib: its macros (None, Status, Bool) must meet no project header, so every project
// include comes first.
#include "shell/xdnd.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/file_uri.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

namespace bl {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr long XDND_VERSION = 5;
constexpr long OLDEST_TARGET_VERSION = 3;
// A target that stops answering must not hold the UI thread for ever.
constexpr auto STATUS_WAIT = 2s;
constexpr auto FINISH_WAIT = 10s;

struct Atoms {
  Atom aware, selection, enter, position, status, leave, drop, finished, type_list;
  Atom action_copy, action_move, uri_list, text_plain, targets;
};

Atoms intern_atoms(Display* d) {
  const char* names[] = {"XdndAware",      "XdndSelection",  "XdndEnter",    "XdndPosition", "XdndStatus",
                         "XdndLeave",      "XdndDrop",       "XdndFinished", "XdndTypeList", "XdndActionCopy",
                         "XdndActionMove", "text/uri-list",  "text/plain",   "TARGETS"};
  std::array<Atom, 14> a{};
  XInternAtoms(d, const_cast<char**>(names), 14, False, a.data());
  return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13]};
}

// A window that vanishes mid-drag gives BadWindow: ignored for the drag's length instead of
// Xlib's default handler ending the program.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct ErrorHandlerScope {
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  ~ErrorHandlerScope() { XSetErrorHandler(previous); }
};

std::optional<long> aware_version(Display* d, Window w, const Atoms& atoms) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
      Success)
    return std::nullopt;
  std::optional<long> version;
  if (data && type == XA_ATOM && format == 32 && count == 1) version = static_cast<long>(*reinterpret_cast<Atom*>(data));
  if (data) XFree(data);
  return version;
}

struct Target {
  Window window = 0;
  long version = 0;
};

// The XDND-aware window under the root point, going down through frames; our own window is
// no target (the pane judges drops on itself by the final position).
std::optional<Target> target_at(Display* d, Window root, Window self, int x, int y, const Atoms& atoms) {
  Window current = root;
  for (int depth = 0; depth < 32; ++depth) {
    Window child = 0;
    int lx = 0, ly = 0;
    if (!XTranslateCoordinates(d, root, current, x, y, &lx, &ly, &child) || child == 0) return std::nullopt;
    if (child == self) return std::nullopt;
    if (const auto version = aware_version(d, child, atoms); version && *version >= OLDEST_TARGET_VERSION)
      return Target{child, std::min(*version, XDND_VERSION)};
    current = child;
  }
  return std::nullopt;
}

void send_message(Display* d, Window to, Atom type, std::array<long, 5> data) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = d;
  ev.xclient.window = to;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  std::copy(data.begin(), data.end(), ev.xclient.data.l);
  XSendEvent(d, to, False, NoEventMask, &ev);
  XFlush(d);
}

class DragSource {
 public:
  DragSource(Display* d, Window self, const std::vector<std::string>& paths)
      : d_(d), self_(self), root_(DefaultRootWindow(d)), atoms_(intern_atoms(d)), data_(uri_list(paths)) {}

  Result<FileDragOutcome> run() {
    const ErrorHandlerScope errors;
    Cursor cursor = XCreateFontCursor(d_, XC_hand2);
    const int grabbed = XGrabPointer(d_, self_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                     GrabModeAsync, GrabModeAsync, 0, cursor, CurrentTime);
    if (grabbed != GrabSuccess) {
      XFreeCursor(d_, cursor);
      return fail("failed to start drag");
    }
    // Escape only works when the keyboard can be had; the drag goes on without it.
    XGrabKeyboard(d_, self_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    const Atom types[] = {atoms_.uri_list, atoms_.text_plain};
    XChangeProperty(d_, self_, atoms_.type_list, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types), 2);
    XSetSelectionOwner(d_, atoms_.selection, self_, CurrentTime);
    XFlush(d_);

    const auto ended = loop();

    XSetSelectionOwner(d_, atoms_.selection, 0, CurrentTime);
    XUngrabKeyboard(d_, CurrentTime);
    XUngrabPointer(d_, CurrentTime);
    XFreeCursor(d_, cursor);
    // XPutBackEvent puts an event first: the kept ones go back newest first to keep their order.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) XPutBackEvent(d_, &*it);
    XFlush(d_);
    if (!ended) return std::unexpected(ended.error());

    FileDragOutcome outcome;
    outcome.performed = performed_;
    outcome.cancelled = cancelled_;
    outcome.cursor_x = end_x_;
    outcome.cursor_y = end_y_;
    int ox = 0, oy = 0;
    Window child = 0;
    if (XTranslateCoordinates(d_, self_, root_, 0, 0, &ox, &oy, &child)) outcome.client_origin = std::pair(ox, oy);
    return outcome;
  }

 private:
  // Cancelled: Escape ended the drag while button 1 is still down; the grab stays until it is
  // released, so the release comes to this window and GLFW does not keep the button held.
  enum class Phase { Dragging, Cancelled, Released, Dropped, Done };

  Result<void> loop() {
    while (phase_ != Phase::Done) {
      if (phase_ == Phase::Released && !awaiting_status_) finish_release();
      if (phase_ == Phase::Done) break;
      const auto now = Clock::now();
      if (deadline_ && now >= *deadline_) {
        // The target stopped answering: before the drop it gets a leave, after it nothing.
        if (phase_ == Phase::Released) leave();
        break;
      }
      if (XPending(d_) == 0) {
        const int wait_ms =
            deadline_ ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - now).count()) + 1
                      : -1;
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        poll(&p, 1, wait_ms);
        continue;
      }
      XEvent ev;
      XNextEvent(d_, &ev);
      if (const auto handled = handle(ev); !handled) return handled;
    }
    return {};
  }

  Result<void> handle(XEvent& ev) {
    switch (ev.type) {
      case MotionNotify:
        if (phase_ == Phase::Dragging) moved(ev.xmotion.x_root, ev.xmotion.y_root, ev.xmotion.time);
        return {};
      case ButtonRelease:
        // GLFW must see the release too, or ImGui keeps the button held after the drag.
        kept_.push_back(ev);
        if (ev.xbutton.button == Button1 && phase_ == Phase::Dragging) {
          moved(ev.xbutton.x_root, ev.xbutton.y_root, ev.xbutton.time);
          phase_ = Phase::Released;
          deadline_ = Clock::now() + STATUS_WAIT;
        } else if (ev.xbutton.button == Button1 && phase_ == Phase::Cancelled) {
          phase_ = Phase::Done;
        }
        return {};
      case KeyPress:
        if (XLookupKeysym(&ev.xkey, 0) == XK_Escape && phase_ == Phase::Dragging) {
          const auto buttons = pointer_now();
          if (!buttons) return fail("failed to get cursor position");
          leave();
          cancelled_ = true;
          phase_ = (*buttons & Button1Mask) ? Phase::Cancelled : Phase::Done;
        }
        return {};
      case KeyRelease:
      case ButtonPress:
        return {};
      case ClientMessage:
        if (ev.xclient.message_type == atoms_.status) {
          status(ev.xclient);
          return {};
        }
        if (ev.xclient.message_type == atoms_.finished) {
          finished(ev.xclient);
          return {};
        }
        break;
      case SelectionRequest:
        if (ev.xselectionrequest.selection == atoms_.selection) {
          serve(ev.xselectionrequest);
          return {};
        }
        break;
      default:
        break;
    }
    kept_.push_back(ev);
    return {};
  }

  // Where the pointer is now, into the end position; the buttons and modifiers held.
  std::optional<unsigned int> pointer_now() {
    Window r = 0, c = 0;
    int wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d_, root_, &r, &c, &end_x_, &end_y_, &wx, &wy, &mask)) return std::nullopt;
    return mask;
  }

  void moved(int x, int y, Time time) {
    end_x_ = x;
    end_y_ = y;
    time_ = time;
    const auto found = target_at(d_, root_, self_, x, y, atoms_);
    if (!found || found->window != target_.window) {
      leave();
      if (found) enter(*found);
    }
    if (target_.window == 0) return;
    if (awaiting_status_) {
      position_owed_ = true;
      return;
    }
    send_position();
  }

  void enter(const Target& target) {
    target_ = target;
    accepted_ = false;
    send_message(d_, target_.window, atoms_.enter,
                 {long(self_), target_.version << 24, long(atoms_.uri_list), long(atoms_.text_plain), 0});
  }

  void leave() {
    if (target_.window != 0) send_message(d_, target_.window, atoms_.leave, {long(self_), 0, 0, 0, 0});
    target_ = {};
    accepted_ = false;
    awaiting_status_ = false;
    position_owed_ = false;
  }

  void send_position() {
    send_message(d_, target_.window, atoms_.position,
                 {long(self_), 0, (long(end_x_) << 16) | (end_y_ & 0xFFFF), long(time_), long(atoms_.action_copy)});
    awaiting_status_ = true;
    position_owed_ = false;
  }

  void status(const XClientMessageEvent& m) {
    if (target_.window == 0 || Window(m.data.l[0]) != target_.window) return;
    awaiting_status_ = false;
    accepted_ = (m.data.l[1] & 1) != 0;
    status_action_ = Atom(m.data.l[4]);
    if (position_owed_ && phase_ == Phase::Dragging) send_position();
  }

  // The button is up and the target has answered the last position: drop or leave.
  void finish_release() {
    if (target_.window == 0 || !accepted_) {
      leave();
      phase_ = Phase::Done;
      return;
    }
    send_message(d_, target_.window, atoms_.drop, {long(self_), 0, long(time_), 0, 0});
    phase_ = Phase::Dropped;
    deadline_ = Clock::now() + FINISH_WAIT;
  }

  void finished(const XClientMessageEvent& m) {
    if (phase_ != Phase::Dropped || Window(m.data.l[0]) != target_.window) return;
    // Before version 5 the message carries no verdict: the last status stands.
    const bool took = target_.version < 5 || (m.data.l[1] & 1) != 0;
    const Atom action = target_.version < 5 ? status_action_ : Atom(m.data.l[2]);
    if (took) performed_ = action == atoms_.action_move ? DropAction::Move : DropAction::Copy;
    phase_ = Phase::Done;
  }

  void serve(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d_;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = 0;
    const Atom property = r.property != 0 ? r.property : r.target;  // obsolete requestors name none
    if (r.target == atoms_.targets) {
      const Atom offered[] = {atoms_.targets, atoms_.uri_list, atoms_.text_plain};
      XChangeProperty(d_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
      reply.property = property;
    } else if ((r.target == atoms_.uri_list || r.target == atoms_.text_plain) && fits_one_request()) {
      XChangeProperty(d_, r.requestor, property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data_.data()), static_cast<int>(data_.size()));
      reply.property = property;
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d_);
  }

  // Lists too long for one request would need the INCR protocol; they are refused instead.
  bool fits_one_request() const {
    long max_words = XExtendedMaxRequestSize(d_);
    if (max_words == 0) max_words = XMaxRequestSize(d_);
    return static_cast<long>(data_.size()) < (max_words - 64) * 4;
  }

  Display* d_;
  Window self_;
  Window root_;
  Atoms atoms_;
  std::string data_;
  std::vector<XEvent> kept_;
  Phase phase_ = Phase::Dragging;
  std::optional<Clock::time_point> deadline_;  // while waiting on the target after the release
  Target target_;
  bool accepted_ = false;
  bool awaiting_status_ = false;
  bool position_owed_ = false;
  Atom status_action_ = 0;
  std::optional<DropAction> performed_;
  bool cancelled_ = false;
  int end_x_ = 0, end_y_ = 0;
  Time time_ = CurrentTime;
};

}  // namespace

Result<FileDragOutcome> xdnd_drag_files(GLFWwindow* window, const std::vector<std::string>& paths) {
  Display* d = window ? glfwGetX11Display() : nullptr;
  const Window self = d ? glfwGetX11Window(window) : 0;
  if (!d || self == 0) return fail("unsupported window handle");
  return DragSource(d, self, paths).run();
}

}  // namespace bl
