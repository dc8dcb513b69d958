#pragma once
// Where the loop's owner reports an exception that escaped a message handler or a timer task.
#include <exception>
#include <functional>
#include <string>

namespace vell::core {

// Reports the exception (level 2 once logging is set up, standard error before) and returns,
// so the loop goes on.
void reportUnhandledException(std::exception_ptr error);
// Replaces the reporter; the logging code installs its own. Null restores the default.
void setUnhandledExceptionReporter(std::function<void(const std::string& what)> reporter);

// Runs the main loop until it ends, reporting and surviving every exception that escapes a pass.
class MainLoop;
void runMainLoopGuarded(MainLoop& loop);

}  // namespace vell::core
