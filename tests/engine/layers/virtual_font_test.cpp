// Virtual font names: the declarations and their pitch field, the table's resolution and change
// events, the face list from the installed fonts (the project's private font set), and the
// engine windows' text renderers following the table.
#include "engine/layers/virtual_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/script/sec_reader.h"
#include "framework/core/message.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/font.h"
#include "framework/screen/component.h"
#include "framework/ui/style_factory.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/text_renderer.h"
#include "tests/support/style_sheet_loader.h"
#include "tests/support/headless_test.h"
#include "tests/support/sec_writer.h"

namespace kiv {
namespace {

using vell::testsupport::Opt;

class PrivateFonts : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(vell::platform::useFontConfigFile(VELL_TEST_FONTCONFIG_FILE)); }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateFonts);

TEST(VirtualFontDeclaration, FieldsAndPitchWords) {
  struct Case {
    std::u16string declaration;
    bool ok;
    std::u16string id, title;
    std::int32_t pitch;
    std::u16string face;
  };
  const Case cases[] = {
      {u"msg:Message:FIXED:MS Gothic", true, u"msg", u"Message", 1, u"MS Gothic"},
      {u"msg:Message::MS Gothic", true, u"msg", u"Message", 0, u"MS Gothic"},
      {u"a:b:VARIABLE:f", true, u"a", u"b", 2, u"f"},
      {u"a:b:FIXED+VARIABLE:f", true, u"a", u"b", 3, u"f"},
      {u"a:b:VARIABLE+FIXED+FIXED:f", true, u"a", u"b", 3, u"f"},
      // Empty words only before the first pitch word.
      {u"a:b:+FIXED:f", true, u"a", u"b", 1, u"f"},
      {u"a:b:++VARIABLE:f", true, u"a", u"b", 2, u"f"},
      {u"a:b:+:f", true, u"a", u"b", 0, u"f"},
      {u"a:b:FIXED+:f", false, {}, {}, 0, {}},
      {u"a:b:FIXED++VARIABLE:f", false, {}, {}, 0, {}},
      {u"a:b:fixed:f", false, {}, {}, 0, {}},
      {u"a:b:MONO:f", false, {}, {}, 0, {}},
      // The face ends at a further ":"; missing fields are empty.
      {u"a:b::face:more", true, u"a", u"b", 0, u"face"},
      {u"lonely", true, u"lonely", u"", 0, u""},
      {u"a:b", true, u"a", u"b", 0, u""},
      {u"", true, u"", u"", 0, u""},
  };
  for (const Case& c : cases) {
    std::u16string id = u"?", title = u"?", face = u"?";
    std::int32_t pitch = -1;
    const bool ok = parseVirtualFontDeclaration(c.declaration, id, title, pitch, face);
    EXPECT_EQ(ok, c.ok) << ::testing::PrintToString(c.declaration);
    if (!ok || !c.ok) continue;
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(pitch, c.pitch);
    EXPECT_EQ(face, c.face);
  }
}

class Listener final : public vell::core::ChangeListener {
 public:
  void onChanged(const vell::core::ChangeEvent& e) override { sources.push_back(e.source); }
  std::vector<const void*> sources;
};

class VirtualFonts : public vell::testsupport::HeadlessTest {
 protected:
  static void drain() {
    while (vell::core::MessagePump::getInstance().dispatchOne()) {
    }
  }
};

TEST_F(VirtualFonts, TableResolvesIdsAndAnnouncesEveryChange) {
  VirtualFontNameTable table;
  Listener l;
  table.addListener(&l);
  table.addListener(&l);
  table.addListener(nullptr);
  table.add(u"msg", u"Message", 1, u"MS Gothic");
  drain();
  ASSERT_EQ(l.sources.size(), 1u);
  EXPECT_EQ(l.sources[0], &table);

  // The default face, not the title, until the player chooses.
  EXPECT_EQ(table.getFontName(u"msg"), u"MS Gothic");
  EXPECT_EQ(table.getTitle(u"msg"), u"Message");
  // Names that are no virtual id stand for themselves.
  EXPECT_EQ(table.getFontName(u"IPAMincho"), u"IPAMincho");
  EXPECT_EQ(table.getTitle(u"other"), u"other");

  table.setFontName(u"msg", u"IPAPGothic");
  EXPECT_EQ(table.getFontName(u"msg"), u"IPAPGothic");
  table.setFontName(u"msg", u"IPAPGothic");  // the same again still fires
  table.setFontName(u"unknown", u"IPAPGothic");
  EXPECT_EQ(table.getFontName(u"unknown"), u"unknown");
  drain();
  EXPECT_EQ(l.sources.size(), 3u);
  table.setFontName(u"msg", u"");
  EXPECT_EQ(table.getFontName(u"msg"), u"MS Gothic");

  // A second declaration of an id keeps the first, but fires.
  table.add(u"msg", u"Other", 2, u"IPAMincho");
  EXPECT_EQ(table.getTitle(u"msg"), u"Message");
  EXPECT_EQ(table.find(u"msg")->pitchFilter, 1);
  drain();
  EXPECT_EQ(l.sources.size(), 5u);
  table.removeListener(&l);
  table.add(u"x", u"X", 0, u"f");
  drain();
  EXPECT_EQ(l.sources.size(), 5u);
}

std::unique_ptr<SecReader> scenarioWith(Opt options) {
  const auto file = vell::testsupport::SecWriter().charset(65001, 65001, 65001).options(std::move(options)).bytes();
  auto r = std::make_unique<SecReader>();
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
  EXPECT_TRUE(r->open(in, u"/tmp/scenario/game.sec5"));
  return r;
}

