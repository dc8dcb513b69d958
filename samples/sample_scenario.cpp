#include "samples/sample_scenario.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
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

// 0x110: plays a new sound that stays when it ends; 0x116: waits until it ends (no skipping).
Command playSound(std::int32_t id, std::int32_t resource, std::int32_t volume) {
  return Command(0x110)
      .option(0, value::integer(id))
      .option(1, value::integer(id))
      .option(2, value::integer(resource))
      .option(3, value::boolean(false))
      .option(4, value::integer(volume));
}
Command waitForSound(std::int32_t id) {
  return Command(0x116).option(0, value::integer(id)).option(1, value::boolean(false));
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

std::shared_ptr<image::Image> drawSampleBackground() {
  auto img = image::ImageBRGB::create(kSampleWidth, kSampleHeight, 4);
  constexpr int kHorizon = 300;
  for (int y = 0; y < kSampleHeight; ++y)
    for (int x = 0; x < kSampleWidth; ++x) {
      std::uint32_t c;
      const double hill = kHorizon - 40 - 35 * std::sin(x / 70.0) - 20 * std::sin(x / 23.0 + 1);
      if (y < hill && y < kHorizon) {
        const double t = y / static_cast<double>(kHorizon);
        c = rgb(70 + 120 * t, 120 + 90 * t, 220 + 30 * t);  // the sky, lighter toward the horizon
      } else if (y < kHorizon) {
        c = rgb(60 + (x * 7 + y * 3) % 11, 130 - (y - hill) / 2, 70);  // the hills
      } else {
        const bool tile = ((x / 40) + ((y - kHorizon) / 20)) % 2 == 0;
        c = tile ? rgb(150, 120, 80) : rgb(135, 105, 70);  // the ground
      }
      img->setPixel(x, y, c);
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

namespace {

// The message: the text runs and ruby pairs in order; a run of "\n" is a line break.
struct MessagePart {
  const char16_t* text;
  const char16_t* ruby;  // null: plain text
};
constexpr MessagePart kMessage[] = {
    {u"\x543E\x8F29\x306F", nullptr},  // 吾輩は
    {u"\x732B", u"\x306D\x3053"},       // 猫 (ねこ)
    {u"\x3067\x3042\x308B\x3002\x540D\x524D\x306F\x307E\x3060\x7121\x3044\x3002", nullptr},  // である。名前はまだ無い。
    {u"\n", nullptr},
    {u"Latin text beside \x65E5\x672C\x8A9E, with ruby over ", nullptr},  // 日本語
    {u"\x6F22\x5B57", u"\x304B\x3093\x3058"},  // 漢字 (かんじ)
    {u".", nullptr},
};

// One 16 x 16 third of the frame.
std::shared_ptr<image::Image> framePiece(const image::Image& frame, int piece) {
  auto img = image::ImageBARGB::create(kFramePieceSize, kFramePieceSize);
  const int x0 = piece % 3 * kFramePieceSize, y0 = piece / 3 * kFramePieceSize;
  for (int y = 0; y < kFramePieceSize; ++y)
    for (int x = 0; x < kFramePieceSize; ++x) img->setPixel(x, y, frame.getPixel(x0 + x, y0 + y));
  return img;
}

Expr text(const std::u16string& t) { return value::string(testsupport::interp::kI8, t, 65001); }

// The message window set up and the message shown: the frame and the rectangle on the default
// window (0x1F5 the nine pieces with their reach and stretched copies, 0x1F1 the rectangle and
// the layer's position), the base attributes pushed (0x200: face, size, white) with an edge
// (0x20E), the ruby attributes (0x1FA: face, size, yellow), then the text.
void showMessage(StreamBuilder& s) {
  namespace attr = kiv::attr;
  Command frame(0x1F5);
  for (int i = 0; i < 9; ++i) frame.option(1, value::integer(kFirstFrameResource + i));
  for (std::uint8_t tag = 2; tag <= 5; ++tag) frame.option(tag, value::integer(kFramePadding));
  frame.option(8, value::integer(1)).option(9, value::integer(1));
  s.command(frame)
      .command(Command(0x1F1)
                   .option(2, value::integer(0))
                   .option(3, value::integer(0))
                   .option(4, value::integer(kMessageWidth))
                   .option(5, value::integer(kMessageHeight))
                   .option(static_cast<std::uint8_t>(16 + attr::kX), value::real(kMessageX))
                   .option(static_cast<std::uint8_t>(16 + attr::kY), value::real(kMessageY))
                   .option(static_cast<std::uint8_t>(16 + attr::kVisible), value::real(1)))
      .command(Command(0x200)
                   .option(1, text(kMessageFace))
                   .option(4, value::integer(kMessageSize))
                   .option(5, value::integer(0xFFFFFF)))
      .command(0x20E)
      .command(Command(0x1FA)
                   .option(1, text(kMessageFace))
                   .option(4, value::integer(kRubySize))
                   .option(5, value::integer(0xFFE040)));
  for (const MessagePart& part : kMessage) {
    if (part.ruby)
      s.command(Command(0x1F9).option(1, text(part.text)).option(2, text(part.ruby)));
    else if (part.text == std::u16string_view(u"\n"))
      s.command(0x1F8);
    else
      s.text(part.text);
  }
}

// Two speakers talk in windows of their own that the stage places: the character (its layer
// bound to the actor "Hero", whose image the stage knows by a name rule, with the body's box and
// the top of its head as the point a window goes near) and a voice off the picture ("Friend", a
// fixed point at the top right). Each window goes near its speaker, off the bodies, and the
// second also off the first; both are revealed, heard out with a click, then removed, so the
// scene goes on as it was. The stage's definitions live in the system context, so they are made
// afresh on every run.
void stageDialogue(StreamBuilder& s) {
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
  const auto line = [&](std::int32_t window, std::uint32_t speaker, const char16_t* said) {
    Command frame(0x1F5);
    frame.option(0, value::integer(window));
    for (int i = 0; i < 9; ++i) frame.option(1, value::integer(kFirstFrameResource + i));
    for (std::uint8_t tag = 2; tag <= 5; ++tag) frame.option(tag, value::integer(kFramePadding));
    frame.option(8, value::integer(1)).option(9, value::integer(1));
    // The window goes near its speaker (one, at `speaker` in the list), weighs the other speaker
    // as an other, and avoids the message window (-2) and the dialogue's windows before it.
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
    // An aside: the message history keeps the story's message only.
    s.command(Command(0x1F0).option(0, value::integer(window)))
        .command(Command(0x219).option(0, value::integer(window)).option(1, value::boolean(false)))
        .command(frame)
        .command(Command(0x200)
                     .option(0, value::integer(window))
                     .option(1, text(kMessageFace))
                     .option(4, value::integer(kMessageSize - 4))
                     .option(5, value::integer(0xFFFFFF)))
        .command(Command(0x1F6).option(0, value::integer(window)).option(2, text(said)))
        .command(place)
        .command(Command(0x213).option(0, value::integer(window)));
  };
  line(kDialogueWindow, 0, u"Over here! The stage keeps my words near me.");
  line(kDialogueWindow + 1, 1, u"And mine up here, clear of yours.");
  // Hidden first: a player of the scene that has no layer commands (the headless render the
  // end-to-end test compares with) still ends on the scene without them.
  const auto hide = [](std::int32_t window) {
    return Command(0x1F1).option(0, value::integer(window)).option(16 + kiv::attr::kVisible, value::real(0));
  };
  s.command(playSound(kClick, kClickResource, 10000))
      .command(waitForSound(kClick))
      .command(hide(kDialogueWindow))
      .command(hide(kDialogueWindow + 1))
      .command(Command(0x171)
                   .option(2, value::integer(kDialogueWindow))
                   .option(3, value::integer(kDialogueWindow + 1)));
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
  const auto tag = [](int index) { return static_cast<std::uint8_t>(16 + index); };
  for (int b = 0; b < kButtonCount; ++b) {
    const std::int32_t first = kFirstButtonResource + 4 * b;
    Command c(0x140);
    c.option(0, value::integer(kFirstButtonLayer + b)).option(1, value::integer(-2));
    if (buttons[b].on) c.option(3, text(buttons[b].on));
    c.option(2, text(buttons[b].off));
    c.option(tag(72), value::real(first))
        .option(tag(73), value::real(first + 2))
        .option(tag(74), value::real(first + 1))
        .option(tag(75), value::real(first + 2))
        .option(tag(76), value::real(first + 3))
        .option(tag(attr::kX),
                value::real(kMessageWidth - kButtonCount * (kButtonWidth + kButtonGap) + kButtonGap +
                            b * (kButtonWidth + kButtonGap)))
        .option(tag(attr::kY), value::real(kMessageHeight - kButtonHeight))
        .option(tag(attr::kVisible), value::real(1));
    s.command(c);
  }
}

}  // namespace

std::u16string sampleMessageText() {
  std::u16string t;
  for (const MessagePart& part : kMessage)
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
  const auto words = [](std::initializer_list<const char16_t*> list) {
    std::vector<Opt> out;
    for (const char16_t* w : list) out.push_back(Opt::str(w));
    return Opt::tuple(std::move(out));
  };
  const auto tab = [](const char16_t* name, const char16_t* type) {
    return std::vector<Opt::Entry>{{"Name", Opt::str(name)}, {"Type", Opt::str(type)}};
  };
  auto general = tab(kConfigGeneralTab, u"General");
  general.emplace_back("Items", words({u"UserMessageSpeed", u"AutoClickWait", u"@MessagePreview", u"-", u"ScreenMode",
                                       u"VirtualFontName_SampleFont", u"-", u"@AudioClasses"}));
  return Opt::map({{"Tabs", Opt::tuple({Opt::map(general), Opt::map(tab(kConfigSoundTab, u"Audio")),
                                        Opt::map(tab(kConfigKeyTab, u"Key"))})},
                   // The preview shows its whole text until its "Test" button runs it.
                   {"MessagePreviewManualMode", Opt::integer(1)},
                   {"MessagePreviewVirtualFont", Opt::str(u"SampleFont")}});
}

}  // namespace

testsupport::SecWriter sampleScenario(const std::u16string& application) {
  namespace attr = kiv::attr;
  auto imageOption = [](Command c, int index, double v) {
    return c.option(static_cast<std::uint8_t>(index + 16), value::real(v));  // attribute tags: index + 16
  };
  constexpr std::int32_t kBackground = 0, kBands = 2, kRule = 3;
  // 0xA1 (a background as graph layer 1): option 0 the picture, 1 the transition type (0 at once,
  // 4 crossfade, negative: freeze the picture for a later transition), 5 the layer, 6 the time in
  // 10 ms units.
  const auto showBackground = [](std::int32_t picture, std::int32_t type, std::int32_t ms) {
    return Command(0xA1)
        .option(0, value::integer(picture))
        .option(1, value::integer(type))
        .option(5, value::integer(kBackgroundLayer))
        .option(6, value::integer(ms / 10));
  };
  // 0xA6 (a transition of what changed since the freeze): option 0 the type, 2 the rule, 3 the
  // softness of its edge, 5 the time in milliseconds.
  const Command freeze = Command(0xA6).option(0, value::integer(-1));
  const Command wipe = Command(0xA6)
                           .option(2, value::integer(kRule))
                           .option(3, value::integer(64))
                           .option(5, value::integer(kWipeMs));
  Command character(0x180);
  character.option(0, value::integer(kCharacterLayer));
  character = imageOption(character, attr::kImage, 1);
  character = imageOption(character, attr::kX, kCharacterX);
  character = imageOption(character, attr::kY, kCharacterY);
  // 0xF0: a movie layer, its source opened and run at once.
  Command movie(0xF0);
  movie.option(0, value::integer(kMovieLayer));
  movie = imageOption(movie, attr::kSrc, kMovieResource);
  movie = imageOption(movie, attr::kX, kMovieX);
  movie = imageOption(movie, attr::kY, kMovieY);
  movie = imageOption(movie, attr::kState, 2);
  // The character takes the mouse, so that a click on it reaches its handler.
  character = imageOption(character, attr::kMouseEnabled, 1);
  character = imageOption(character, attr::kMouseTransparent, 0);
  // The event wait: 0x1D1 makes the timer (0 id, 1 delay, 2 period, 3 fixed rate), 0x1D0 and
  // 0x1C0 the handlers (1 code, 2 use count, 3 timer or layer, 4 mouse code: 2 left press), 0x1D3
  // starts the timer, 0x1B0 waits; 0x1D2 deletes the timer and its handler afterwards.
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
                   .option(3, value::integer(kSampleHeight)))
      .command(playSound(kMusic, kMusicResource, 8000))
      .command(showBackground(kBands, 0, 0))
      .command(showBackground(kBackground, 4, kCrossfadeMs))
      .command(freeze)
      .command(character)
      .command(wipe)
      // The click-wait mark: two frames after the text.
      .command(Command(0x61)
                   .option(0, value::integer(kMarkFrameMs))
                   .option(1, value::integer(kFirstMarkResource))
                   .option(1, value::integer(kFirstMarkResource + 1)));
  showMessage(s);
  showButtons(s);
  s.command(0x60)
      .command(set(kClicks, Expr().i32(0)))
      .label("click")
      .command(playSound(kClick, kClickResource, 10000))
      .command(waitForSound(kClick))
      .command(set(kClicks, intOf(kClicks).i32(1).op(op::add32)))
      .command(cmd::jumpIf(Expr().append(intOf(kClicks)).i32(kClickCount).op(op::lt32).halt(), "click"))
      .command(waitForSound(kMusic))
      .command(set(kMusicDone, Expr().i32(1)))
      .command(movie)
      .command(Command(0xF2).option(0, value::integer(kMovieLayer)).option(1, value::boolean(false)))
      .command(set(kMovieDone, Expr().i32(1)))
      .command(set(kTicks, Expr().i32(0)))
      .command(set(kPicked, Expr().i32(0)))
      .command(timer)
      .command(onTick)
      .command(onClick)
      .command(Command(0x1D3).option(0, value::integer(kTimerId)))
      .command(0x1B0)
      .command(Command(0x1D2).option(0, value::integer(kTimerId)));
  stageDialogue(s);
  // The choice: the question and one option a line in the message window, then the wait for
  // the player's pick; each branch has its line, waits for a click and the two join.
  s.command(0x1F7)
      .text(kQuestion)
      .command(0x1F8)
      .command(Command(0x71).option(1, text(kChoiceHill)).option(2, value::address("hill")))
      .command(0x1F8)
      .command(Command(0x71).option(1, text(kChoiceRiver)).option(2, value::address("river")))
      .command(0x70)
      .label("hill")
      .command(set(kBranch, Expr().i32(1)))
      .command(0x1F7)
      .text(kHillLine)
      .command(cmd::jump("joined"))
      .label("river")
      .command(set(kBranch, Expr().i32(2)))
      .command(0x1F7)
      .text(kRiverLine)
      .label("joined")
      .command(0x60)
      .command(Command(0x3C).option(0, value::integer(kPauseMs)))
      .command(set(kPaused, Expr().i32(1)))
      .command(set(kCounter, Expr().i32(0)))
      .label("loop")
      .command(set(kCounter, intOf(kCounter).i32(1).op(op::add32)))
      .command(cmd::jumpIf(Expr().append(intOf(kCounter)).i32(kLoopCount).op(op::lt32).halt(), "loop"))
      .command(cmd::call("double"))
      .command(Command(0x40).option(1, testsupport::value::string(testsupport::interp::kI8, kSaveName, 65001)))
      .command(set(kHeld, Expr().i32(0)))
      .label("hold")
      .command(set(kHeld, intOf(kHeld).i32(1).op(op::add32)))
      .command(cmd::jumpIf(Expr().append(intOf(kHeld)).i32(kHoldCount).op(op::lt32).halt(), "hold"))
      .command(set(kDone, Expr().i32(1)))
      .command(0x01)
      // The timer's handler: the last tick ends the wait.
      .label("tick")
      .command(set(kTicks, intOf(kTicks).i32(1).op(op::add32)))
      .command(cmd::retIf(Expr().append(intOf(kTicks)).i32(kTickCount).op(op::lt32).halt()))
      .command(Command(0x1B1))
      .command(cmd::ret())
      // The character's handler, used once: the line in place of the message.
      .label("picked")
      .command(set(kPicked, Expr().i32(1)))
      .command(0x1F7)
      .text(kPickedLine)
      .command(cmd::ret())
      .label("double")
      .command(set(kDoubled, intOf(kCounter).i32(2).op(op::mul32)))
      .command(cmd::ret());

  testsupport::InterpScenarioPlan plan;
  // The interpreter's variables, then the dialogue's speakers.
  for (int i = 0; i < 16; ++i) plan.gameMembers.emplace_back("v" + std::to_string(i), testsupport::TypeDesc::prim(2));
  plan.gameMembers.emplace_back("d", testsupport::TypeDesc::prim(5));
  plan.gameMembers.emplace_back("s", testsupport::TypeDesc::prim(6));
  plan.gameMembers.emplace_back("b", testsupport::TypeDesc::prim(0));
  plan.gameMembers.emplace_back("speakers", testsupport::TypeDesc::array(2, testsupport::TypeDesc::prim(6)));
  plan.extraOptions = {
      {"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
      {"Title", Opt::str(kSampleTitle)},
      {"Registry", Opt::map({{"Manufacturer", Opt::str(u"Vell")},
                             {"Application", Opt::str(application)},
                             {"Category", Opt::str(u"Sample")}})},
      {"MainWindow",
       Opt::map({{"ClientWidth", Opt::integer(kSampleWidth)}, {"ClientHeight", Opt::integer(kSampleHeight)}})},
      // The player's volume settings, one per class.
      {"AudioClasses", Opt::tuple({Opt::map({{"Id", Opt::integer(kMusic)}, {"Name", Opt::str(u"Music")}}),
                                   Opt::map({{"Id", Opt::integer(kClick)}, {"Name", Opt::str(u"Effects")}})})},
      // The right button opens the main menu (the history, more, close), the wheel
      // turned away the message history; Ctrl held skips, Space switches auto mode.
      {"MainMenu", Opt::map({{"Items", sampleMenuItems()}})},
      // S and L open the save and load windows, F5 saves quickly, F9 loads a quick save.
      {"InitialKeyMap", Opt::tuple({Opt::str(u"MouseRButton:Scenario.MainMenu"),
                                    Opt::str(u"MouseWheelPositive:Scenario.MessageHistory"),
                                    Opt::str(u"S:Scenario.Save"), Opt::str(u"L:Scenario.Load"),
                                    Opt::str(u"F5:Scenario.QuickSave"), Opt::str(u"F9:Scenario.QuickLoad"),
                                    Opt::str(u"Ctrl:Scenario.FastForwardOnForced"),
                                    Opt::str(u"/Ctrl:Scenario.FastForwardOff"),
                                    Opt::str(u"Space:Scenario.AutoClickToggle"),
                                    Opt::str(u"F2:Scenario.Config")})},
      // F2 opens the settings window.
      {"ConfigWindow", sampleConfigWindow()},
      {"VirtualFontMappings", Opt::tuple({Opt::str(u"SampleFont:Message font::IPAGothic")})},
  };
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
  // The files beside it: the start-up tells the player when one is missing.
  const auto wide = [](const char* name) { return std::u16string(name, name + std::char_traits<char>::length(name)); };
  testsupport::SecWriter scenario = testsupport::interpScenario(s, plan);
  scenario.requiredFiles({wide(kSampleArchive), wide(kMusicFile), wide(kClickFile), wide(kMovieFile)});
  return scenario;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sampleSounds() {
  return {{kMusicFile, testsupport::encodeOggVorbis(music(), 2, kSoundRate)},
          {kClickFile, testsupport::pcmWav16(click(), 1, kSoundRate)}};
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
