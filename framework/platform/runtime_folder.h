#pragma once
// The folder of the single-instance lock and the hand-off socket. Whoever can write into it (or
// replace it) could take the lock or the socket name first and keep the game from starting, so
// it is $XDG_RUNTIME_DIR only when that is an absolute path naming a real folder (no link) of
// this user with mode 0700; else the private fallback /tmp/vell-<uid>, made 0700 and used only
// when it passes the same test (another user may have made it first).
#include <string>

namespace vell::platform {

// Empty when neither folder can be had.
std::string privateRuntimeFolder();
// The fallback alone (made when missing); empty when it cannot be had. Paths that must stay
// short (socket addresses) use it when the runtime folder's are too long.
std::string privateFallbackFolder();
// The path names a real folder (no link) of this user with mode 0700.
bool isPrivateFolder(const std::string& path);

}  // namespace vell::platform
