// Any bytes as a movie file, under a name ending in ".mpg" (the MPEG-1 chain), ".avi" or
// ".mov" (libavformat's probe), chosen by the first byte: the open fails, or the movie plays
// for up to two seconds of virtual time, is sought, paused and played again, and closes; never
// a crash, and a picture on show is at most 8192 pixels a side (the most the player takes).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/media/movie_graph.h"
#include "fuzz/movie_fuzz_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  moviefuzz::Loop& l = moviefuzz::loop();
  if (size < 1) return 0;
  static const char* const kNames[] = {"movie.mpg", "movie.avi", "movie.mov"};
  const std::u16string path = l.write(kNames[data[0] % 3], data + 1, size - 1);
  vell::movie::MemoryVideoGraph graph(&l.loop, nullptr);
  if (!graph.openFile(path)) return 0;
  graph.setLoopEnabled(true);
  graph.setLoopCount(2);
  graph.run();
  l.runUntil([&] { return graph.getState() == 0; }, 1000);
  if (const auto frame = graph.getCurrentFrame()) {
    if (frame->width <= 0 || frame->height <= 0 || frame->width > 8192 || frame->height > 8192) __builtin_trap();
  }
  graph.setCurrentPosition(graph.getStopPosition() / 2);
  graph.pause();
  l.runUntil([] { return false; }, 50);
  graph.run();
  l.runUntil([&] { return graph.getState() == 0; }, 1000);
  graph.close();
  return 0;
}
