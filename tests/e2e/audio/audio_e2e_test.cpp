// The SDL sound device for real: SDL's "disk" driver plays the device in real time into a file,
// so the mixed output of every kind of clip (PCM, compressed and Ogg Vorbis files, "war " entries,
// static and streamed) can be checked tone by tone; and a movie played by the real-time player
// with its sound through the mixer, each picture shown measured against the sound heard.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/media/movie_audio_renderer.h"
#include "engine/media/movie_stream.h"
#include "engine/media/sound_buffer.h"
#include "framework/platform/movie_player.h"
#include "framework/platform/platform.h"
#include "tests/support/audio_encoder.h"
#include "tests/support/audio_signal.h"
#include "tests/support/movie_player_doubles.h"
#include "tests/support/movie_writer.h"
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

// Each picture the player shows, with the sound's clock at that moment.
struct PictureTimes final : MovieScreenDouble {
  struct Shown {
    int frame;
    platform::MovieAudioSink::Clock sound;
  };
  void doRenderSample(const std::shared_ptr<platform::MovieSampleBuffer>& buffer) override {
    const platform::MovieAudioSink::Clock clock = sound->clock();
    // Colours repeat every 64 pictures: counted on from the last one shown.
    const int colour = movieFrameIndexOf(buffer->data());
    std::lock_guard l(lock);
    const int frame = shown.empty() ? colour : shown.back().frame + ((colour - shown.back().frame) % 64 + 64) % 64;
    shown.push_back({frame, clock});
  }
  platform::MovieAudioSink* sound = nullptr;
  std::mutex lock;
  std::vector<Shown> shown;
};

TEST_F(SdlAudioTest, AMovieKeepsToItsSoundAtTwiceTheRateAndEndsInHalfTheTime) {
  // Two seconds: 50 pictures at 25 a second, a 440 Hz tone.
  MoviePlan plan;
  plan.frames = 50;
  plan.packetSize = 0;
  const std::string path = (folder_ / "clip.mpg").string();
  ASSERT_TRUE(writeMovieFile(path, plan));
  DirectSound device;
  ASSERT_TRUE(device.create(0)) << "the disk driver opens";
  ASSERT_TRUE(device.setPrimaryFormat());
  auto sound = movie::MovieAudioRenderer::create(device);
  ASSERT_TRUE(sound);
  PictureTimes pictures;
  pictures.sound = sound.get();
  MovieEndNotice end;
  platform::MovieOpenRequest request;
  request.stream = std::make_shared<movie::InputStreamFileRanged>(std::u16string(path.begin(), path.end()), 0,
                                                                  std::filesystem::file_size(path));
  request.chain = platform::MovieChain::MpegSystem;
  auto player = platform::openMoviePlayer(request, {&pictures, sound.get(), &end});
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->hasAudio());
  ASSERT_TRUE(player->setRate(2.0));
  const auto start = std::chrono::steady_clock::now();
  player->run();
  while (!end.complete && std::chrono::steady_clock::now() < start + std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(end.complete);
  const double tookMs = std::chrono::duration<double, std::milli>(end.at - start).count();
  const platform::MovieTime endPosition = player->getCurrentPosition();
  const platform::MovieTime stopPosition = player->getStopPosition();
  player.reset();
  sound.reset();

  // The end: 2000 ms of movie in about 1000 ms, the last picture shown, the position where the
  // movie ends (the sound's last coded frame may reach 26 ms past the last picture), and the stop
  // position with it.
  EXPECT_GT(tookMs, 950.0);
  EXPECT_LT(tookMs, 1400.0);
  EXPECT_GE(endPosition, 2000 * 10000);
  EXPECT_LE(endPosition, 2027 * 10000);
  EXPECT_EQ(stopPosition, endPosition);
  std::lock_guard l(pictures.lock);
  ASSERT_FALSE(pictures.shown.empty());
  EXPECT_EQ(pictures.shown.back().frame, 49);
  EXPECT_GE(pictures.shown.size(), 40u) << "at most a few pictures dropped";
  // Every picture shown once the sound was heard is within two pictures' time of the sound's
  // clock (which moves 23 ms of movie a mixer pass at this rate), late or early.
  constexpr double kFrameMs = 40.0;
  int measured = 0;
  for (const PictureTimes::Shown& s : pictures.shown) {
    if (!s.sound.valid || s.sound.drained) continue;
    ++measured;
    const double lateMs = s.sound.time / 10000.0 - kFrameMs * s.frame;
    EXPECT_LE(std::abs(lateMs), 2 * kFrameMs) << "frame " << s.frame;
  }
  EXPECT_GE(measured, 35);
  // The tone played at twice its pitch.
  const auto out = played();
  const auto first = std::find_if(out.begin(), out.end(), [](std::int16_t v) { return v != 0; });
  ASSERT_NE(first, out.end());
  const std::size_t from = static_cast<std::size_t>(first - out.begin()) / 2;
  EXPECT_GT(toneShare(out, 2, 0, 44100, 880.0, from + 2000, 30000), 0.8);
}

}  // namespace
}  // namespace vell::dsound
