// Counts the frames an X client presents into its window, as the X server sees them: for
// bench/game_threads.py. `bench_x_frames <window title>` waits (up to 30 s) for a top-level
// window of that title, prints "ready", and then answers each line read from standard input
// with the number of frames drawn into the window so far.
//
// The server reports every rectangle drawn (DAMAGE, raw rectangles) with its time in
// milliseconds; the rectangles of one present reach the server together, so each new time of a
// report starts a frame. (Two presents within one millisecond count as one, a present across a
// millisecond's edge as two: neither happens at the rates measured here.)
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace {

// A child of the root (or of a window manager's frame one level below) with the title.
Window findWindow(Display* d, Window parent, const std::string& title, int depth) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
    if (!found && depth > 0) found = findWindow(d, children[i], title, depth - 1);
  }
  if (children) XFree(children);
  return found;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <window title>\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  XSetErrorHandler(ignoreErrors);
  int damageEvent = 0, damageError = 0;
  if (!XDamageQueryExtension(d, &damageEvent, &damageError)) {
    std::fprintf(stderr, "the X server has no DAMAGE extension\n");
    return 1;
  }
  Window w = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(w = findWindow(d, DefaultRootWindow(d), argv[1], 1))) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "no window \"%s\"\n", argv[1]);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XDamageCreate(d, w, XDamageReportRawRectangles);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);
  long frames = 0;
  Time last = 0;
  const auto take = [&] {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != damageEvent + XDamageNotify) continue;
      const auto& n = reinterpret_cast<const XDamageNotifyEvent&>(e);
      if (n.timestamp != last) ++frames;
      last = n.timestamp;
    }
  };
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    take();
    if (poll(fds, 2, -1) < 0) return 1;
    if (!fds[1].revents) continue;
    char buf[256];
    const ssize_t got = read(0, buf, sizeof buf);
    if (got <= 0) return 0;
    for (ssize_t i = 0; i < got; ++i) {
      if (buf[i] != '\n') continue;
      XSync(d, False);  // what the server did before the question counts
      take();
      std::printf("%ld\n", frames);
      std::fflush(stdout);
    }
  }
}
