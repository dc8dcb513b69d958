#pragma once
// The scenario of the sound state fuzz targets and their seeders: the headless platform and a
// scenario with four audio resources (the files need not exist: without a player every sound
// keeps its state).
#include <span>

#include "engine/script/sec_reader.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/platform.h"
#include "tests/support/sec_writer.h"

namespace audiofuzz {

struct Scenario {
  Scenario() {
    vell::platform::selectHeadless();
    vell::platform::initialize();
    const auto file = vell::testsupport::basicScenario()
                          .resources({{"bgm", "audio", "file-ogg", {{"path", "bgm.ogg"}}},
                                      {"click", "audio", "file-wav", {{"path", "click.wav"}}},
                                      {"voice", "audio", "file-war", {{"path", "v.war"}, {"arc-index", 2}}},
                                      {"", "audio", "file-wav", {}}})
                          .bytes();
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
    reader.open(in, u"/tmp/audio-fuzz/game.sec5");
  }
  kiv::SecReader reader;
};

inline Scenario& scenario() {
  static Scenario* s = new Scenario();
  return *s;
}

}  // namespace audiofuzz
