// A process that writes the settings store and is killed by the test that started it, at a
// point the test chooses: `settings_store_child <stage>` writes "Value" = 2 into
// SOFTWARE\Maker\Game and stops at that stage of the write (created, written, synced, renamed),
// saying "ready" and waiting to be killed; `settings_store_child loop` writes 1, 2, 3 ... for
// ever and says "ready" after the first write; `settings_store_child values <prefix> <count>
// <gate>` says "ready", waits until the file <gate> exists, then writes <prefix>0 = 0,
// <prefix>1 = 1 ... (<count> values, each its own write) and ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "framework/io/settings.h"
#include "framework/io/stream_file.h"
#include "framework/platform/platform.h"

namespace {

using vell::io::detail::AtomicWriteStage;

AtomicWriteStage stopAt;

[[noreturn]] void readyAndWait() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

class Writer : public vell::util::AppSettings {
 public:
  Writer() : AppSettings(u"Maker", u"Game") { impl().createKey(vell::util::HKEY_CURRENT_USER, u""); }
};

}  // namespace

int main(int argc, char** argv) {
  vell::platform::selectHeadless();
  vell::platform::initialize();
  if (argc < 2) return 2;
  const char* stage = argv[1];
  Writer w;
  if (!w.isOpen()) return 3;
  if (std::strcmp(stage, "values") == 0 && argc == 5) {
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    while (!std::filesystem::exists(argv[4])) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < count; ++i) w.writeInt(prefix + std::to_string(i), i);
    return w.hasError() ? 5 : 0;
  }
  if (argc != 2) return 2;
  if (std::strcmp(stage, "loop") == 0) {
    for (int i = 1;; ++i) {
      w.writeInt("Value", i);
      if (i == 1) {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
      }
    }
  }
  const struct {
    const char* name;
    AtomicWriteStage stage;
  } stages[] = {{"created", AtomicWriteStage::Created},
                {"written", AtomicWriteStage::Written},
                {"synced", AtomicWriteStage::Synced},
                {"renamed", AtomicWriteStage::Renamed}};
  bool known = false;
  for (const auto& s : stages) {
    if (std::strcmp(stage, s.name) == 0) {
      stopAt = s.stage;
      known = true;
    }
  }
  if (!known) return 2;
  vell::io::detail::setAtomicWriteHook([](AtomicWriteStage s) {
    if (s == stopAt) readyAndWait();
  });
  w.writeInt("Value", 2);
  return 4;  // the hook never came
}
