#include "samples/sample_scenario.h"

#include <algorithm>
#include <cmath>

#include "tests/support/audio_encoder.h"
#include "tests/support/command_builder.h"
#include "tests/support/expr_builder.h"
#include "tests/support/wav_writer.h"

namespace vell::samples {

using testsupport::Command;
using testsupport::Expr;
using testsupport::Opt;
using testsupport::StreamBuilder;
namespace cmd = testsupport::cmd;
namespace kind = testsupport::kind;
namespace op = testsupport::op;

namespace {

Expr intOf(std::uint32_t member) { return Expr().var(0, {member}).load(kind::i32); }
Command set(std::uint32_t member, const Expr& value) {
  return cmd::statement(Expr().assign(0, {member}, value, kind::i32).halt());
}
Expr integer(std::int32_t v) { return testsupport::value::integer(v); }

// Sound ids, classes and resources of the sample.
constexpr std::int32_t kMusic = 0, kClick = 1;

// 0x110: plays a new sound that stays when it ends; 0x116: waits until it ends (no skipping).
Command playSound(std::int32_t id, std::int32_t volume) {
  return Command(0x110)
      .option(0, integer(id))
      .option(1, integer(id))
      .option(2, integer(id))
      .option(3, testsupport::value::boolean(false))
      .option(4, integer(volume));
}
Command waitForSound(std::int32_t id) {
  return Command(0x116).option(0, integer(id)).option(1, testsupport::value::boolean(false));
}

// A tune of ten quarter-second notes over a held fifth, stereo.
std::vector<std::int16_t> music() {
  constexpr double kNotes[] = {523.25, 659.25, 783.99, 1046.5, 783.99, 659.25, 587.33, 698.46, 880.0, 523.25};
  constexpr std::uint32_t kNoteFrames = kSoundRate / 4;
  std::vector<std::int16_t> out(static_cast<std::size_t>(kMusicFrames) * 2);
  for (std::uint32_t i = 0; i < kMusicFrames; ++i) {
    const double t = static_cast<double>(i) / kSoundRate;
    const std::uint32_t inNote = i % kNoteFrames;
    const double envelope = std::min(1.0, inNote / 400.0) * std::exp(-3.0 * inNote / kNoteFrames);
    const double note = std::sin(2 * M_PI * kNotes[i / kNoteFrames] * t) * envelope;
    const double bass = 0.5 * std::sin(2 * M_PI * 130.81 * t) + 0.3 * std::sin(2 * M_PI * 196.0 * t);
    const double fade = std::min(1.0, static_cast<double>(kMusicFrames - i) / 2000.0);
    out[2 * i] = static_cast<std::int16_t>(std::lround((6000 * note + 2500 * bass) * fade));
    out[2 * i + 1] = static_cast<std::int16_t>(std::lround((4500 * note + 3000 * bass) * fade));
  }
  return out;
}

// A short knock that dies away, mono.
std::vector<std::int16_t> click() {
  std::vector<std::int16_t> out(kClickFrames);
  for (std::uint32_t i = 0; i < kClickFrames; ++i) {
    const double t = static_cast<double>(i) / kSoundRate;
    out[i] = static_cast<std::int16_t>(std::lround(12000 * std::exp(-60.0 * t) * std::sin(2 * M_PI * 1800 * t)));
  }
  return out;
}

}  // namespace

testsupport::SecWriter sampleScenario() {
  StreamBuilder s;
  s.command(playSound(kMusic, 8000))
      .command(set(kClicks, Expr().i32(0)))
      .label("click")
      .command(playSound(kClick, 10000))
      .command(waitForSound(kClick))
      .command(set(kClicks, intOf(kClicks).i32(1).op(op::add32)))
      .command(cmd::jumpIf(Expr().append(intOf(kClicks)).i32(kClickCount).op(op::lt32).halt(), "click"))
      .command(waitForSound(kMusic))
      .command(set(kMusicDone, Expr().i32(1)))
      .command(set(kCounter, Expr().i32(0)))
      .label("loop")
      .command(set(kCounter, intOf(kCounter).i32(1).op(op::add32)))
      .command(cmd::jumpIf(Expr().append(intOf(kCounter)).i32(kLoopCount).op(op::lt32).halt(), "loop"))
      .command(cmd::call("double"))
      .command(set(kDone, Expr().i32(1)))
      .command(0x01)
      .label("double")
      .command(set(kDoubled, intOf(kCounter).i32(2).op(op::mul32)))
      .command(cmd::ret());

  testsupport::InterpScenarioPlan plan;
  plan.extraOptions = {
      {"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
      {"Title", Opt::str(kSampleTitle)},
      {"Registry", Opt::map({{"Manufacturer", Opt::str(u"Vell")},
                             {"Application", Opt::str(u"tessaro09sys")},
                             {"Category", Opt::str(u"Sample")}})},
      {"MainWindow",
       Opt::map({{"ClientWidth", Opt::integer(kSampleWidth)}, {"ClientHeight", Opt::integer(kSampleHeight)}})},
      // The player's volume settings, one per class.
      {"AudioClasses", Opt::tuple({Opt::map({{"Id", Opt::integer(kMusic)}, {"Name", Opt::str(u"Music")}}),
                                   Opt::map({{"Id", Opt::integer(kClick)}, {"Name", Opt::str(u"Effects")}})})},
  };
  plan.resources = {{"music", "audio", "file-ogg", {{"path", kMusicFile}}},
                    {"click", "audio", "file-wav", {{"path", kClickFile}}}};
  return testsupport::interpScenario(s, plan);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sampleSounds() {
  return {{kMusicFile, testsupport::encodeOggVorbis(music(), 2, kSoundRate)},
          {kClickFile, testsupport::pcmWav16(click(), 1, kSoundRate)}};
}

}  // namespace vell::samples