TEST_F(VirtualFonts, DeclarationsComeFromTheScenario) {
  const auto r = scenarioWith(Opt::map({{"VirtualFontMappings",
                                         Opt::tuple({Opt::str(u"msg:Message:FIXED:MS Gothic"), Opt::integer(5),
                                                     Opt::str(u"bad:Bad:FIXED+:IPAMincho"),
                                                     Opt::str(u"name:Name:+VARIABLE:IPAPMincho")})}}));
  VirtualFontNameTable table;
  EXPECT_EQ(readVirtualFontMappings(r.get(), table), (std::vector<std::u16string>{u"msg", u"name"}));
  EXPECT_EQ(table.entries().size(), 2u);
  EXPECT_EQ(table.find(u"name")->pitchFilter, 2);
  EXPECT_EQ(table.getFontName(u"name"), u"IPAPMincho");
  EXPECT_FALSE(table.find(u"bad"));
  EXPECT_TRUE(readVirtualFontMappings(nullptr, table).empty());
}

TEST_F(VirtualFonts, FaceListsFollowThePitchFilterAndTheCodePageLanguage) {
  struct Case {
    std::int32_t pitch;
    int codePage;
    std::vector<std::u16string> faces;
  };
  // The private font set: the four IPA faces (Japanese; the Gothic and Mincho of fixed pitch,
  // the P faces proportional) and DejaVu (no Japanese).
  const Case cases[] = {
      {0, 932, {u"IPAGothic", u"IPAMincho", u"IPAPGothic", u"IPAPMincho"}},
      {kPitchFixed, 932, {u"IPAGothic", u"IPAMincho"}},
      {kPitchVariable, 932, {u"IPAPGothic", u"IPAPMincho"}},
      {kPitchFixed | kPitchVariable, 932, {}},  // no face has both pitches
      {0, 0, {u"IPAGothic", u"IPAMincho", u"IPAPGothic", u"IPAPMincho"}},  // the system code page
      {kPitchFixed, 1252, {u"DejaVu Sans Mono", u"IPAGothic", u"IPAMincho"}},
  };
  for (const Case& c : cases) {
    FontEnumerator e(c.pitch);
    e.enumerate(c.codePage);
    EXPECT_EQ(e.faces(), c.faces) << "pitch " << c.pitch << ", code page " << c.codePage;
  }
  // Western text lists DejaVu once per family, whatever its styles.
  FontEnumerator all(0);
  all.enumerate(1252);
  EXPECT_EQ(std::count(all.faces().begin(), all.faces().end(), u"DejaVu Sans"), 1);
  EXPECT_TRUE(all.contains(u"DejaVu Serif"));
  EXPECT_FALSE(all.contains(u"Noto Sans CJK JP"));
}

// Counts what reaches its invalidation.
class Root final : public vell::imagecompo::Component {
 public:
  void invalidateRect(const vell::Rect& rect) override {
    ++invalidations;
    Component::invalidateRect(rect);
  }
  int invalidations = 0;
};

TEST_F(VirtualFonts, EngineWindowRenderersFollowTheTable) {
  vell::wul::StyleSheetObjectFactory factory;
  vell::wul::loadTestStyleSheet(
      "#messageFont { text-renderer: TextRenderer { face: \"IPAGothic\"; height: 18px; }; }\n"
      "#plain { width: 3px; }\n",
      factory);
  const auto r = scenarioWith(Opt::map(
      {{"WulVirtualFontMappings",
        Opt::tuple({Opt::map({{"WulId", Opt::str(u"messageFont")}, {"VirtualId", Opt::str(u"msg")}}),
                    Opt::map({{"WulId", Opt::str(u"plain")}, {"VirtualId", Opt::str(u"msg")}}),  // no renderer
                    Opt::map({{"WulId", Opt::str(u"messageFont")}}), Opt::str(u"not a map"),
                    Opt::map({{"WulId", Opt::str(u"")}, {"VirtualId", Opt::str(u"msg")}})})}}));
  auto table = std::make_shared<VirtualFontNameTable>();
  table->add(u"msg", u"Message", 0, u"IPAMincho");
  auto root = vell::imagecompo::makeComponent<Root>();
  root->setPositionAndSize(0, 0, 10, 10);
  {
    WulVirtualFontMapper mapper(table, root.get());
    mapper.load(r.get());
    ASSERT_EQ(mapper.mappings().size(), 1u);
    const auto renderer = mapper.mappings()[0].renderer;
    // The style sheet's own renderer now draws the virtual font's face; only the face changed.
    EXPECT_EQ(vell::imagecompo::makeComponent<WulVirtualFontMapperEntryComponent>("messageFont")->textRenderer(),
              renderer);
    EXPECT_EQ(renderer->getFaceName(), u"IPAMincho");
    EXPECT_EQ(renderer->getFontSize(), 18);
    const int before = root->invalidations;
    EXPECT_GT(before, 0);

    table->setFontName(u"msg", u"IPAPGothic");
    EXPECT_EQ(renderer->getFaceName(), u"IPAMincho");  // the change arrives as a message
    drain();
    EXPECT_EQ(renderer->getFaceName(), u"IPAPGothic");
    EXPECT_GT(root->invalidations, before);
    table->setFontName(u"msg", u"");
  }
  // A mapper gone no longer listens.
  drain();
  vell::wul::getStyleSheet().clear();
}

}  // namespace
}  // namespace kiv
