// Writes the small scenarios that bench/game_threads.py plays in the real game under Xvfb, one
// steady state each, into the folder given as the only argument, with the sample's picture
// archive and a movie beside them:
//   still.sec5       the scene, then a long timed wait: nothing changes (the idle floor);
//   crossfade.sec5   crossfades of 6 s between two 640 x 480 pictures, one after another, forever;
//   wipe.sec5        rule wipes of 6 s (a soft edge of 64) between the same pictures, forever;
//   clickwait.sec5   a message and a click wait with the sample's two-frame mark, never clicked;
//   movie.sec5       a 320 x 240 movie of 8 s played to its end, then a long timed wait.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/layers/layer_attributes.h"
#include "engine/media/movie_layer.h"
#include "samples/sample_scenario.h"
#include "tests/support/command_builder.h"
#include "tests/support/expr_builder.h"
#include "tests/support/movie_writer.h"

namespace {

namespace fs = std::filesystem;
namespace samples = vell::samples;
using vell::testsupport::attrTag;
using vell::testsupport::Command;
using vell::testsupport::Opt;
using vell::testsupport::StreamBuilder;
namespace cmd = vell::testsupport::cmd;
namespace value = vell::testsupport::value;

constexpr std::int32_t kBackgroundLayer = 1, kMovieLayer = 3;
// The sample archive's pictures by resource index: the background, the bands and the rule, then
// the mark's two frames.
constexpr std::int32_t kBackground = 0, kBands = 1, kRule = 2, kMark = 3, kMovie = 5;
// Long enough that a window of measure lies inside one transition, clear of the captures at
// their starts.
constexpr std::int32_t kTransitionMs = 6000;
constexpr char kMovieFile[] = "bench-movie.mpg";

// 0xA1: a picture as graph layer 1; type 0 at once, 4 a crossfade over `ms`.
Command showPicture(std::int32_t picture, std::int32_t type, std::int32_t ms) {
  return Command(0xA1)
      .option(0, value::integer(picture))
      .option(1, value::integer(type))
      .option(5, value::integer(kBackgroundLayer))
      .option(6, value::integer(ms / 10));
}

// 0x3C: a timed wait of ten minutes.
Command longWait() { return Command(0x3C).option(0, value::integer(600000)); }

StreamBuilder scene() {
  StreamBuilder s;
  s.command(Command(0xA0)
                .option(0, value::integer(0))
                .option(1, value::integer(0))
                .option(2, value::integer(samples::kSampleWidth))
                .option(3, value::integer(samples::kSampleHeight)))
      .command(showPicture(kBands, 0, 0));
  return s;
}

StreamBuilder still() {
  StreamBuilder s = scene();
  s.command(longWait());
  return s;
}

StreamBuilder crossfades() {
  StreamBuilder s = scene();
  s.label("loop")
      .command(showPicture(kBackground, 4, kTransitionMs))
      .command(showPicture(kBands, 4, kTransitionMs))
      .command(cmd::jump("loop"));
  return s;
}

StreamBuilder wipes() {
  // 0xA6: -1 freezes what shows; then a rule wipe (2 the rule, 3 its edge, 5 the time in ms) to
  // what changed meanwhile.
  const Command freeze = Command(0xA6).option(0, value::integer(-1));
  const Command wipe = Command(0xA6)
                           .option(2, value::integer(kRule))
                           .option(3, value::integer(64))
                           .option(5, value::integer(kTransitionMs));
  StreamBuilder s = scene();
  s.label("loop")
      .command(freeze)
      .command(showPicture(kBackground, 0, 0))
      .command(wipe)
      .command(freeze)
      .command(showPicture(kBands, 0, 0))
      .command(wipe)
      .command(cmd::jump("loop"));
  return s;
}

StreamBuilder clickWait() {
  StreamBuilder s = scene();
  // The message window (system layer -2): its rectangle and place (0x1F1), the face (0x200),
  // the mark's frames (0x61), the text, the click wait (0x60).
  s.command(Command(0x1F1)
                .option(2, value::integer(0))
                .option(3, value::integer(0))
                .option(4, value::integer(samples::kMessageWidth))
                .option(5, value::integer(samples::kMessageHeight))
                .option(attrTag(kiv::attr::kX), value::real(samples::kMessageX))
                .option(attrTag(kiv::attr::kY), value::real(samples::kMessageY))
                .option(attrTag(kiv::attr::kVisible), value::real(1)))
      .command(Command(0x200)
                   .option(1, value::string(vell::testsupport::interp::kI8, samples::kMessageFace, 65001))
                   .option(4, value::integer(samples::kMessageSize))
                   .option(5, value::integer(0xFFFFFF)))
      .command(Command(0x61)
                   .option(0, value::integer(samples::kMarkFrameMs))
                   .option(1, value::integer(kMark))
                   .option(1, value::integer(kMark + 1)))
      .text(u"The game waits for a click that never comes.")
      .command(0x60)
      .command(longWait());
  return s;
}

StreamBuilder movie() {
  // 0xF0 a movie layer (its source opened and run at once: state 2), 0xF2 waits for its end.
  StreamBuilder s = scene();
  s.command(Command(0xF0)
                .option(0, value::integer(kMovieLayer))
                .option(attrTag(kiv::attr::kSrc), value::real(kMovie))
                .option(attrTag(kiv::attr::kState), value::real(2)))
      .command(Command(0xF2).option(0, value::integer(kMovieLayer)).option(1, value::boolean(false)))
      .command(longWait());
  return s;
}

void write(const fs::path& folder, const std::string& name, const StreamBuilder& stream) {
  vell::testsupport::InterpScenarioPlan plan;
  plan.extraOptions = vell::testsupport::gameOptions(u"tessaro09sys", u"tessaro09sys", u"Bench", samples::kSampleWidth,
                                                     samples::kSampleHeight);
  const auto picture = [&](const char* resource, std::int32_t entry) {
    plan.resources.push_back({resource, "image", "file-iar", {{"path", samples::kSampleArchive}, {"arc-index", entry}}});
  };
  picture("bg", 0);
  picture("bands", 2);
  picture("rule", 3);
  picture("mark0", samples::kFirstMarkPiece);
  picture("mark1", samples::kFirstMarkPiece + 1);
  plan.resources.push_back({"movie", "video", "file-mpg", {{"path", kMovieFile}}});
  vell::testsupport::interpScenario(stream, plan).writeFile((folder / (name + ".sec5")).string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  try {
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    write(folder, "still", still());
    write(folder, "crossfade", crossfades());
    write(folder, "wipe", wipes());
    write(folder, "clickwait", clickWait());
    write(folder, "movie", movie());
    const auto archive = samples::sampleArchive();
    std::ofstream out(folder / samples::kSampleArchive, std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    if (!out.flush()) throw std::runtime_error("cannot write the archive");
    vell::testsupport::MoviePlan plan;
    plan.width = 320;
    plan.height = 240;
    plan.fps = 25;
    plan.frames = 200;
    plan.gop = 12;
    if (!vell::testsupport::writeMovieFile((folder / kMovieFile).string(), plan))
      throw std::runtime_error("cannot write the movie");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
