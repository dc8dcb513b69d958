// The X11 side of our windows. Another client may destroy a window of ours (XDestroyWindow);
// SDL does not report it, and Xlib's default error handler ends the process on the first
// request that still names the window. So the server's DestroyNotify is taken from SDL's
// system events, and the errors that requests on a window of ours raise because it is gone
// (BadWindow, BadDrawable) are noted instead of being fatal: the window system then closes the
// window as the user would have. Every other error goes on to the handler before ours.
//
// The handler goes in before SDL's video starts: SDL chains its own to the one it finds and puts
// that one back as it closes its connections, when errors still pending on them are read.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "framework/platform/sdl/sdl_window.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace vell::platform::sdl {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

struct Watched {
  std::mutex lock;
  std::vector<std::uintptr_t> live;  // X windows of ours
  std::vector<std::uintptr_t> gone;  // destroyed by another client: errors about them are expected
  std::vector<std::uintptr_t> lost;  // not yet taken by x11TakeLostWindows
  XErrorHandler previous = nullptr;
  bool installed = false;
};

Watched& watched() {
  static Watched* w = new Watched;  // the handler may run during the process's last X calls
  return *w;
}

bool contains(const std::vector<std::uintptr_t>& list, std::uintptr_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Xlib calls it on the thread whose request failed; it must make no X call itself.
int onXError(Display* display, XErrorEvent* error) {
  Watched& w = watched();
  {
    std::lock_guard<std::mutex> l(w.lock);
    const std::uintptr_t id = error->resourceid;
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
        (contains(w.live, id) || contains(w.gone, id))) {
      if (contains(w.live, id) && !contains(w.lost, id)) w.lost.push_back(id);
      return 0;
    }
  }
  return w.previous ? w.previous(display, error) : 0;
}

}  // namespace

void x11InstallErrorHandler() {
  Watched& w = watched();
  std::lock_guard<std::mutex> l(w.lock);
  if (w.installed) return;
  w.installed = true;
  w.previous = XSetErrorHandler(onXError);
}

void x11WatchSystemEvents() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && SDL_strcasecmp(driver, "x11") == 0) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

std::uintptr_t x11WindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<std::uintptr_t>(info.info.x11.window);
}

void x11WatchWindow(std::uintptr_t xid) {
  if (!xid) return;
  Watched& w = watched();
  std::lock_guard<std::mutex> l(w.lock);
  if (!contains(w.live, xid)) w.live.push_back(xid);
}

void x11ForgetWindow(std::uintptr_t xid, bool destroyedElsewhere) {
  if (!xid) return;
  Watched& w = watched();
  std::lock_guard<std::mutex> l(w.lock);
  w.live.erase(std::remove(w.live.begin(), w.live.end(), xid), w.live.end());
  w.lost.erase(std::remove(w.lost.begin(), w.lost.end(), xid), w.lost.end());
  // Our own clean-up of such a window still names it, and its errors arrive later.
  if (destroyedElsewhere && !contains(w.gone, xid)) w.gone.push_back(xid);
}

std::uintptr_t x11DestroyedWindow(const SDL_Event& ev) {
  if (ev.type != SDL_SYSWMEVENT || !ev.syswm.msg || ev.syswm.msg->subsystem != SDL_SYSWM_X11) return 0;
  const XEvent& x = ev.syswm.msg->msg.x11.event;
  // A window's own structure notification, not one about a child of it.
  if (x.type != DestroyNotify || x.xdestroywindow.event != x.xdestroywindow.window) return 0;
  return static_cast<std::uintptr_t>(x.xdestroywindow.window);
}

std::vector<std::uintptr_t> x11TakeLostWindows() {
  Watched& w = watched();
  std::lock_guard<std::mutex> l(w.lock);
  std::vector<std::uintptr_t> out;
  out.swap(w.lost);
  return out;
}

#else

void x11InstallErrorHandler() {}
void x11WatchSystemEvents() {}
std::uintptr_t x11WindowOf(SDL_Window*) { return 0; }
void x11WatchWindow(std::uintptr_t) {}
void x11ForgetWindow(std::uintptr_t, bool) {}
std::uintptr_t x11DestroyedWindow(const SDL_Event&) { return 0; }
std::vector<std::uintptr_t> x11TakeLostWindows() { return {}; }

#endif

}  // namespace vell::platform::sdl
