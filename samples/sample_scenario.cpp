#include "samples/sample_scenario.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <stdexcept>

#include "engine/layers/layer_attributes.h"
#include "engine/media/movie_layer.h"
#include "tests/support/audio_encoder.h"
#include "tests/support/command_builder.h"
#include "tests/support/expr_builder.h"
#include "tests/support/iar_writer.h"
#include "tests/support/movie_writer.h"
#include "tests/support/wav_writer.h"

namespace vell::samples {

using testsupport::Command;
using testsupport::Expr;
using testsupport::Opt;
using testsupport::attrTag;
using testsupport::StreamBuilder;
namespace cmd = testsupport::cmd;
namespace kind = testsupport::kind;
namespace op = testsupport::op;
namespace value = testsupport::value;

namespace {

constexpr int kCharacterWidth = 120, kCharacterHeight = 200;

// Preset 0: the game variables, 1: the system variables.
Expr intOf(std::uint32_t member, std::uint8_t preset = 0) { return Expr().var(preset, {member}).load(kind::i32); }
Command set(std::uint32_t member, const Expr& value, std::uint8_t preset = 0) {
  return cmd::statement(Expr().assign(preset, {member}, value, kind::i32).halt());
}

std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }
std::uint32_t rgb(double r, double g, double b) {
  return 0xFF000000u | (std::uint32_t{channel(r)} << 16) | (std::uint32_t{channel(g)} << 8) | channel(b);
}

// 0 outside, 1 inside, a ramp of one pixel across the edge: the coverage of a pixel by a
// shape whose signed distance (negative inside) is d.
double coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

// Signed distances of the figure's parts, in the picture's pixels (centre of the pixel given).
double circle(double x, double y, double cx, double cy, double r) { return std::hypot(x - cx, y - cy) - r; }
double box(double x, double y, double l, double t, double r, double b, double round) {
  // The distance to the inner box shrunk by the rounding, less the rounding.
  const double dx = std::max(l + round - x, x - (r - round));
  const double dy = std::max(t + round - y, y - (b - round));
  return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(0.0, std::max(dx, dy)) - round;
}

// Paints a shape of one colour over the picture with its coverage as alpha.
template <class Distance>
void paint(image::Image& img, std::uint32_t color, Distance distance) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const double a = coverage(distance(x + 0.5, y + 0.5));
      if (a <= 0) continue;
      const std::uint32_t under = img.getPixel(x, y);
      const double ua = (under >> 24) / 255.0;
      const double oa = a + ua * (1 - a);
      auto mix = [&](int shift) {
        const double s = (color >> shift) & 0xFF, u = (under >> shift) & 0xFF;
        return static_cast<std::uint32_t>(std::lround((s * a + u * ua * (1 - a)) / oa)) << shift;
      };
      const std::uint32_t alpha = static_cast<std::uint32_t>(std::lround(oa * 255));
      img.setPixel(x, y, (alpha << 24) | mix(16) | mix(8) | mix(0));
    }
}

// Sound ids (also their classes) and resources of the sample.
constexpr std::int32_t kMusic = 0, kClick = 1;
constexpr std::int32_t kMusicResource = 4, kClickResource = 5;
// After the message window's frame pieces.
constexpr std::int32_t kMovieResource = kFirstFrameResource + 9;

