// The game-context blocks of the scene and the user commands, of any content: the scenario's
// disabled commands, a command group ("UCE "), the screen area and the graph area ("Grph").
// Each read succeeds or fails cleanly and leaves objects that save again; a disabled list never
// grows past what its reader takes.
#include <cstddef>
#include <cstdint>

#include "fuzz/play_state_scene.h"
#include "tests/support/context_blocks.h"

namespace {

struct ContainerHolder final : kiv::ContextHolder {
  explicit ContainerHolder(kiv::UserCmdCmdExecutor::DisabledUserCmdContainer& c) : container(c) {}
  bool clear() override { return container.clear(); }
  void write(vell::io::OutputStream& out) override { container.write(out); }
  bool read(vell::io::InputStream& in) override { return container.read(in); }
  kiv::UserCmdCmdExecutor::DisabledUserCmdContainer& container;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vell::testsupport::ByteVector;
  using vell::testsupport::restoreHolders;
  using vell::testsupport::saveHolders;
  playstatefuzz::Scene& s = playstatefuzz::sharedScene();
  if (size == 0) return 0;
  ContainerHolder disabled(*s.disabled);
  kiv::ContextHolder* holders[] = {&disabled, &s.group, s.screenArea.get(), s.graphArea.get()};
  kiv::ContextHolder* holder = holders[data[0] % 4];
  const ByteVector bytes(data + 1, data + size);
  if (restoreHolders({holder}, bytes)) {
    if (s.disabled->entries().size() > kiv::UserCmdCmdExecutor::DisabledUserCmdContainer::kMaxEntries)
      __builtin_trap();
    ByteVector again;
    saveHolders({holder}, again);
  }
  return 0;
}
