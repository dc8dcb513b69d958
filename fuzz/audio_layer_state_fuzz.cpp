// The audio layer's saved block of any content: the load must give a layer, no layer, or raise
// IOFormatException, never crash; it must neither start nor stop the layer's sound (sound 1,
// standing stopped, and sound 2, playing past its start); a layer that loads saves a block that
// loads to the same block again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/media/audio_layer.h"
#include "engine/media/audio_manager.h"
#include "framework/io/stream_memory.h"
#include "fuzz/audio_state_scenario.h"
#include "tests/support/recording_player.h"

namespace {

std::shared_ptr<kiv::ManagedLayer> load(kiv::AudioLayerType& type, std::span<const std::uint8_t> bytes) {
  vell::io::MemoryInputStream in(bytes);
  return type.load(in);
}

vell::io::ByteArrayOutputStream saved(kiv::ManagedLayer& layer) {
  vell::io::ByteArrayOutputStream out;
  layer.save(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static audiofuzz::Scenario& scenario = audiofuzz::scenario();
  auto player = std::make_shared<kiv::testing::RecordingPlayer>();
  kiv::AudioManager manager(scenario.reader);
  manager.setPlayer(player);
  manager.createSound(1, 0, 1, 10000, 0, 0);
  manager.createSound(2, 0, 1, 10000, 0, 0)->play(true, false);
  const std::int32_t voice2 = manager.findSound(2)->voice();
  player->voices.at(static_cast<std::size_t>(voice2)).position = 500;
  kiv::AudioLayerType type(&manager);
  std::shared_ptr<kiv::ManagedLayer> layer;
  try {
    layer = load(type, std::span<const std::uint8_t>(data, size));
  } catch (const vell::io::IOFormatException&) {
  }
  const auto& v2 = player->voices.at(static_cast<std::size_t>(voice2));
  if (manager.findSound(1)->isPlaying() || !v2.playing || v2.position != 500) __builtin_trap();
  if (!layer) return 0;
  const auto once = saved(*layer);
  const auto again = load(type, std::span<const std::uint8_t>(once.buffer(), once.length()));
  if (!again) __builtin_trap();
  const auto twice = saved(*again);
  if (twice.length() != once.length() || !std::equal(once.buffer(), once.buffer() + once.length(), twice.buffer()))
    __builtin_trap();
  return 0;
}
