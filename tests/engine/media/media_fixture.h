#pragma once
// What the sound tests share: a scratch folder for fixture files, a reader's whole output, and
// the log lines written while a test runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/media/wave_reader.h"
#include "framework/core/log.h"
#include "tests/support/temp_folder.h"

namespace vell::dsound::testing {

class LogRecorder : public core::Output {
 public:
  void write(const char16_t*, const char16_t* text) override { lines.emplace_back(text); }
  std::vector<std::u16string> lines;
};

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::testing::resetLogOutputs();
    core::setLogOutputLevel(u"MessageBox", 1);
    core::setLogOutputLevel(u"DebugString", 1);
    log = std::make_shared<LogRecorder>();
    core::addLogOutput(u"Recorder", log, 4);
  }
  void TearDown() override { core::testing::resetLogOutputs(); }

  // Writes the bytes as a file of the scratch folder and answers its path.
  std::u16string put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    folder.writeFile(name, std::string(bytes.begin(), bytes.end()));
    return folder.wide(name);
  }

  io::testing::TempFolder folder;
  std::shared_ptr<LogRecorder> log;
};

// Everything the reader still delivers, read in pieces of `piece` bytes.
inline std::vector<std::uint8_t> readAll(WaveReader& reader, std::uint32_t piece = 66152) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buffer(piece);
  for (;;) {
    std::uint32_t got = 0;
    if (!reader.read(buffer.data(), piece, &got) || got == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    if (got < piece) break;
  }
  return out;
}

inline std::vector<std::int16_t> asSamples(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return out;
}

}  // namespace vell::dsound::testing
