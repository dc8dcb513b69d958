// The SDL sound device for real: SDL's "disk" driver plays the device in real time into a file,
// so the mixed output of every kind of clip (PCM, compressed and Ogg Vorbis files, "war " entries,
// static and streamed) can be checked tone by tone.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "engine/media/sound_buffer.h"
#include "framework/platform/platform.h"
#include "tests/support/audio_encoder.h"
#include "tests/support/audio_signal.h"
#include "tests/support/war_writer.h"
#include "tests/support/wav_writer.h"

namespace vell::dsound {
namespace {

using namespace vell::testsupport;

class SdlAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::backendKind(), platform::BackendKind::Sdl);
    folder_ = std::filesystem::temp_directory_path() / ("vell-audio-e2e-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
    output_ = (folder_ / "out.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::u16string put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto p = folder_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
  }

  std::vector<std::int16_t> played() const {
    std::ifstream in(output_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }

  std::filesystem::path folder_;
  std::string output_;
};

TEST_F(SdlAudioTest, EveryKindOfClipPlaysThroughTheDevice) {
  // The files first: the device plays silence from the moment it opens.
  const struct {
    std::uint16_t tag;
    double hz;
  } clips[] = {{1, 440.0}, {0x0011, 550.0}, {0x0055, 660.0}};
  std::vector<std::u16string> clipPaths;
  for (const auto& c : clips) {
    const auto pcm = sineWave(44100, 2, 44100, c.hz, 6000.0);
    clipPaths.push_back(put("c" + std::to_string(c.tag) + ".wav",
                            c.tag == 1 ? pcmWav16(pcm, 2, 44100) : encodeWavFile(c.tag, pcm, 2, 44100)));
  }
  // Streams: an Ogg Vorbis file of 4 s, and a "war " entry of 1 s whose second half loops once.
  const auto oggPath = put("s.ogg", encodeOggVorbis(sineWave(4 * 44100, 2, 44100, 880.0, 6000.0), 2, 44100));
  WarArchive war;
  WarEntryPlan e;
  e.format = pcmFormatBlock(2, 44100, 16);
  e.samples = sampleBytes(sineWave(44100, 2, 44100, 1100.0, 6000.0));
  e.loopStart = 22050;
  e.loopEnd = 44100;
  e.loopCount = 1;
  e.flags = 1;
  war.entries = {e};
  const auto warPath = put("s.war", writeWar(war));

  std::vector<std::unique_ptr<SoundBuffer>> voices;
  {
    DirectSound device;
    ASSERT_TRUE(device.create(0)) << "the disk driver opens";
    ASSERT_TRUE(device.setPrimaryFormat());
    for (std::size_t i = 0; i < clipPaths.size(); ++i) {
      std::unique_ptr<WaveReader> reader;
      if (clips[i].tag == 1) {
        auto r = std::make_unique<PlainWavFileReader>();
        ASSERT_TRUE(r->open(clipPaths[i]));
        reader = std::move(r);
      } else {
        auto r = std::make_unique<AcmWavFileReader>();
        ASSERT_TRUE(r->open(clipPaths[i]));
        reader = std::move(r);
      }
      auto b = std::make_unique<StaticSoundBuffer>();
      ASSERT_TRUE(b->create(device, *reader));
      voices.push_back(std::move(b));
    }
    auto ogg = std::make_shared<OggFileReader>();
    ASSERT_TRUE(ogg->open(oggPath));
    auto stream = std::make_unique<StreamSoundBuffer>();
    ASSERT_TRUE(stream->create(device, ogg));
    StreamSoundBuffer* oggStream = stream.get();
    voices.push_back(std::move(stream));
    auto entry = std::make_shared<WarFileReader>();
    ASSERT_TRUE(entry->open(warPath, 0));
    auto warStream = std::make_unique<StreamSoundBuffer>();
    ASSERT_TRUE(warStream->create(device, entry));
    voices.push_back(std::move(warStream));

    for (auto& v : voices) ASSERT_TRUE(v->play());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (oggStream->isPlaying() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(oggStream->isPlaying()) << "the stream ends after its data";
    for (auto& v : voices) EXPECT_FALSE(v->isPlaying());
    voices.clear();
  }
  const auto out = played();
  // Playing began with the first sound; the callbacks before it were silent.
  const auto first = std::find_if(out.begin(), out.end(), [](std::int16_t s) { return s != 0; });
  ASSERT_NE(first, out.end());
  const std::size_t start = static_cast<std::size_t>(first - out.begin()) / 2;
  ASSERT_GT(out.size() / 2, start + 4 * 44100) << "the device played in real time until the stream ended";
  // The first second holds every tone; after 1.5 s only the Ogg stream's 880 Hz is left.
  for (double hz : {440.0, 550.0, 660.0, 880.0, 1100.0}) {
    EXPECT_GT(toneShare(out, 2, 0, 44100, hz, start + 2000, 40000), 0.05) << hz;
  }
  EXPECT_GT(toneShare(out, 2, 1, 44100, 880.0, start + 2 * 44100, 44100), 0.9);
  EXPECT_LT(toneShare(out, 2, 1, 44100, 1100.0, start + 2 * 44100, 44100), 0.01);
}

// SDL's sound drivers keep threads of their own (ALSA's wakes ten times a second to look for new
// devices): the subsystem is up only while the device is open, and a device that cannot open
// leaves it down.
TEST_F(SdlAudioTest, SdlsSoundIsUpOnlyWhileTheDeviceIsOpen) {
  ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  {
    DirectSound device;
    ASSERT_TRUE(device.create(0));
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  }
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "closed";
  setenv("SDL_DISKAUDIOFILE", (folder_ / "no such folder" / "out.raw").c_str(), 1);
  DirectSound device;
  ASSERT_FALSE(device.create(0)) << "the driver cannot write its file";
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "not opened";
}

}  // namespace
}  // namespace vell::dsound
