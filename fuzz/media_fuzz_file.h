#pragma once
// The sound fuzz targets read files by path: each input is written to one scratch file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/media/direct_sound.h"
#include "engine/media/wave_reader.h"
#include "framework/core/log.h"

inline std::u16string writeFuzzFile(const char* name, const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path folder = [] {
    // The Ogg reader's warnings would flood standard error.
    vell::core::setLogOutputLevel(u"DebugString", 1);
    std::random_device rd;
    auto p = std::filesystem::temp_directory_path() / ("vell-media-fuzz-" + std::to_string(rd()));
    std::filesystem::create_directories(p);
    return p;
  }();
  const auto path = folder / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  const std::string s = path.string();
  return std::u16string(s.begin(), s.end());
}

// What a sound buffer does with an open reader: reads in segment-sized pieces (a bounded number
// of them), seeks into the clip and to its end, and reads again. As in the game, only a clip
// that a buffer takes is read (a buffer refuses a rate above 100 kHz before it reads a byte).
inline void exerciseReader(vell::dsound::WaveReader& r) {
  static std::uint8_t buffer[66152];
  if (r.getFormat().nSamplesPerSec > vell::dsound::DSBFREQUENCY_MAX) return;
  auto readSome = [&](int pieces) {
    for (int i = 0; i < pieces && !r.isEnd(); ++i) {
      std::uint32_t got = 0;
      if (!r.read(buffer, sizeof buffer, &got) || got == 0) break;
    }
  };
  (void)r.getFormat();
  (void)r.getLoopStart();
  (void)r.getLoopEnd();
  (void)r.getLoopCount();
  (void)r.isStreamed();
  readSome(4);
  const std::uint32_t length = r.getLength();
  for (std::uint32_t frame : {length / 2, length, 0u}) {
    if (r.seek(frame)) {
      (void)r.tell();
      readSome(2);
    }
  }
}
