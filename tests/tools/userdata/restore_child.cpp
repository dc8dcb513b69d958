// A process that the restore's kill test starts and kills: it works on the save folder of the
// game "Maker" "Game" (kind 2, in the XDG folders of its environment) and stops right after the
// n-th change it makes to the folders (a folder made or removed, a file moved or deleted, each
// stage of a file's atomic write), says "ready" and waits to be killed; it says "done" and ends
// when the work ended before that change.
//   restore_child restore <zip file> <n>   restores the zip file (the save-data tool's task)
//   restore_child recover <n>              puts back an interrupted restore (the tools' and the
//                                          game's start)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "framework/io/save_folder_restore.h"
#include "framework/io/stream_file.h"
#include "framework/platform/platform.h"
#include "framework/platform/utf.h"
#include "tools/userdata/save_tasks.h"

namespace {

long stopAfter = 0;
std::atomic<long> changes{0};

void changed() {
  if (++changes != stopAfter) return;
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  vell::platform::selectHeadless();
  vell::platform::initialize();
  if (argc < 3) return 2;
  const bool restore = std::strcmp(argv[1], "restore") == 0;
  if ((restore && argc != 4) || (!restore && (argc != 3 || std::strcmp(argv[1], "recover") != 0))) return 2;
  stopAfter = std::atol(argv[argc - 1]);
  vell::io::detail::setRestoreStepHook(&changed);
  vell::io::detail::setAtomicWriteHook([](vell::io::detail::AtomicWriteStage) { changed(); });
  userdata::AppInfo game;
  game.manufacturer = u"Maker";
  game.application = u"Game";
  if (restore) {
    userdata::UnpackSaveDataTask task(vell::platform::utf8ToUtf16(argv[2]), game);
    task.run();
    std::printf("done %d\n", task.getErrorCount());
  } else {
    const std::size_t left = vell::io::recoverInterruptedRestores(userdata::getSaveFolder(game).folder, u".sdt");
    std::printf("done %zu\n", left);
  }
  return 0;
}
