// Style-sheet loading at start-up: the file from the command line, else the built-in sheet, with
// the system boxes each failure shows, and image names of a sheet taken from the scenario's
// image resources.
#include "engine/windows/style_sheet_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/script/sec_reader.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/headless/headless_message_box.h"
#include "framework/platform/resources.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/shape.h"
#include "framework/ui/style_sheet.h"
#include "tests/support/headless_test.h"
#include "tests/support/iar_writer.h"
#include "tests/support/image_dump.h"
#include "tests/support/sec_writer.h"

namespace kiv {
namespace {

namespace headless = vell::platform::headless;
using vell::testsupport::SecWriter;

// The caption is the same for the box that names a failed file and for the final warning that no
// sheet could be loaded, so both tests compare against this one constant.
constexpr char16_t kCaption[] = u"Failed to read the VistraUI Style Sheet.";

// A widget of no type as the cascade sees it.
class Target final : public vell::wul::StyleTarget {
 public:
  explicit Target(std::string className) : className_(std::move(className)) {}
  const std::string& getTypeName() const override { return empty_; }
  const std::string& getId() const override { return empty_; }
  const std::string& getClassName() const override { return className_; }
  // With no parent there is nothing to inherit from, so a property found for the target comes from
  // a rule that matches its class.
  const vell::wul::StyleTarget* getStyleParent() const override { return nullptr; }

 private:
  std::string className_;
  std::string empty_;
};

// Gives the sheet's "mark" for a class, or -1 when no rule sets it. The rules in these tests use
// only 1 and 2, so -1 cannot be mistaken for a value from a sheet.
std::int32_t numberOf(const std::string& className) {
  Target t(className);
  return vell::wul::getStyleLayoutProperty(&t, "mark", {vell::wul::LayoutProperty::Number, -1}).value;
}

// Each test gets an empty directory with a scenario and its image archive, plus a registered
// built-in sheet. The two sheets set different classes, "f" in the files and "b" in the built-in
// one, so the marks tell which of them is in force.
class StyleSheetLoading : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    dir = vell::testsupport::testOutputDir() / "game";
    // Files left from an earlier run are removed first; the tests count on "none.wsty" not
    // existing.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto red = vell::image::ImageBRGB::create(3, 2);
    red->setRect(0, 0, 3, 2, 0xFFCC0000);
    // The image packed into the archive is kept as the reference that the loaded one is compared
    // with.
    picture = red;
    write("pics.iar", vell::testsupport::writeIar({vell::testsupport::iarPlain(*red)}));
    // The order of the resources matters: "music" takes index 0 and "red" index 1, and the
    // translator test expects exactly that 1. The audio entry comes first so that an index counted
    // over images alone would give 0 and be noticed.
    const auto file = SecWriter()
                          .charset(65001, 65001, 65001)
                          .resources({{"music", "audio", "file-wav", {{"path", "a.wav"}}},
                                      {"red", "image", "file-iar", {{"path", "pics.iar"}, {"arc-index", 0}}}})
                          .bytes();
    write("game.sec5", file);
    scenario = std::make_shared<SecReader>();
    ASSERT_TRUE(scenario->open((dir / "game.sec5").u16string()));
  }
  void TearDown() override {
    // The image loader and the style sheet are global and would carry over into the next test, so
    // both are reset before the base class tears down.
    vell::wul::setImageLoader(nullptr);
    vell::wul::getStyleSheet().clear();
    HeadlessTest::TearDown();
  }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be opened right afterwards.
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::u16string sheetFile(const std::string& name, const std::string& text) {
    // The text is copied byte by byte, so line and column numbers in a parse error count from
    // exactly what the test wrote.
    write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    return (dir / name).u16string();
  }

  std::filesystem::path dir;
  std::shared_ptr<SecReader> scenario;
  std::shared_ptr<vell::image::Image> picture;
  // The program's own sheet for these tests: one rule.
  vell::platform::ScopedResource builtIn{u"WSTY", u"ID_WSTY_DEFAULT_STYLE", std::string_view(".b { mark: 2; }")};
};