// 0x110: plays a new sound (its id, class, resource and volume) that stays when it ends.
Command playSound(std::int32_t id, std::int32_t audioClass, std::int32_t resource, std::int32_t volume) {
  return Command(0x110)
      .option(0, value::integer(id))
      .option(1, value::integer(audioClass))
      .option(2, value::integer(resource))
      .option(3, value::boolean(false))
      .option(4, value::integer(volume));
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

// A called "o-o-i": three vowels of a sung voice (a pitch with vibrato and two formant-like
// partials), each swelling and fading, mono.
std::vector<std::int16_t> voice() {
  constexpr double kPitch[] = {330.0, 294.0, 392.0};
  constexpr double kFormant[] = {2.0, 2.0, 6.0};  // the strong partial: "o", "o", "i"
  std::vector<std::int16_t> out(kVoiceFrames);
  const std::uint32_t syllable = kVoiceFrames / 3;
  double phase = 0;
  for (std::uint32_t i = 0; i < kVoiceFrames; ++i) {
    const std::uint32_t k = std::min<std::uint32_t>(i / syllable, 2), in = i - k * syllable;
    const double t = static_cast<double>(i) / kSoundRate;
    const double pitch = kPitch[k] * (1 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
    phase += 2 * M_PI * pitch / kSoundRate;
    const double swell = std::sin(M_PI * in / syllable);
    const double v = std::sin(phase) + 0.6 * std::sin(kFormant[k] * phase) + 0.25 * std::sin(3 * phase);
    out[i] = static_cast<std::int16_t>(std::lround(7000 * swell * v));
  }
  return out;
}

}  // namespace

namespace {

// The hills under a sky graded to the horizon; at dusk the sky turns orange to violet and the
// land darkens.
std::shared_ptr<image::Image> drawHills(bool dusk) {
  auto img = image::ImageBRGB::create(kSampleWidth, kSampleHeight, 4);
  constexpr int kHorizon = 300;
  const double shade = dusk ? 0.55 : 1.0;
  for (int y = 0; y < kSampleHeight; ++y)
    for (int x = 0; x < kSampleWidth; ++x) {
      std::uint32_t c;
      const double hill = kHorizon - 40 - 35 * std::sin(x / 70.0) - 20 * std::sin(x / 23.0 + 1);
      if (y < hill && y < kHorizon) {
        const double t = y / static_cast<double>(kHorizon);
        c = dusk ? rgb(90 + 160 * t, 50 + 90 * t, 120 - 60 * t)  // violet above, orange at the horizon
                 : rgb(70 + 120 * t, 120 + 90 * t, 220 + 30 * t);  // the sky, lighter toward the horizon
      } else if (y < kHorizon) {
        c = rgb((60 + (x * 7 + y * 3) % 11) * shade, (130 - (y - hill) / 2) * shade, 70 * shade);  // the hills
      } else {
        const bool tile = ((x / 40) + ((y - kHorizon) / 20)) % 2 == 0;
        c = tile ? rgb(150 * shade, 120 * shade, 80 * shade) : rgb(135 * shade, 105 * shade, 70 * shade);  // the ground
      }
      img->setPixel(x, y, c);
    }
  return img;
}

}  // namespace

std::shared_ptr<image::Image> drawSampleBackground() { return drawHills(false); }
std::shared_ptr<image::Image> drawSampleDusk() { return drawHills(true); }

std::shared_ptr<image::Image> drawSampleEndCard() {
  auto img = image::ImageBRGB::create(kSampleWidth, kSampleHeight, 4);
  for (int y = 0; y < kSampleHeight; ++y)
    for (int x = 0; x < kSampleWidth; ++x) {
      const double ring = std::abs(std::hypot(x - kSampleWidth / 2.0, y - kSampleHeight / 2.0) - 150);
      const double glow = std::max(0.0, 1.0 - ring / 6.0);
      img->setPixel(x, y, rgb(16 + 170 * glow, 20 + 170 * glow, 48 + 150 * glow));
    }
  return img;
}

std::shared_ptr<image::Image> drawSampleCharacter() {
  auto img = image::ImageBARGB::create(kCharacterWidth, kCharacterHeight);
  paint(*img, 0xFF3050A0u, [](double x, double y) { return box(x, y, 30, 70, 90, 160, 12); });   // coat
  paint(*img, 0xFF303030u, [](double x, double y) { return box(x, y, 38, 150, 56, 198, 6); });   // legs
  paint(*img, 0xFF303030u, [](double x, double y) { return box(x, y, 64, 150, 82, 198, 6); });
  paint(*img, 0xFF3050A0u, [](double x, double y) { return box(x, y, 14, 78, 32, 140, 8); });    // arms
  paint(*img, 0xFF3050A0u, [](double x, double y) { return box(x, y, 88, 78, 106, 140, 8); });
  paint(*img, 0xFFF0C8A0u, [](double x, double y) { return circle(x, y, 60, 40, 28); });        // head
  paint(*img, 0xFF503020u, [](double x, double y) { return box(x, y, 32, 10, 88, 30, 10); });    // hair
  paint(*img, 0xFF202020u, [](double x, double y) { return circle(x, y, 50, 42, 3.5); });       // eyes
  paint(*img, 0xFF202020u, [](double x, double y) { return circle(x, y, 70, 42, 3.5); });
  return img;
}

std::shared_ptr<image::Image> drawSampleBands() {
  auto img = image::ImageBRGB::create(kSampleWidth, kSampleHeight, 4);
  for (int y = 0; y < kSampleHeight; ++y)
    for (int x = 0; x < kSampleWidth; ++x) {
      // Blue in all but the ground's colours, and bands of red and green across it.
      const int band = (x / 40 + y / 30) % 4;
      img->setPixel(x, y, rgb(band * 60, 255 - x * 255 / kSampleWidth, 255 - y * 40 / kSampleHeight));
    }
  return img;
}

std::shared_ptr<image::Image> drawSampleRule() {
  auto img = image::ImageBS::create(kSampleWidth, kSampleHeight);
  for (int y = 0; y < kSampleHeight; ++y)
    for (int x = 0; x < kSampleWidth; ++x)
      img->pixelAddress(x, y)[0] = static_cast<std::uint8_t>((x + y) * 255 / (kSampleWidth + kSampleHeight));
  return img;
}

std::shared_ptr<image::Image> drawSampleFrame() {
  constexpr int kSize = 3 * kFramePieceSize;
  auto img = image::ImageBARGB::create(kSize, kSize);
  img->setRect(0, 0, kSize, kSize, 0);
  paint(*img, 0xC8142038u, [](double x, double y) { return box(x, y, 1, 1, kSize - 1, kSize - 1, 12); });
  paint(*img, 0xFFD8E4F8u, [](double x, double y) { return std::abs(box(x, y, 3, 3, kSize - 3, kSize - 3, 10)) - 1.2; });
  return img;
}

std::shared_ptr<image::Image> drawSampleMark(int frame) {
  auto img = image::ImageBARGB::create(kMarkSize, kMarkSize);
  img->setRect(0, 0, kMarkSize, kMarkSize, 0);
  // A downward triangle that sinks by two pixels in the second frame.
  const double drop = frame == 0 ? 0 : 2;
  paint(*img, 0xFFFFE040u, [drop](double x, double y) {
    const double cy = y - drop;
    const double top = 3, bottom = 11, half = 6;
    const double across = std::abs(x - kMarkSize / 2.0) - half * (bottom - cy) / (bottom - top);
    return std::max({top - cy, cy - bottom, across});
  });
  return img;
}

std::shared_ptr<image::Image> drawSampleChoiceMark(int frame) {
  auto img = image::ImageBARGB::create(kMarkSize, kMarkSize);
  img->setRect(0, 0, kMarkSize, kMarkSize, 0);
  const double cx = frame == 0 ? 7 : 9, cy = kMarkSize / 2.0, radius = 5;
  paint(*img, 0xFFA0E0FFu, [=](double x, double y) { return std::abs(x - cx) + std::abs(y - cy) - radius; });
  return img;
}

namespace {

// A page's text: the text runs and ruby pairs in order; a run of "\n" is a line break.
struct MessagePart {
  const char16_t* text;
  const char16_t* ruby;  // null: plain text
};
using Page = std::vector<MessagePart>;

const Page& pageParts(std::int32_t page) {
  static const std::map<std::int32_t, Page> pages = {
      {kPageWind,
       {{u"春の", nullptr}, {u"風", u"かぜ"}, {u"が丘を渡っていく。", nullptr}, {u"\n", nullptr},
        {u"A spring wind crosses the hill.", nullptr}}},
      // Long enough to wrap twice; a comma falls where the first line would end.
      {kPageTraveller,
       {{u"遠くの町から来た旅人は、古い地図を広げて「この先で、川の道と丘の道に分かれるはずだ。」"
         u"とつぶやいた。日が暮れる前に、どちらかを選ばなくては。",
         nullptr}}},
      {kPageCall,
       {{u"「おーい、こっちだよ！」", nullptr}, {u"\n", nullptr},
        {u"\"Over here!\" she calls, waving from the hilltop.", nullptr}}},
      {kPageWave,
       {{u"彼女はこちらを見て待っている。", nullptr}, {u"\n", nullptr},
        {u"(Click her shoulder, or just wait a moment.)", nullptr}}},
      {kPageMemory,
       {{u"ふと、遠い日の", nullptr}, {u"記憶", u"きおく"}, {u"がよみがえった。", nullptr}, {u"\n", nullptr},
        {u"A memory from long ago flickers past.", nullptr}}},
      {kPageHero, {{u"Took you long enough! Which way now?", nullptr}}},
      {kPageFriend, {{u"Either road is fine by me, as long as we go together.", nullptr}}},
      {kPageHill, {{kHillLine, nullptr}}},
      {kPageRiver, {{kRiverLine, nullptr}}},
      {kPageDusk,
       {{u"夕日が二人の影を長く伸ばしていく。", nullptr}, {u"\n", nullptr},
        {u"At dusk, the road still goes on.", nullptr}}},
      {kPageEnd, {{u"おしまい", nullptr}, {u"\n", nullptr}, {u"The End", nullptr}}},
  };
  static const Page none;
  const auto found = pages.find(page);
  return found == pages.end() ? none : found->second;
}

// One 16 x 16 third of the frame.
std::shared_ptr<image::Image> framePiece(const image::Image& frame, int piece) {
  auto img = image::ImageBARGB::create(kFramePieceSize, kFramePieceSize);
  const int x0 = piece % 3 * kFramePieceSize, y0 = piece / 3 * kFramePieceSize;
  for (int y = 0; y < kFramePieceSize; ++y)
    for (int x = 0; x < kFramePieceSize; ++x) img->setPixel(x, y, frame.getPixel(x0 + x, y0 + y));
  return img;
}

Expr text(const std::u16string& t) { return value::string(testsupport::interp::kI8, t, 65001); }

// The page's text into the selected window: plain runs as text, ruby through 0x1F9, line breaks
// through 0x1F8. Each text command waits for its reveal.
void showPage(StreamBuilder& s, std::int32_t page) {
  for (const MessagePart& part : pageParts(page)) {
    if (part.ruby)
      s.command(Command(0x1F9).option(1, text(part.text)).option(2, text(part.ruby)));
    else if (part.text == std::u16string_view(u"\n"))
      s.command(0x1F8);
    else
      s.text(part.text);
  }
}

// A new page: the windows cleared by 0x21A (the message window, and the others given), which
// pushes a save point, so that a save or a quick save made on the page resumes here; then the
// read check point moves to the page (the one left counts as read), the page is noted, and its
// message in the history gets a load point. `savePoint` false: 0x47 pushes it instead, with no
// window cleared.
void beginPage(StreamBuilder& s, std::int32_t page, std::initializer_list<std::int32_t> windows = {-2},
               bool clear = true) {
  if (clear) {
    Command c(0x21A);
    for (std::int32_t w : windows) c.option(0, value::integer(w));
    s.command(c);
  } else {
    s.command(0x47);
  }
  s.command(Command(0x39).option(0, value::integer(page - 1)))
      .command(set(kPage, Expr().i32(page)))
      .command(0x84);
}

// The message window set up before the story: the frame and the rectangle on the default window
// (0x1F5 the nine pieces with their reach and stretched copies, 0x1F1 the rectangle and the
// layer's position), the text from the start of each line, the base attributes pushed
// (0x200: face, size, white) with an edge (0x20E), the ruby attributes (0x1FA: face, size,
// yellow), a character every kRevealWaitMs at the player's usual speed (0x216); the window is a
// frame the player can hide (0x50).
Command windowFrame(std::int32_t window) {
  Command frame(0x1F5);
  frame.option(0, value::integer(window));
  for (int i = 0; i < 9; ++i) frame.option(1, value::integer(kFirstFrameResource + i));
  for (std::uint8_t tag = 2; tag <= 5; ++tag) frame.option(tag, value::integer(kFramePadding));
  frame.option(8, value::integer(1)).option(9, value::integer(1));
  return frame;
}
// Lines from their start, not justified (0x1FF: the line kind 0), this line and the next ones.
Command alignStart(std::int32_t window) {
  return Command(0x1FF).option(0, value::integer(window)).option(6, value::integer(0));
}
void setUpMessageWindow(StreamBuilder& s) {
  namespace attr = kiv::attr;
  s.command(windowFrame(-2))
      .command(Command(0x1F1)
                   .option(2, value::integer(0))
                   .option(3, value::integer(0))
                   .option(4, value::integer(kMessageWidth))
                   .option(5, value::integer(kMessageHeight))
                   .option(attrTag(attr::kX), value::real(kMessageX))
                   .option(attrTag(attr::kY), value::real(kMessageY))
                   .option(attrTag(attr::kVisible), value::real(1)))
      .command(alignStart(-2))
      .command(Command(0x200)
                   .option(1, text(kMessageFont))
                   .option(4, value::integer(kMessageSize))
                   .option(5, value::integer(0xFFFFFF)))
      .command(0x20E)
      .command(Command(0x1FA)
                   .option(1, text(kMessageFont))
                   .option(4, value::integer(kRubySize))
                   .option(5, value::integer(0xFFE040)))
      .command(Command(0x216).option(0, value::integer(-2)).option(1, value::integer(kRevealWaitMs)))
      .command(Command(0x50).option(2, value::integer(-2)));
}

// The stage's definitions: the character (its layer bound to the actor "Hero", whose image the
// stage knows by a name rule, with the body's box and the top of its head as the point a window
// goes near) and a voice off the picture ("Friend", a fixed point at the top right). They live
// in the system context, so they are made afresh on every run, before any page.
void defineStage(StreamBuilder& s) {
  const auto speakerName = [](std::uint32_t i, const char16_t* name) {
    return cmd::statement(Expr()
                              .var(0, {kSpeakers})
                              .element(i)
                              .str(testsupport::interp::kI8, name, 65001)
                              .store(kind::object)
                              .halt());
  };
  s.command(Command(0x28D))
      .command(Command(0x286).option(0, text(u"chara")).option(1, text(u"Hero")))
      .command(Command(0x288)
                   .option(0, text(u"chara"))
                   .option(1, value::integer(kCharacterWidth / 2))
                   .option(2, value::integer(10))
                   .option(3, value::real(1.0))
                   .option(4, value::integer(14))
                   .option(5, value::integer(10))
                   .option(6, value::integer(106))
                   .option(7, value::integer(198)))
      .command(Command(0x283).option(0, text(u"Hero")).option(1, value::integer(kCharacterLayer)))
      .command(Command(0x282)
                   .option(0, text(u"Friend"))
                   .option(1, value::integer(kFriendX))
                   .option(2, value::integer(kFriendY)))
      .command(speakerName(0, u"Hero"))
      .command(speakerName(1, u"Friend"));
}

// The two speakers' pages: each window is made (a frame the player can hide too), takes its
// line without revealing it (auto update off), is placed by the stage near its speaker (the
// list's `speaker`), weighing the other speaker, off the message window (-2) and the dialogue's
// windows before it, then reveals its line and waits for a click, the wait mark after its text.
// The first page clears the message window, the second is a save point of 0x47, and the message
// history keeps the story's message only. Afterwards both windows go and the message window is
// selected again.
void dialogue(StreamBuilder& s) {
  const auto line = [&](std::int32_t window, std::uint32_t speaker, std::int32_t page) {
    Command place(0x289);
    place.option(0, value::integer(window))
        .option(1, value::variable(0, {kSpeakers}))
        .option(2, value::integer(static_cast<std::int32_t>(speaker)))
        .option(3, value::integer(1))
        .option(5, value::integer(2))
        .option(6, value::integer(-2))
        .option(7, value::integer(1))
        .option(6, value::integer(kDialogueWindow))
        .option(7, value::integer(window - kDialogueWindow))
        .option(10, value::integer(kDialogueTextWidth))
        .option(17, value::integer(8))
        .option(18, value::integer(8))
        .option(19, value::integer(8))
        .option(20, value::integer(8));
    if (speaker == 0)
      beginPage(s, page);
    else
      beginPage(s, page, {}, false);
    s.command(Command(0x1F0).option(0, value::integer(window)))
        .command(Command(0x219).option(0, value::integer(window)).option(1, value::boolean(false)))
        .command(windowFrame(window))
        .command(alignStart(window))
        .command(Command(0x200)
                     .option(0, value::integer(window))
                     .option(1, text(kMessageFont))
                     .option(4, value::integer(kMessageSize - 4))
                     .option(5, value::integer(0xFFFFFF)))
        .command(Command(0x216).option(0, value::integer(window)).option(1, value::integer(kRevealWaitMs)))
        .command(Command(0x50).option(2, value::integer(window)))
        .command(Command(0x212).option(0, value::integer(window)))
        .command(Command(0x215).option(0, value::integer(window)).option(1, value::boolean(true)))
        .command(Command(0x1F6).option(0, value::integer(window)).option(2, text(pageParts(page)[0].text)))
        .command(place)
        .command(Command(0x215).option(0, value::integer(window)).option(2, value::boolean(true)))
        .command(Command(0x213).option(0, value::integer(window)))
        .command(0x60);
  };
  line(kDialogueWindow, 0, kPageHero);
  line(kDialogueWindow + 1, 1, kPageFriend);
  // Hidden first: a player of the scene that has no layer commands (the headless render the
  // end-to-end test compares with) still goes on without them.
  const auto hide = [](std::int32_t window) {
    return Command(0x1F1).option(0, value::integer(window)).option(attrTag(kiv::attr::kVisible), value::real(0));
  };
  s.command(hide(kDialogueWindow))
      .command(hide(kDialogueWindow + 1))
      .command(Command(0x171)
                   .option(2, value::integer(kDialogueWindow))
                   .option(3, value::integer(kDialogueWindow + 1)))
      .command(Command(0x212).option(0, value::integer(-2)));
}

// The buttons over the message window (0x140): option 1 the parent (-2, the message window), 2 the
// command run on release (a plain button), 3 and 2 the on and off commands of a toggle, then
// the looks NORMAL, ROLLOVER, PRESSED and PRESROLL (the pressed look) and DISABLED as
// attributes 72-76, and the place along the window's bottom right.
void showButtons(StreamBuilder& s) {
  namespace attr = kiv::attr;
  struct Button {
    const char16_t* on;
    const char16_t* off;
  };
  const Button buttons[kButtonCount] = {
      {nullptr, u"Save"}, {nullptr, u"Load"}, {u"AutoClickOn", u"AutoClickOff"}, {u"FastForwardOn", u"FastForwardOff"},
      {nullptr, u"MainMenu"}};
  for (int b = 0; b < kButtonCount; ++b) {
    const std::int32_t first = kFirstButtonResource + 4 * b;
    Command c(0x140);
    c.option(0, value::integer(kFirstButtonLayer + b)).option(1, value::integer(-2));
    if (buttons[b].on) c.option(3, text(buttons[b].on));
    c.option(2, text(buttons[b].off));
    c.option(attrTag(72), value::real(first))
        .option(attrTag(73), value::real(first + 2))
        .option(attrTag(74), value::real(first + 1))
        .option(attrTag(75), value::real(first + 2))
        .option(attrTag(76), value::real(first + 3))
        .option(attrTag(attr::kX),
                value::real(kMessageWidth - kButtonCount * (kButtonWidth + kButtonGap) + kButtonGap +
                            b * (kButtonWidth + kButtonGap)))
        .option(attrTag(attr::kY), value::real(kMessageHeight - kButtonHeight))
        .option(attrTag(attr::kVisible), value::real(1));
    s.command(c);
  }
}

}  // namespace

std::u16string samplePageText(std::int32_t page) {
  if (page == kPageChoice) return std::u16string(kQuestion) + kChoiceHill + kChoiceRiver;
  std::u16string t;
  for (const MessagePart& part : pageParts(page))
    if (part.text != std::u16string_view(u"\n")) t += part.text;
  return t;
}

std::shared_ptr<image::Image> drawSampleButton(int button, int look) {
  auto img = image::ImageBARGB::create(kButtonWidth, kButtonHeight);
  img->setRect(0, 0, kButtonWidth, kButtonHeight, 0);
  const std::uint32_t fills[] = {rgb(40, 56, 96), rgb(70, 96, 150), rgb(200, 150, 40), rgb(90, 90, 90)};
  const std::uint32_t mark = look == 3 ? rgb(150, 150, 150) : rgb(240, 240, 250);
  const double w = kButtonWidth, h = kButtonHeight, cx = w / 2, cy = h / 2;
  paint(*img, rgb(220, 220, 235), [&](double x, double y) { return box(x, y, 0.5, 0.5, w - 0.5, h - 0.5, 5); });
  paint(*img, fills[look], [&](double x, double y) { return box(x, y, 1.5, 1.5, w - 1.5, h - 1.5, 4); });
  // A small sign per button: save a bar under a dot, load a dot under a bar, auto one wedge,
  // skip two wedges, menu three bars.
  const auto wedge = [&](double left) {
    return [=](double x, double y) { return std::max(left - x, (x - left) * 0.5 + std::abs(y - cy) - 4.5); };
  };
  switch (button) {
    case 0:
      paint(*img, mark, [&](double x, double y) { return circle(x, y, cx, cy - 2, 2.5); });
      paint(*img, mark, [&](double x, double y) { return box(x, y, cx - 7, cy + 3, cx + 7, cy + 5, 0.5); });
      break;
    case 1:
      paint(*img, mark, [&](double x, double y) { return box(x, y, cx - 7, cy - 5, cx + 7, cy - 3, 0.5); });
      paint(*img, mark, [&](double x, double y) { return circle(x, y, cx, cy + 2, 2.5); });
      break;
    case 2: paint(*img, mark, wedge(cx - 4)); break;
    case 3:
      paint(*img, mark, wedge(cx - 8));
      paint(*img, mark, wedge(cx + 1));
      break;
    default:
      for (int i = -1; i <= 1; ++i)
        paint(*img, mark, [&](double x, double y) { return box(x, y, cx - 8, cy + 4 * i - 1, cx + 8, cy + 4 * i + 1, 0.5); });
      break;
  }
  return img;
}

std::vector<std::uint8_t> sampleArchive() {
  std::vector<testsupport::IarEntry> entries = {
      testsupport::iarPlain(*drawSampleBackground(), true), testsupport::iarPlain(*drawSampleCharacter(), true),
      testsupport::iarPlain(*drawSampleBands(), true), testsupport::iarPlain(*drawSampleRule(), true)};
  const auto frame = drawSampleFrame();
  for (int i = 0; i < 9; ++i) entries.push_back(testsupport::iarPlain(*framePiece(*frame, i), true));
  for (int i = 0; i < 2; ++i) entries.push_back(testsupport::iarPlain(*drawSampleMark(i), true));
  for (int b = 0; b < kButtonCount; ++b)
    for (int look = 0; look < 4; ++look) entries.push_back(testsupport::iarPlain(*drawSampleButton(b, look), true));
  entries.push_back(testsupport::iarPlain(*drawSampleDusk(), true));
  entries.push_back(testsupport::iarPlain(*drawSampleEndCard(), true));
  for (int i = 0; i < 2; ++i) entries.push_back(testsupport::iarPlain(*drawSampleChoiceMark(i), true));
  return testsupport::writeIar(entries);
}

namespace {

// The main menu: the history, a sub-menu that opens the game's folder, and a close item, each
// with its own name (the names do not depend on the catalogue).
Opt sampleMenuItems() {
  constexpr char16_t kMenuSave[] = u"セーブ", kMenuLoad[] = u"ロード";
  constexpr char16_t kMenuHistory[] = u"メッセージ履歴", kMenuMore[] = u"その他",
                     kMenuFolder[] = u"ゲームのフォルダを開く", kMenuClose[] = u"閉じる";
  const auto item = [](const char16_t* type, const char16_t* id, const char16_t* name) {
    return std::vector<Opt::Entry>{{"Type", Opt::str(type)}, {"Id", Opt::str(id)}, {"Name", Opt::str(name)}};
  };
  auto history = item(u"Single", u"history", kMenuHistory);
  history.emplace_back("On", Opt::str(u"MessageHistory"));
  auto folder = item(u"OpenExternal", u"folder", kMenuFolder);
  folder.emplace_back("Path", Opt::str(u"."));
  auto more = item(u"SubMenu", u"more", kMenuMore);
  more.emplace_back("Items", Opt::tuple({Opt::map(folder)}));
  auto save = item(u"Single", u"save", kMenuSave);
  save.emplace_back("On", Opt::str(u"Save"));
  auto load = item(u"Single", u"load", kMenuLoad);
  load.emplace_back("On", Opt::str(u"Load"));
  return Opt::tuple({Opt::map(save), Opt::map(load), Opt::map(history), Opt::map(more),
                     Opt::map(item(u"Cancel", u"cancel", kMenuClose))});
}

// The settings window: the message speed, the auto-click wait and the reveal they give, the
// screen mode, the fonts of the virtual fonts, the volumes and the key map.
Opt sampleConfigWindow() {
  const auto words = [](std::initializer_list<std::u16string> list) {
    std::vector<Opt> out;
    for (const std::u16string& w : list) out.push_back(Opt::str(w));
    return Opt::tuple(std::move(out));
  };
  const auto tab = [](const char16_t* name, const char16_t* type) {
    return std::vector<Opt::Entry>{{"Name", Opt::str(name)}, {"Type", Opt::str(type)}};
  };
  auto general = tab(kConfigGeneralTab, u"General");
  general.emplace_back("Items", words({u"UserMessageSpeed", u"AutoClickWait", u"@MessagePreview", u"-", u"ScreenMode",
                                       u"VirtualFontName_" + std::u16string(kMessageFont), u"-", u"@AudioClasses"}));
  return Opt::map({{"Tabs", Opt::tuple({Opt::map(general), Opt::map(tab(kConfigSoundTab, u"Audio")),
                                        Opt::map(tab(kConfigKeyTab, u"Key"))})},
                   // The preview shows its whole text until its "Test" button runs it.
                   {"MessagePreviewManualMode", Opt::integer(1)},
                   {"MessagePreviewVirtualFont", Opt::str(kMessageFont)}});
}

}  // namespace

testsupport::SecWriter sampleScenario(const std::u16string& application) {
  namespace attr = kiv::attr;
  constexpr std::int32_t kBackground = 0, kBands = 2, kRule = 3;
  // 0xA1 (a background as graph layer 1, every other layer of the graph area deleted): option 0
  // the picture, 1 the transition type (0 at once, 4 crossfade), 5 the layer, 6 the time in
  // 10 ms units.
  const auto showBackground = [](std::int32_t picture, std::int32_t type, std::int32_t ms) {
    return Command(0xA1)
        .option(0, value::integer(picture))
        .option(1, value::integer(type))
        .option(5, value::integer(kBackgroundLayer))
        .option(6, value::integer(ms / 10));
  };
  // 0xA6 (a transition of what changed since the freeze): option 0 the type (-1 freeze, 4
  // crossfade), 2 the rule, 3 the softness of its edge, 5 the time in milliseconds.
  const Command freeze = Command(0xA6).option(0, value::integer(-1));
  const Command wipe = Command(0xA6)
                           .option(2, value::integer(kRule))
                           .option(3, value::integer(64))
                           .option(5, value::integer(kWipeMs));
  const Command crossfade =
      Command(0xA6).option(0, value::integer(4)).option(5, value::integer(kCrossfadeMs));
  Command character(0x180);
  character.option(0, value::integer(kCharacterLayer))
      .option(attrTag(attr::kImage), value::real(1))
      .option(attrTag(attr::kX), value::real(kCharacterX))
      .option(attrTag(attr::kY), value::real(kCharacterY));
  // The character takes the mouse only while the game waits for a click on her (0x181 changes
  // the layer), so that the click waits hear every other click.
  const auto characterTakesMouse = [](bool takes) {
    return Command(0x181)
        .option(0, value::integer(kCharacterLayer))
        .option(attrTag(attr::kMouseEnabled), value::real(takes ? 1 : 0))
        .option(attrTag(attr::kMouseTransparent), value::real(takes ? 0 : 1));
  };
  // 0xF0: a movie layer, its source opened and run at once.
  Command movie(0xF0);
  movie.option(0, value::integer(kMovieLayer))
      .option(attrTag(attr::kSrc), value::real(kMovieResource))
      .option(attrTag(attr::kX), value::real(kMovieX))
      .option(attrTag(attr::kY), value::real(kMovieY))
      .option(attrTag(attr::kState), value::real(2));
  // The event wait: 0x1D1 makes the timer (0 id, 1 delay, 2 period, 3 fixed rate), 0x1D0 and
  // 0x1C0 the handlers (1 code, 2 use count, 3 timer or layer, 4 mouse code: 2 left press), 0x1D3
  // starts the timer, 0x1B0 waits; afterwards 0x1D2 deletes the timer and its handler and 0x1B2
  // every handler left (the click handler when the character was not clicked).
  const Command timer = Command(0x1D1)
                            .option(0, value::integer(kTimerId))
                            .option(2, value::integer(kTickMs))
                            .option(3, value::integer(1));
  const Command onTick = Command(0x1D0).option(1, value::address("tick")).option(3, value::integer(kTimerId));
  const Command onClick = Command(0x1C0)
                              .option(1, value::address("picked"))
                              .option(2, value::integer(1))
                              .option(3, value::integer(kCharacterLayer))
                              .option(4, value::integer(2));

  StreamBuilder s;
  // The player may save and load from the start (0x41 and 0x43: the save and load groups on).
  s.command(Command(0x41).option(0, value::boolean(true)))
      .command(Command(0x43).option(0, value::boolean(true)))
      .command(set(kSeen, intOf(kSeen, 1).i32(1).op(op::add32), 1))
      .command(Command(0xA0)
                   .option(0, value::integer(0))
                   .option(1, value::integer(0))
                   .option(2, value::integer(kSampleWidth))
                   .option(3, value::integer(kSampleHeight)));
  defineStage(s);
  // The message window with its buttons from the start; the two frames of the click-wait mark
  // and of the choice's mark; the auto mode waits for the voice too.
  setUpMessageWindow(s);
  showButtons(s);
  s.command(Command(0x61)
                .option(0, value::integer(kMarkFrameMs))
                .option(1, value::integer(kFirstMarkResource))
                .option(1, value::integer(kFirstMarkResource + 1)))
      .command(Command(0x72)
                   .option(0, value::integer(kMarkFrameMs))
                   .option(1, value::integer(kFirstChoiceMarkResource))
                   .option(1, value::integer(kFirstChoiceMarkResource + 1)))
      .command(Command(0x68).option(0, value::integer(kVoiceSound)));

  // The hill in spring, the first chapter: the bands, the crossfade to the background with the
  // music, the character through the wipe.
  s.command(Command(0x44).option(0, text(kChapterHill)))
      .command(playSound(kMusic, kMusicClass, kMusicResource, 8000))
      .command(showBackground(kBands, 0, 0))
      .command(showBackground(kBackground, 4, kCrossfadeMs))
      .command(freeze)
      .command(character)
      .command(wipe);
  for (std::int32_t page : {kPageWind, kPageTraveller}) {
    beginPage(s, page);
    showPage(s, page);
    s.command(0x60);
  }
  // Her call is heard and kept with the page in the history.
  beginPage(s, kPageCall);
  s.command(playSound(kVoiceSound, kVoiceClass, kVoiceResource, 10000))
      .command(Command(0x82).option(0, value::integer(kVoiceResource)).option(1, value::integer(kVoiceClass)));
  showPage(s, kPageCall);
  s.command(0x60);
  // She waits for a click on her; the timer's last tick ends the wait.
  beginPage(s, kPageWave);
  showPage(s, kPageWave);
  s.command(set(kTicks, Expr().i32(0)))
      .command(set(kPicked, Expr().i32(0)))
      .command(characterTakesMouse(true))
      .command(timer)
      .command(onTick)
      .command(onClick)
      .command(Command(0x1D3).option(0, value::integer(kTimerId)))
      .command(0x1B0)
      .command(Command(0x1D2).option(0, value::integer(kTimerId)))
      .command(Command(0x1B2).option(1, value::boolean(true)))
      .command(characterTakesMouse(false))
      .command(0x60);
  // The memory: the movie over the scene, waited for to its end, when its picture goes.
  beginPage(s, kPageMemory);
  showPage(s, kPageMemory);
  s.command(movie)
      .command(Command(0xF2).option(0, value::integer(kMovieLayer)).option(1, value::boolean(false)))
      .command(set(kMovieDone, Expr().i32(1)))
      .command(0x60);
  dialogue(s);
  // The choice: the question and one option a line in the message window, then the wait for
  // the player's pick; each branch has its page.
  beginPage(s, kPageChoice);
  s.text(kQuestion)
      .command(0x1F8)
      .command(Command(0x71).option(1, text(kChoiceHill)).option(2, value::address("hill")))
      .command(0x1F8)
      .command(Command(0x71).option(1, text(kChoiceRiver)).option(2, value::address("river")))
      .command(0x70);
  for (const auto& [label, branch, page] : {std::tuple{"hill", 1, kPageHill}, std::tuple{"river", 2, kPageRiver}}) {
    s.label(label)
        .command(set(kBranch, Expr().i32(branch)))
        .command(playSound(kClick, kEffectsClass, kClickResource, 10000));
    beginPage(s, page);
    showPage(s, page);
    s.command(0x60).command(cmd::jump("dusk"));
  }
  // Dusk, the second chapter: the evening sky crossfades in behind her, and the branches join.
  s.label("dusk").command(Command(0x44).option(0, text(kChapterDusk)));
  beginPage(s, kPageDusk);
  s.command(freeze).command(showBackground(kDuskResource, 0, 0)).command(character).command(crossfade);
  showPage(s, kPageDusk);
  s.command(0x60);
  // The end: the message window goes, the scene fades to the end card, which waits for a click.
  beginPage(s, kPageEnd);
  s.command(Command(0x1F1).option(0, value::integer(-2)).option(attrTag(attr::kVisible), value::real(0)))
      .command(showBackground(kEndCardResource, 4, 2 * kCrossfadeMs))
      .command(Command(0x1F0).option(0, value::integer(kEndWindow)))
      .command(Command(0x219).option(0, value::integer(kEndWindow)).option(1, value::boolean(false)))
      .command(Command(0x1F1)
                   .option(0, value::integer(kEndWindow))
                   .option(2, value::integer(0))
                   .option(3, value::integer(0))
                   .option(4, value::integer(400))
                   .option(5, value::integer(120))
                   .option(attrTag(attr::kX), value::real((kSampleWidth - 400) / 2))
                   .option(attrTag(attr::kY), value::real(kSampleHeight / 2 - 50))
                   .option(attrTag(attr::kVisible), value::real(1)))
      .command(Command(0x1FF).option(0, value::integer(kEndWindow)).option(6, value::integer(1)))
      .command(Command(0x200)
                   .option(0, value::integer(kEndWindow))
                   .option(1, text(kMessageFont))
                   .option(4, value::integer(40))
                   .option(5, value::integer(0xF0F0FF)))
      .command(Command(0x212).option(0, value::integer(kEndWindow)));
  showPage(s, kPageEnd);
  s.command(0x60)
      .command(set(kDone, Expr().i32(1)))
      .command(0x01)
      // The timer's handler: the last tick ends the wait.
      .label("tick")
      .command(set(kTicks, intOf(kTicks).i32(1).op(op::add32)))
      .command(cmd::retIf(Expr().append(intOf(kTicks)).i32(kTickCount).op(op::lt32).halt()))
      .command(Command(0x1B1))
      .command(cmd::ret())
      // The character's handler, used once: her answer in place of the page.
      .label("picked")
      .command(set(kPicked, Expr().i32(1)))
      .command(0x1F7)
      .text(kPickedLine)
      .command(cmd::ret());

  testsupport::InterpScenarioPlan plan;
  // The interpreter's variables, then the dialogue's speakers.
  for (int i = 0; i < 16; ++i) plan.gameMembers.emplace_back("v" + std::to_string(i), testsupport::TypeDesc::prim(2));
  plan.gameMembers.emplace_back("d", testsupport::TypeDesc::prim(5));
  plan.gameMembers.emplace_back("s", testsupport::TypeDesc::prim(6));
  plan.gameMembers.emplace_back("b", testsupport::TypeDesc::prim(0));
  plan.gameMembers.emplace_back("speakers", testsupport::TypeDesc::array(2, testsupport::TypeDesc::prim(6)));
  plan.extraOptions = testsupport::gameOptions(kSampleTitle, application, u"Sample", kSampleWidth, kSampleHeight);
  plan.extraOptions.insert(plan.extraOptions.end(), {
      // The player's volume settings, one per class.
      {"AudioClasses", Opt::tuple({Opt::map({{"Id", Opt::integer(kMusicClass)}, {"Name", Opt::str(u"Music")}}),
                                   Opt::map({{"Id", Opt::integer(kEffectsClass)}, {"Name", Opt::str(u"Effects")}}),
                                   Opt::map({{"Id", Opt::integer(kVoiceClass)}, {"Name", Opt::str(u"Voices")}})})},
      {"MainMenu", Opt::map({{"Items", sampleMenuItems()}})},
      // The key map players expect (see the header).
      {"InitialKeyMap", Opt::tuple({Opt::str(u"MouseLButton:Scenario.SkipFeed"), Opt::str(u"Enter:Scenario.SkipFeed"),
                                    Opt::str(u"MouseRButton:Scenario.HideFrames"), Opt::str(u"H:Scenario.HideFrames"),
                                    Opt::str(u"MouseWheelPositive:Scenario.MessageHistory"),
                                    Opt::str(u"Esc:Scenario.MainMenu"), Opt::str(u"M:Scenario.MainMenu"),
                                    Opt::str(u"S:Scenario.Save"), Opt::str(u"L:Scenario.Load"),
                                    Opt::str(u"F5:Scenario.QuickSave"), Opt::str(u"F9:Scenario.QuickLoad"),
                                    Opt::str(u"Ctrl:Scenario.FastForwardOnForced"),
                                    Opt::str(u"/Ctrl:Scenario.FastForwardOff"),
                                    Opt::str(u"Space:Scenario.AutoClickToggle"),
                                    Opt::str(u"F2:Scenario.Config")})},
      {"ConfigWindow", sampleConfigWindow()},
      // The message text's face, which the player may change in the settings window.
      {"VirtualFontMappings", Opt::tuple({Opt::str(std::u16string(kMessageFont) + u":Message font::" + kMessageFace)})},
      // A check point per page, in one zone, so that read marks survive a rebuilt story.
      {"CPM_COUNT", Opt::integer(kPageCount)},
      {"CPM_ZONES", Opt::tuple({Opt::map({{"Name", Opt::str(u"story")},
                                          {"IdLower", Opt::integer(0)},
                                          {"IdUpper", Opt::integer(kPageCount)}})})},
      // Closing the window keeps the game in the save-on-exit slot.
      {"SaveOnExitEnabled", Opt::integer(1)},
      // The history can go back to any of the story's pages, also in a loaded game.
      {"UserCmdRewind", Opt::map({{"MaxCount", Opt::integer(kPageCount)}})},
      {"SaveGameContextQueue", Opt::integer(1)},
  });
  for (std::int32_t i = 0; const char* name : {"bg", "chara", "bands", "rule"})
    plan.resources.push_back({name, "image", "file-iar", {{"path", kSampleArchive}, {"arc-index", i++}}});
  plan.resources.push_back({"music", "audio", "file-ogg", {{"path", kMusicFile}}});
  plan.resources.push_back({"click", "audio", "file-wav", {{"path", kClickFile}}});
  for (std::int32_t i = 0; i < 9; ++i)
    plan.resources.push_back({"frame" + std::to_string(i), "image", "file-iar",
                              {{"path", kSampleArchive}, {"arc-index", kFirstFramePiece + i}}});
  plan.resources.push_back({"movie", "video", "file-mpg", {{"path", kMovieFile}}});
  for (std::int32_t i = 0; i < 2; ++i)
    plan.resources.push_back({"mark" + std::to_string(i), "image", "file-iar",
                              {{"path", kSampleArchive}, {"arc-index", kFirstMarkPiece + i}}});
  for (std::int32_t i = 0; i < 4 * kButtonCount; ++i)
    plan.resources.push_back({"button" + std::to_string(i), "image", "file-iar",
                              {{"path", kSampleArchive}, {"arc-index", kFirstButtonPiece + i}}});
  plan.resources.push_back({"voice", "audio", "file-wav", {{"path", kVoiceFile}}});
  plan.resources.push_back({"dusk", "image", "file-iar", {{"path", kSampleArchive}, {"arc-index", kDuskPiece}}});
  plan.resources.push_back({"end", "image", "file-iar", {{"path", kSampleArchive}, {"arc-index", kEndCardPiece}}});
  for (std::int32_t i = 0; i < 2; ++i)
    plan.resources.push_back({"choice" + std::to_string(i), "image", "file-iar",
                              {{"path", kSampleArchive}, {"arc-index", kFirstChoiceMarkPiece + i}}});
  // The files beside it: the start-up tells the player when one is missing.
  const auto wide = [](const char* name) { return std::u16string(name, name + std::char_traits<char>::length(name)); };
  testsupport::SecWriter scenario = testsupport::interpScenario(s, plan);
  scenario.requiredFiles(
      {wide(kSampleArchive), wide(kMusicFile), wide(kClickFile), wide(kVoiceFile), wide(kMovieFile)});
  return scenario;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sampleSounds() {
  return {{kMusicFile, testsupport::encodeOggVorbis(music(), 2, kSoundRate)},
          {kClickFile, testsupport::pcmWav16(click(), 1, kSoundRate)},
          {kVoiceFile, testsupport::pcmWav16(voice(), 1, kSoundRate)}};
}

void writeSample(const std::string& scenarioPath, const std::u16string& application) {
  sampleScenario(application).writeFile(scenarioPath);
  const std::filesystem::path folder = std::filesystem::path(scenarioPath).parent_path();
  auto files = sampleSounds();
  files.emplace_back(kSampleArchive, sampleArchive());
  for (const auto& [name, bytes] : files) {
    if (bytes.empty()) throw std::runtime_error("no encoder for " + name);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + (folder / name).string());
  }
  testsupport::MoviePlan movie;
  movie.width = kMovieWidth;
  movie.height = kMovieHeight;
  movie.fps = kMovieFps;
  movie.frames = kMovieFrames;
  movie.gop = 10;
  if (!testsupport::writeMovieFile((folder / kMovieFile).string(), movie))
    throw std::runtime_error("cannot write " + (folder / kMovieFile).string());
}

}  // namespace vell::samples
