// Writes the seed corpus of the movie demuxer fuzz target: small movies made by FFmpeg's
// encoders, each behind the byte that picks its file name (0 ".mpg", 1 ".avi", 2 ".mov").
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/seed_files.h"
#include "tests/support/movie_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  SeedFiles seeds(argv[1], ".bin");
  const auto seed = [&](char name, const vell::testsupport::MoviePlan& plan) {
    const std::string path = std::string(argv[1]) + "/movie.tmp";
    if (!vell::testsupport::writeMovieFile(path, plan)) return false;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(1, name);
    bytes.append(std::istreambuf_iterator<char>(in), {});
    in.close();
    std::filesystem::remove(path);
    seeds(bytes);
    return true;
  };
  vell::testsupport::MoviePlan mpeg;
  mpeg.width = 32;
  mpeg.height = 16;
  mpeg.frames = 6;
  mpeg.gop = 3;
  mpeg.audioSeconds = 0.2;
  bool ok = seed(0, mpeg);
  vell::testsupport::MoviePlan silent = mpeg;
  silent.audioCodec.clear();
  ok = seed(0, silent) && ok;
  vell::testsupport::MoviePlan avi = silent;
  avi.container = "avi";
  avi.videoCodec = "rawvideo";
  ok = seed(1, avi) && ok;
  vell::testsupport::MoviePlan mov = mpeg;
  mov.container = "mov";
  ok = seed(2, mov) && ok;
  return ok ? 0 : 1;
}