TEST_F(StyleSheetLoading, TheFileThenTheBuiltInSheetWithTheirBoxes) {
  const std::u16string good = sheetFile("good.wsty", ".f { mark: 1; }");
  const std::u16string broken = sheetFile("broken.wsty", ".f { mark: 1; }\n.g { mark 3; }");
  const std::u16string missing = (dir / "none.wsty").u16string();
  const struct Case {
    std::u16string path;
    std::int32_t f, b;  // the marks the sheet gives
    // The whole text of the expected box; empty means that no box may appear. In the broken
    // sheet's second line, ".g { mark 3; }", column 11 is the "3" that stands where the colon
    // should be.
    std::u16string box;
  } cases[] = {
      {u"", -1, 2, u""},
      {good, 1, -1, u""},
      {missing, -1, 2, u"Cannot open the wsty file. '" + missing + u"'"},
      // The broken file's first rule is gone with it.
      {broken, -1, 2, u"Wsty parse error.\nsyntax error.\nline   : 2\ncolumn : 11\n"},
  };
  // The cases share the global sheet and run in order. The missing file follows the good one, so
  // its -1 for "f" also shows that a load replaces the earlier rules instead of adding to them.
  for (const Case& c : cases) {
    headless::clearMessageBoxes();
    // True even for a missing or broken file, because the built-in sheet takes its place; only the
    // box tells of the failure.
    EXPECT_TRUE(loadStyleSheet(c.path, scenario));
    EXPECT_EQ(numberOf("f"), c.f);
    EXPECT_EQ(numberOf("b"), c.b);
    const auto boxes = headless::messageBoxes();
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].caption, kCaption);
      ASSERT_EQ(boxes[0].buttons.size(), 1u);
    }
  }
}

TEST_F(StyleSheetLoading, WithoutABuiltInSheetTheFailureIsTold) {
  const struct Case {
    std::string_view builtIn;  // none when empty
    // The missing file gives one box and the closing warning another, which makes 2. A built-in
    // sheet that is present but cut off in the middle of a rule adds one more, 3.
    std::size_t boxes;
  } cases[] = {{"", 2}, {".b { mark ", 3}};
  for (const Case& c : cases) {
    headless::clearMessageBoxes();
    // Declared inside the loop so that each registration ends with its case and the next one again
    // hides only the fixture's sheet.
    std::unique_ptr<vell::platform::ScopedResource> hidden;
    // A later registration hides the test's sheet: an empty one counts as missing.
    hidden = std::make_unique<vell::platform::ScopedResource>(u"WSTY", u"ID_WSTY_DEFAULT_STYLE", c.builtIn);
    EXPECT_FALSE(loadStyleSheet((dir / "none.wsty").u16string(), scenario));
    const auto boxes = headless::messageBoxes();
    ASSERT_EQ(boxes.size(), c.boxes);
    EXPECT_EQ(boxes.back().text, u"Cannot load UI style sheet.\nVarious menus and windows will not work stable.");
    EXPECT_EQ(boxes.back().caption, kCaption);
  }
}

TEST_F(StyleSheetLoading, ImageNamesAreTheScenariosImageResources) {
  ASSERT_TRUE(loadStyleSheet(sheetFile("pics.wsty",
                                       ".red { background-shape: SingleImageShape { image: \"red\"; }; }\n"
                                       ".music { background-shape: SingleImageShape { image: \"music\"; }; }\n"),
                             scenario));
  // Takes the way a widget would: look up the shape by class, attach it, then ask for its image.
  // The returned pointer shares ownership, so the image can still be compared after detach().
  const auto imageOf = [](const std::string& className) -> std::shared_ptr<vell::image::Image> {
    Target t(className);
    auto shape = std::dynamic_pointer_cast<vell::wul::SingleImageShape>(vell::wul::getStyleShape(&t, "background-shape"));
    if (!shape) return nullptr;
    shape->attach();
    auto image = shape->getImage();
    shape->detach();
    return image;
  };
  const auto red = imageOf("red");
  // Fatal on failure, since the next line dereferences the image.
  ASSERT_TRUE(red);
  EXPECT_TRUE(vell::testsupport::imagesEqual(*picture, *red, "red"));
  EXPECT_FALSE(imageOf("music"));  // a resource that is not an image

  // Built from a raw pointer, so the translator must not be used once the scenario is released
  // below.
  WulSecStringImageIdTranslator translator(scenario.get());
  EXPECT_EQ(translator.translate("red"), 1);
  EXPECT_EQ(translator.translate("none"), -1);  // no image (an image shape refuses it)
  EXPECT_EQ(translator.translate(""), -1);
  // The loader outlives nothing: once the scenario is gone it loads no image.
  scenario.reset();
  // 1 is the number "red" was translated to above, so the missing image comes from the released
  // scenario and not from an unknown number.
  EXPECT_FALSE(vell::wul::loadImage(1));
}

TEST_F(StyleSheetLoading, DefinesTheBasicKeyCommands) {
  // An empty path goes straight to the built-in sheet, whose single rule says nothing of keys; the
  // bindings therefore come from the load itself and not from the sheet's text.
  ASSERT_TRUE(loadStyleSheet(u"", scenario));
  for (const char16_t* name : {u"Basic.Enter", u"Basic.Escape", u"Basic.DirUp", u"Basic.FocusNext"}) {
    const auto* bindings = vell::wul::getDefaultKeyCommandMap().findBindings(name);
    ASSERT_NE(bindings, nullptr);
    EXPECT_FALSE(bindings->empty());
  }
}

}  // namespace
}  // namespace kiv
