/*
 * The last stop for exceptions that leave the main loop: the guard catches one, hands it to the
 * reporter and starts the loop again, with standard error as the fallback.
 */
#include "framework/core/unhandled.h"

#include <cstdio>

#include "framework/core/main_loop.h"

namespace vell::core {
namespace {
std::function<void(const std::string&)>& reporterSlot() {
  // Built on first use, so static initialisers in other files can already install a reporter.
  static std::function<void(const std::string&)> r;
  return r;
}
}  // namespace

void setUnhandledExceptionReporter(std::function<void(const std::string& what)> reporter) {
  reporterSlot() = std::move(reporter);
}

void reportUnhandledException(std::exception_ptr error) {
  std::string what = "unknown exception";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  if (auto& r = reporterSlot()) {
    try {
      // A reporter that throws falls through to standard error.
      r(what);
      return;
    } catch (...) {
    }
  }
  std::fprintf(stderr, "Unhandled exception in the main loop: %s\n", what.c_str());
}

void runMainLoopGuarded(MainLoop& loop) {
  for (;;) {
    try {
      loop.run();
      return;
    } catch (...) {
      reportUnhandledException(std::current_exception());
      if (loop.isQuit()) return;
    }
  }
}

}  // namespace vell::core
