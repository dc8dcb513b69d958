// A process that saves while the durability tests kill it or limit its files.
//   context_save_child <folder> loop   loads what is there, then saves the game file and the
//                                      system file with generations 1, 2, 3 ... past it for
//                                      ever, saying "ready" after the first pair
//   context_save_child <folder> full   saves generation 1, then with files limited to 4 KiB
//                                      tries a larger generation 2 and says "refused" when
//                                      both saves failed, "saved" otherwise
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform/platform.h"
#include "framework/platform/utf.h"
#include "tests/engine/context/save_pattern.h"

int main(int argc, char** argv) {
  vell::platform::selectHeadless();
  vell::platform::initialize();
  if (argc != 3) return 2;
  const std::u16string folder = vell::platform::utf8ToUtf16(argv[1]) + u"/";
  kiv::testing::DurableSaves saves(folder, 60000);
  kiv::ContextManager& m = saves.manager;
  if (std::strcmp(argv[2], "loop") == 0) {
    m.load(saves.gamePath());
    m.loadSystemContext();
    std::uint32_t g = std::max(saves.game.generation, saves.system.generation);
    for (bool first = true;; first = false) {
      saves.game.generation = saves.system.generation = ++g;
      if (!m.saveCurrent(saves.gamePath()) || !m.saveSystemContext()) return 3;
      if (first) {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
      }
    }
  }
  if (std::strcmp(argv[2], "full") == 0) {
    saves.game.generation = saves.system.generation = 1;
    if (!m.saveCurrent(saves.gamePath()) || !m.saveSystemContext()) return 3;
    // A disk that takes no more than 4 KiB per file; the write fails instead of the signal.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
    saves.game.generation = saves.system.generation = 2;  // 1000 + 15838 bytes
    const bool game = m.saveCurrent(saves.gamePath());
    const bool system = m.saveSystemContext();
    std::fputs(!game && !system ? "refused\n" : "saved\n", stdout);
    return 0;
  }
  return 2;
}
