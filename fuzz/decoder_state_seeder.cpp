// Writes the seed corpus of the decoder-state fuzz target: the Decoder's block saved with no
// command running, during text, during a timed wait and during a click wait, by the Decoder
// itself.
#include <fstream>
#include <string>

#include "framework/core/timer_task.h"
#include "framework/platform/platform.h"
#include "fuzz/decoder_state_scenario.h"
#include "tests/support/context_blocks.h"

namespace {

void writeSeed(const std::string& folder, int n, kiv::Decoder& d) {
  vell::testsupport::ByteVector b;
  if (!vell::testsupport::saveHolders({&d}, b)) return;
  std::ofstream f(folder + "/seed" + std::to_string(n), std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  vell::platform::selectHeadless();
  vell::platform::initialize();
  decoderfuzz::Interpreter in;
  kiv::Decoder& d = *in.decoder;
  int n = 0;
  writeSeed(argv[1], n++, d);
  d.start();
  // Step by hand until the decoder has stopped, saving at every step.
  for (int i = 0; i < 64 && d.state() != kiv::Decoder::kStopped; ++i) {
    if (d.state() == kiv::Decoder::kRunning) {
      d.cancel();
      d.step();
    } else {
      d.setContinuous(i % 2 == 0);
      writeSeed(argv[1], n++, d);
      d.skipFeed();
    }
  }
  return 0;
}
