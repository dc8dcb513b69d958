/*
 * Builds the scenario a small test game runs from, and chooses the fonts it draws with. scenario()
 * first writes the command stream, then gathers the options, and interpScenario() joins the two
 * into the writer it returns. The Plan changes two option values and leaves the stream alone.
 * useGameFonts() shares no state with this: it writes a fontconfig file under the temporary folder
 * and hands it to the platform.
 */
#include "tests/support/settings_game.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/layers/layer_attributes.h"
#include "framework/platform/font.h"
#include "tests/support/command_builder.h"
#include "tests/support/expr_builder.h"

namespace vell::testsupport::settingsgame {

namespace {

Expr text(std::u16string_view t) { return value::string(interp::kI8, t, 65001); }

Opt words(std::initializer_list<const char16_t*> list) {
  std::vector<Opt> out;
  for (const char16_t* w : list) out.push_back(Opt::str(w));
  return Opt::tuple(std::move(out));
}

// Gives a label and a type only; scenario() builds the general tab by hand because that one also
// needs an "Items" list.
Opt tab(const char16_t* name, const char16_t* type) {
  return Opt::map({{"Name", Opt::str(name)}, {"Type", Opt::str(type)}});
}

}  // namespace

SecWriter scenario(const Plan& plan) {
  namespace attr = kiv::attr;
  StreamBuilder s;
  // The engine's message window (0x1F1: its text box and place) in the virtual font.
  s.command(Command(0x1F1)
                .option(2, value::integer(0))
                .option(3, value::integer(0))
                .option(4, value::integer(kMessageWidth))
                .option(5, value::integer(kMessageHeight))
                .option(static_cast<std::uint8_t>(16 + attr::kX), value::real(kMessageX))
                .option(static_cast<std::uint8_t>(16 + attr::kY), value::real(kMessageY))
                .option(static_cast<std::uint8_t>(16 + attr::kVisible), value::real(1)))
      .command(Command(0x200)
                   .option(1, text(kFontId))
                   .option(4, value::integer(24))
                   .option(5, value::integer(0xFFFFFF)))
      .text(kMessage)
      .command(0x60);
  // Both passes end in 0x60, as the first message does, so the game stops for three click waits
  // before 0x01 is reached.
  for (int i = 0; i < 2; ++i) s.command(0x1F7).text(kLongMessage).command(0x60);
  s.command(0x01);

  auto general = std::vector<Opt::Entry>{{"Name", Opt::str(kGeneralTab)}, {"Type", Opt::str(u"General")}};
  general.emplace_back("Items", words({u"UserMessageSpeed", u"AutoClickWait", u"@MessagePreview", u"-", kFontSetting,
                                       u"-", u"@AudioClasses"}));
  std::vector<Opt> classes;
  struct Class {
    const char16_t* name;
    std::int32_t parent;
  };
  // A row's position becomes the class's "Id", and parent holds such a position: "Rain" is row 7
  // with parent 3, so it belongs to "Ambience". Inserting a row means renumbering the parents that
  // point past it. If kClassCount grew without a new row, this would still compile, and the extra
  // row would have a null name and parent 0.
  const Class list[kClassCount] = {{u"Music", -1},         {u"Sound effects", -1}, {u"Voice", -1}, {u"Ambience", -1},
                                   {u"System sounds", -1}, {u"Vocals", 0},         {u"Footsteps", 1}, {u"Rain", 3},
                                   {u"Alerts", 4},         {u"Chimes", 4}};
  for (std::int32_t i = 0; i < kClassCount; ++i) {
    std::vector<Opt::Entry> c = {{"Id", Opt::integer(i)}, {"Name", Opt::str(list[i].name)}};
    // Top-level classes get no "Parent" entry; 0 is a real parent ("Vocals" under "Music"), so the
    // test has to let it through.
    if (list[i].parent >= 0) c.emplace_back("Parent", Opt::integer(list[i].parent));
    classes.push_back(Opt::map(std::move(c)));
  }

  InterpScenarioPlan p;
  p.extraOptions = gameOptions(kTitle, u"tessaro09sys", u"SettingsGame", kWidth, kHeight);
  // With the default plan the font mapping reads "MsgFont:Message font::IPAGothic". Its id has to
  // match the one in MessagePreviewVirtualFont and in the 0x200 command.
  p.extraOptions.insert(p.extraOptions.end(), {
      {"AudioClasses", Opt::tuple(std::move(classes))},
      // Commands with long titles beside the basic ones, so the key list has rows to scroll.
      {"InitialKeyMap", Opt::tuple({Opt::str(u"F2:Scenario.Config"), Opt::str(u"MouseRButton:Scenario.MainMenu"),
                                    Opt::str(u"MouseWheelPositive:Scenario.MessageHistory"),
                                    Opt::str(u"Ctrl:Scenario.FastForwardOnForced"),
                                    Opt::str(u"/Ctrl:Scenario.FastForwardOff"),
                                    Opt::str(u"Space:Scenario.AutoClickToggle")})},
      {"ConfigWindow", Opt::map({{"Tabs", Opt::tuple({Opt::map(general), tab(kSoundTab, u"Audio"),
                                                      tab(kKeyTab, u"Key")})},
                                 {"MessagePreviewManualMode", Opt::integer(plan.previewManualMode)},
                                 {"MessagePreviewVirtualFont", Opt::str(kFontId)}})},
      {"VirtualFontMappings", Opt::tuple({Opt::str(std::u16string(kFontId) + u":Message font::" + plan.messageFace)})},
  });
  return interpScenario(s, p);
}

bool useGameFonts() {
  // The lambda runs on the first completed call only, and a false result is kept too, so later
  // calls do not try again.
  static const bool done = [] {
    const auto dir = std::filesystem::temp_directory_path() / "vell-settings-game-fonts";
    std::filesystem::create_directories(dir);
    const auto conf = dir / "fonts.conf";
    // Written apart and renamed into place: tests running side by side read a whole file.
    const auto written = dir / ("fonts.conf." + std::to_string(::getpid()));
    std::ofstream out(written);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
           "<dir>/usr/share/fonts/opentype/ipafont-gothic</dir>\n"
           "<dir>/usr/share/fonts/opentype/ipafont-mincho</dir>\n"
           "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
           "<cachedir>" << (dir / "cache").string() << "</cachedir>\n</fontconfig>\n";
    // Closing flushes the buffered text, so the file is complete before the rename puts it under
    // its final name.
    out.close();
    std::error_code failed;
    std::filesystem::rename(written, conf, failed);
    if (failed) return false;
    return platform::useFontConfigFile(conf.string());
  }();
  return done;
}

}  // namespace vell::testsupport::settingsgame
