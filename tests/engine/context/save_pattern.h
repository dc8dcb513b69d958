#pragma once
// The state the durability tests save: a generation number and a run of bytes whose length
// and content follow from it, so a file cut short or mixed from two saves does not read back.
#include <cstdint>

#include "engine/context/context_manager.h"
#include "framework/io/stream.h"

namespace kiv::testing {

class GenerationHolder : public ContextHolder {
 public:
  explicit GenerationHolder(std::uint32_t spread) : spread_(spread) {}
  bool clear() override {
    generation = 0;
    return true;
  }
  void write(vell::io::OutputStream& out) override {
    vell::io::writeUInt32(out, generation);
    const std::uint32_t n = size(generation);
    vell::io::writeUInt32(out, n);
    for (std::uint32_t i = 0; i < n; ++i) out.writeByte(static_cast<std::uint8_t>(generation * 31 + i));
  }
  bool read(vell::io::InputStream& in) override {
    const std::uint32_t g = vell::io::readUInt32(in);
    if (vell::io::readUInt32(in) != size(g)) return false;
    for (std::uint32_t i = 0; i < size(g); ++i)
      if (vell::io::readUInt8(in) != static_cast<std::uint8_t>(g * 31 + i)) return false;
    generation = g;
    return true;
  }
  std::uint32_t size(std::uint32_t g) const { return 1000 + (g * 7919u) % spread_; }

  std::uint32_t generation = 0;

 private:
  std::uint32_t spread_;
};

// A manager saving into the folder (ending in a separator) the game file "slot001.sdt" and the
// system file "persists.cfg", each holding one generation holder.
struct DurableSaves {
  DurableSaves(const std::u16string& folder, std::uint32_t spread) : game(spread), system(spread) {
    manager.setContextFolder(folder);
    manager.setGameHeaderText(u"KIV5 GAME CONTEXT FILE:Durable:");
    manager.setContextKey(0x33);
    manager.addGameHolder(&game);
    manager.addSystemHolder(&system);
    manager.setSystemFileName(u"persists.cfg");
    manager.addSystemContextSource(folder, u"KIV5 SYSTEM CONTEXT FILE:Durable:");
  }
  std::u16string gamePath() const { return manager.makeSlotPath(1); }

  GenerationHolder game;
  GenerationHolder system;
  ContextManager manager;
};

}  // namespace kiv::testing
