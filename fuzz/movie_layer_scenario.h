#pragma once
// The scenario of the movie layer fuzz target and its seeder: resource 0 a small MPEG-1 movie
// made at start by FFmpeg's encoders, 1 a movie file that does not exist, 2 a resource of
// another kind.
#include <span>

#include "engine/media/movie_layer.h"
#include "engine/script/sec_reader.h"
#include "framework/io/stream_memory.h"
#include "fuzz/movie_fuzz_loop.h"
#include "tests/support/movie_writer.h"
#include "tests/support/sec_writer.h"

namespace moviefuzz {

struct LayerScenario {
  LayerScenario() {
    vell::testsupport::MoviePlan plan;
    plan.width = 32;
    plan.height = 16;
    plan.frames = 10;
    plan.audioSeconds = 0.4;
    vell::testsupport::writeMovieFile((loop.folder / "movie.mpg").string(), plan);
    const auto file = vell::testsupport::basicScenario()
                          .resources({{"clip", "video", "file-mpg", {{"path", "movie.mpg"}}},
                                      {"missing", "video", "file-avi", {{"path", "missing.avi"}}},
                                      {"picture", "image", "file-mpg", {{"path", "movie.mpg"}}}})
                          .bytes();
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
    const std::string game = (loop.folder / "game.sec5").string();
    reader.open(in, std::u16string(game.begin(), game.end()));
  }
  kiv::MovieLayerContext context() {
    kiv::MovieLayerContext c;
    c.secReader = &reader;
    c.mainLoop = &loop.loop;
    return c;
  }
  Loop& loop = moviefuzz::loop();
  kiv::SecReader reader;
};

inline LayerScenario& layerScenario() {
  static LayerScenario* s = new LayerScenario();
  return *s;
}

}  // namespace moviefuzz
