#pragma once
// Movies for test fixtures, made in the test by FFmpeg's encoders and muxers (only tests and
// benchmarks link this). Frame i is one solid colour, `movieFrameColour(i)`, so a test can tell
// which frame it sees; the sound is a steady tone.
#include <array>
#include <cstdint>
#include <string>

namespace vell::testsupport {

struct MoviePlan {
  // A libavformat muxer: "mpeg" (an MPEG-1 system stream), "mpeg1video" (video alone), "avi",
  // "mov", "mp2" (sound alone).
  std::string container = "mpeg";
  // libavcodec encoders; empty: no such stream. "rawvideo" writes BGR24 pictures unchanged.
  std::string videoCodec = "mpeg1video";
  std::string audioCodec = "mp2";
  int width = 64;
  int height = 48;
  // Frames a second (MPEG-1 takes 24, 25, 30, 50, 60).
  int fps = 25;
  int frames = 25;
  // A key frame every `gop` frames.
  int gop = 5;
  int audioRate = 44100;
  int audioChannels = 2;
  int toneHz = 440;
  // Seconds of sound; negative: as long as the pictures.
  double audioSeconds = -1;
  // The "mpeg" muxer's pack size: small packs give the tests' byte seeks a fine grain; 0 the
  // muxer's own (2048), which interleaves the sound with large pictures as encoders do.
  int packetSize = 128;
};

// Writes the movie to `path`; false when an encoder or the muxer is missing or fails.
bool writeMovieFile(const std::string& path, const MoviePlan& plan);

// The colour of frame i, as blue, green, red bytes.
std::array<std::uint8_t, 3> movieFrameColour(int index);
// The frame whose colour is nearest to the pixel (within a tolerance that lossy coding keeps);
// -1 when none is near.
int movieFrameIndexOf(const std::uint8_t* bgr);

}  // namespace vell::testsupport
