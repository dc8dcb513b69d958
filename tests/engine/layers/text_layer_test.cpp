// Text layers draw in the face their font name resolves to through the virtual font table of
// the scenario's declarations, and draw again when the player maps the virtual font elsewhere.
#include "engine/layers/text_layer.h"

#include <gtest/gtest.h>

#include "engine/layers/virtual_font.h"
#include "framework/platform/font.h"
#include "tests/support/layer_scene.h"
#include "tests/support/image_dump.h"
#include "tests/support/scenario_runner_loop.h"

namespace layerstest {
namespace {

using kiv::TextLayer;
using vell::testsupport::imagesEqual;
using vell::testsupport::Opt;

class TextLayers : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_TRUE(vell::platform::useFontConfigFile(VELL_TEST_FONTCONFIG_FILE));
    InterpScenarioPlan plan;
    // A Japanese scenario's message font: its default face is the Japanese system's gothic.
    plan.extraOptions = {{"VirtualFontMappings", Opt::tuple({Opt::str(u"msg:Message::MS Gothic"),
                                                             Opt::str(u"title:Title:FIXED:DejaVu Sans Mono")})}};
    scene = std::make_unique<LayerScene>(folder.path, StreamBuilder().command(0x01), plan, std::vector<NamedPicture>{});
    ASSERT_TRUE(scene->play());
    ASSERT_EQ(kiv::readVirtualFontMappings(&scene->run->reader, *scene->fonts),
              (std::vector<std::u16string>{u"msg", u"title"}));
  }
  void TearDown() override {
    scene.reset();
    HeadlessTest::TearDown();
  }
  // A text layer of the scene's table (or of none) in that font.
  std::shared_ptr<TextLayer> text(const std::u16string& font, bool withTable = true) {
    auto layer = std::make_shared<TextLayer>(&scene->run->reader, &scene->cameras,
                                             withTable ? scene->fonts : nullptr);
    layer->setText(u"あいう Text");
    layer->box().setTextBox(vell::Rect(0, 0, 160, 40));
    layer->setFont(font, 20, 0, 400, false, false, false);
    layer->setValue(kiv::attr::kVisible, 1);
    layer->applyValues();
    EXPECT_TRUE(layer->getSourceImage());
    return layer;
  }
  const vell::image::Image& picture(const std::shared_ptr<TextLayer>& l) { return *l->getSourceImage(); }

  TempFolder folder;
  std::unique_ptr<LayerScene> scene;
};

TEST_F(TextLayers, DrawInTheFaceTheVirtualFontResolvesToAndFollowTheMapping) {
  const auto message = text(u"msg");
  const auto title = text(u"title");
  const auto ipaGothic = text(u"IPAGothic", false);
  const auto dejaVu = text(u"DejaVu Sans", false);
  EXPECT_EQ(message->fontName(), u"msg");
  EXPECT_EQ(message->rasterizer().getFaceName(), u"MS Gothic");
  EXPECT_TRUE(imagesEqual(picture(ipaGothic), picture(message), "message")) << "MS Gothic is drawn with IPA Gothic";
  EXPECT_FALSE(imagesEqual(picture(dejaVu), picture(message), "unmapped"));

  const auto titleBefore = title->getSourceImage();
  const std::vector<std::uint8_t> titlePixels(titleBefore->pixels(),
                                              titleBefore->pixels() + titleBefore->rowStride() * titleBefore->height());
  scene->fonts->setFontName(u"msg", u"DejaVu Sans");
  // The table tells its listeners through a posted message.
  EXPECT_TRUE(imagesEqual(picture(ipaGothic), picture(message), "before-delivery"));
  vell::testsupport::deliverMessages();
  EXPECT_TRUE(imagesEqual(picture(dejaVu), picture(message), "remapped"));
  EXPECT_EQ(message->fontName(), u"msg") << "the layer keeps the virtual name, for the next change and its save";
  EXPECT_TRUE(std::equal(titlePixels.begin(), titlePixels.end(), title->getSourceImage()->pixels()))
      << "a layer of another virtual font is not drawn again";

  scene->fonts->setFontName(u"msg", u"");
  vell::testsupport::deliverMessages();
  EXPECT_TRUE(imagesEqual(picture(ipaGothic), picture(message), "default-again"));
}

}  // namespace
}  // namespace layerstest
