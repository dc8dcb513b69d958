// Cursors of the headless backend: every cursor asked for exists (the help cursor too), as a
// number; what is shown is what the common code records.
#include <atomic>

#include "framework/platform/headless/headless_backend.h"

namespace vell::platform::headless {
namespace {
std::atomic<std::uintptr_t> nextCursor{1};
}

std::uintptr_t HeadlessBackend::makeSystemCursor(SystemCursor) { return nextCursor++; }
std::uintptr_t HeadlessBackend::makeImageCursor(const CursorImage&) { return nextCursor++; }
void HeadlessBackend::selectCursor(std::uintptr_t) {}

}  // namespace vell::platform::headless
