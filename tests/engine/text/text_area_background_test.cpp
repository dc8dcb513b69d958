// Text area backgrounds: the nine-piece fitting, drawing, the "BG_" attributes and the saved
// block "TALB".
#include "engine/text/text_area_background.h"

#include <gtest/gtest.h>

#include "framework/io/stream.h"
#include "tests/engine/text/text_scene.h"
#include "tests/support/picture_scenario.h"

namespace texttest {
namespace {

using kiv::textarealayer::sliceTileAxis;
using kiv::textarealayer::TextAreaLayerBackground;
using kiv::textarealayer::TileSlice;
using vell::image::ImageBRGB;

// Lists the middle copies as (start, end) pairs. The mode and the middle length must be the ones
// sliceTileAxis was given, since the slice is asked for its positions with both again.
std::vector<std::pair<std::int32_t, std::int32_t>> copies(const TileSlice& s, std::int32_t mode, std::int32_t middle) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  for (std::int32_t i = 0; i < s.copies; ++i) out.emplace_back(s.copyStart(i, mode, middle), s.copyEnd(i, mode, middle));
  return out;
}

TEST(TileFitting, RepeatedCopiesAreCentredOnTheSpan) {
  // Corners of 16, a middle span of 45, a 10-pixel piece.
  const TileSlice s = sliceTileAxis(0, 77, 16, 10, 16, 0);
  EXPECT_EQ(s.headEnd, 16);
  EXPECT_EQ(s.tailStart, 61);
  // Five copies of 10 take 50 pixels, the fewest that cover the span from 16 to 61.
  EXPECT_EQ(s.copies, 5);
  // The 5 pixels too many are split with rounding down: 5 / 2 = 2, so the first copy starts at 16
  // - 2 = 14.
  EXPECT_EQ(s.firstCopy, 14) << "2 pixels before the span";
  EXPECT_EQ(copies(s, 0, 10).front(), (std::pair{14, 24}));
  // The fifth copy starts at 14 + 4 * 10 = 54 and ends at 64, 3 pixels past the start of the tail.
  EXPECT_EQ(copies(s, 0, 10).back(), (std::pair{54, 64}));
}

TEST(TileFitting, StretchedCopiesFillTheSpanExactly) {
  const TileSlice five = sliceTileAxis(0, 77, 16, 10, 16, 1);
  EXPECT_EQ(five.copies, 5);
  for (const auto& [from, to] : copies(five, 1, 10)) EXPECT_EQ(to - from, 9);
  // Stretching may enlarge a piece, so 45 / 20 = 2.25 gives two copies, where repeating would need
  // three to cover the span.
  const TileSlice two = sliceTileAxis(0, 77, 16, 20, 16, 1);
  EXPECT_EQ(two.copies, 2);
  // Half of 45 is not whole: the first copy takes 22 pixels and the second 23. They share the
  // boundary 38, so there is neither gap nor overlap.
  EXPECT_EQ(copies(two, 1, 20), (std::vector<std::pair<std::int32_t, std::int32_t>>{{16, 38}, {38, 61}}));
  const TileSlice wide = sliceTileAxis(0, 77, 16, 50, 16, 1);
  EXPECT_EQ(wide.copies, 1) << "a piece at least as long as the span";
  // Mode 2 draws one copy over the whole span, whatever the length of the piece.
  const TileSlice one = sliceTileAxis(0, 77, 16, 10, 16, 2);
  EXPECT_EQ(copies(one, 2, 10), (std::vector<std::pair<std::int32_t, std::int32_t>>{{16, 61}}));
  EXPECT_EQ(sliceTileAxis(0, 77, 16, 10, 16, 3).copies, 0) << "other modes draw no middle";
}

TEST(TileFitting, CornersThatMeetLeaveNoMiddle) {
  // The corners ask for 32 of the 20 pixels, so both boundaries fall on 10 and no span is left
  // between them.
  const TileSlice s = sliceTileAxis(0, 20, 16, 10, 16, 0);
  EXPECT_EQ(s.headEnd, 10);
  EXPECT_EQ(s.tailStart, 10);
  EXPECT_EQ(s.copies, 0);
}

TEST(TileFitting, AMissingMiddlePieceHasNoCopies) {
  // A length of 0 has to be caught before a count is worked out, as the span cannot be divided by
  // it. Mode 2 draws nothing either, though it needs no count.
  for (std::int32_t mode : {0, 1, 2}) EXPECT_EQ(sliceTileAxis(0, 77, 16, 0, 16, mode).copies, 0) << mode;
}

// Supplies a scenario whose pictures the backgrounds name by number: 0 to 8 are the frame pieces
// and 9 is the single picture. The numbers follow the order in which SetUp adds the pictures.
class Backgrounds : public TextAreaTest {
 protected:
  void SetUp() override {
    TextAreaTest::SetUp();
    // Nine solid pieces (4 x 4 corners, 2-pixel edges and centre), then a 10 x 10 picture with
    // its origin at (2, 3).
    const std::uint32_t colours[9] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                      0xFF00FF, 0x800000, 0x008000, 0x000080};
    const int widths[9] = {4, 2, 4, 4, 2, 4, 4, 2, 4}, heights[9] = {4, 4, 4, 2, 2, 2, 4, 4, 4};
    std::vector<NamedPicture> pictures;
    for (int i = 0; i < 9; ++i)
      pictures.push_back({"piece" + std::to_string(i), filled<ImageBRGB>(widths[i], heights[i], colours[i])});
    pictures.push_back({"single", filled<ImageBRGB>(10, 10, 0x123456, 2, 3)});
    reader = layerstest::openPictureScenario(folder.path, pictures);
    // A fatal failure here keeps the test body from running, so the tests use the reader without
    // checking it.
    ASSERT_TRUE(reader);
  }
  // Row by row from the top left: 0 to 2 are the top, 3 to 5 the middle and 6 to 8 the bottom.
  std::array<std::int32_t, 9> pieces() const { return {0, 1, 2, 3, 4, 5, 6, 7, 8}; }

  // Declared before the reader, so the reader is destroyed first and the folder its scenario lies
  // in after it.
  TempFolder folder;
  std::unique_ptr<kiv::SecReader> reader;
};

TEST_F(Backgrounds, ANinePieceFrameIsFittedAroundTheTextBox) {
  auto a = makeArea(reader.get());
  a->setTextRect(10, 10, 20, 12);
  a->setBackgroundTile(0, false, 80, pieces(), 4, 4, 4, 4, 0, 0);
  a->showAll();
  const auto& img = *a->layerImage();
  // The image origin is where the layer's (0, 0) lies in the image, so its negative is the left
  // top in the layer. The margins of 4 turn the box (10, 10, 20, 12) into (6, 6, 28, 20).
  EXPECT_EQ(vell::Rect(-img.originX(), -img.originY(), img.width(), img.height()), vell::Rect(6, 6, 28, 20));
  // One probe for each piece, in layer coordinates. The columns change at x = 10 and 30 and the
  // rows at y = 10 and 22, so (31, 21) and (9, 22) lie on either side of a row boundary.
  const struct {
    int x, y;
    std::uint32_t rgb;
  } probes[] = {{6, 6, 0xFF0000},   {20, 7, 0x00FF00}, {33, 9, 0x0000FF}, {7, 15, 0xFFFF00}, {20, 15, 0x00FFFF},
                {31, 21, 0xFF00FF}, {9, 22, 0x800000}, {11, 25, 0x008000}, {33, 25, 0x000080}};
  for (const auto& p : probes) EXPECT_EQ(img.getPixel(p.x, p.y), 0xFF000000u | p.rgb) << p.x << "," << p.y;
}

TEST_F(Backgrounds, ASingleBackgroundSitsAtTheLayerOriginAndFadesWithItsOpacity) {
  auto a = makeArea(reader.get());
  // The box lies well away from the origin, so a picture placed by the box would miss the probes
  // below.
  a->setTextRect(50, 40, 20, 20);
  a->setBackgroundSingle(3, true, 80, 9);
  a->showAll();
  const auto& img = *a->layerImage();
  EXPECT_EQ(img.originX(), 2);
  EXPECT_EQ(img.getPixel(-2, -3), 0xFF123456u);
  // With its origin (2, 3) on the layer's, the picture covers -2 to 7 across and -3 to 6 down; (8,
  // 7) is the first pixel outside.
  EXPECT_EQ(img.getPixel(7, 6), 0xFF123456u);
  EXPECT_EQ(img.getPixel(8, 7) >> 24, 0u);
  // The attributes from index 80.
  const kiv::LayerAttributeInfo* info = a->getAttributeInfo(80);
  ASSERT_TRUE(info);
  EXPECT_STREQ(info->name, "BG_OPACITY");
  EXPECT_STREQ(a->getAttributeInfo(81)->name, "BG_SINGLE_IMAGE");
  EXPECT_EQ(a->getAttributeInfo(81)->resourceKind, 1);
  EXPECT_DOUBLE_EQ(a->getValue(81), 9);
  a->setValue(80, 0.0);
  a->applyValues();
  // The reference was taken before applyValues, so this also needs the layer to redraw into the
  // same image object.
  EXPECT_EQ(img.getPixel(0, 0) >> 24, 0u) << "faded out";
  a->setValue(80, 1.0);
  a->setValue(81, -1);
  a->applyValues();
  EXPECT_FALSE(a->backgrounds().backgrounds().at(3)->getCoveredRect({}).width) << "no picture";
}

TEST_F(Backgrounds, AttributesAreNotAddressableUnlessAsked) {
  auto a = makeArea(reader.get());
  a->setBackgroundSingle(0, false, 80, 9);
  EXPECT_EQ(a->getAttributeInfo(80), nullptr) << "a filter parameter slot, none here";
  EXPECT_FALSE(a->backgrounds().hasAttribute(80));
}

TEST(BackgroundMap, OverlappingAttributesAnswerFromTheLowerIdAndEqualValuesChangeNothing) {
  TextAreaLayerBackground map;
  // Each single background answers for two indices: id 2 for 81 and 82, id 1 for 80 and 81. Adding
  // id 2 first shows that the id decides about 81, not the order of adding.
  map.set(2, std::make_shared<TextAreaLayerBackground::BackgroundSingle>(true, 81, -1));
  map.set(1, std::make_shared<TextAreaLayerBackground::BackgroundSingle>(true, 80, -1));
  EXPECT_EQ(map.find(81), map.backgrounds().at(1).get());
  EXPECT_EQ(map.find(82), map.backgrounds().at(2).get());
  // Leaves the changed marks clear, so the checks below see just what setValue does. Neither
  // background has a picture, so no reader is needed.
  map.loadChangedPictures(nullptr);
  map.setValue(80, 1.0);  // the value it holds
  EXPECT_FALSE(map.backgrounds().at(1)->changed[0]);
  map.setValue(80, 0.5);
  EXPECT_TRUE(map.backgrounds().at(1)->changed[0]);
  EXPECT_DOUBLE_EQ(map.getValue(80), 0.5);
  EXPECT_DOUBLE_EQ(map.getValue(90), 0);
}

// Builds a block with one background: tag, number of backgrounds, id, kind, addressable byte,
// first index and value count, then a flag byte and a real for each value.
Bytes talb(std::uint32_t tag, std::uint32_t kind, std::uint32_t count, std::uint8_t flag = 0) {
  vell::io::ByteArrayOutputStream out;
  vell::io::writeUInt32(out, tag);
  vell::io::writeUInt32(out, 1);
  vell::io::writeInt32(out, 0);  // id
  vell::io::writeUInt32(out, kind);
  out.writeByte(1);
  vell::io::writeInt32(out, 80);
  vell::io::writeUInt32(out, count);
  // The count is written as given but at most 16 values follow, so a huge count can be tried with
  // a small block.
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 16); ++i) {
    out.writeByte(flag);
    vell::io::writeFloat64(out, 0.25);
  }
  return Bytes(out.buffer(), out.buffer() + out.length());
}

void loadInto(TextAreaLayerBackground& map, const Bytes& b, const kiv::SecReader* reader = nullptr) {
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(b.data(), b.size()));
  map.load(in, reader);
}

TEST(BackgroundMap, TheSavedBlockNeedsTheExactValueCountOfItsKind) {
  TextAreaLayerBackground map;
  map.set(5, std::make_shared<TextAreaLayerBackground::BackgroundSingle>(false, 80, -1));
  // Kind 0 takes two values, so 3 and 1 are refused, and two are too few for kind 1. The others
  // are a huge count, an unknown kind, a flag of 2 and a foreign tag.
  for (const Bytes& bad : {talb(TextAreaLayerBackground::kTag, 0, 3), talb(TextAreaLayerBackground::kTag, 0, 1),
                           talb(TextAreaLayerBackground::kTag, 1, 2), talb(TextAreaLayerBackground::kTag, 0, 0x20000000),
                           talb(TextAreaLayerBackground::kTag, 2, 2), talb(TextAreaLayerBackground::kTag, 0, 2, 2),
                           talb(0x12345678, 0, 2)}) {
    EXPECT_THROW(loadInto(map, bad), vell::io::IOFormatException);
    // The map may change only once the whole block has been read, since some of these fail after
    // the id and kind were accepted.
    EXPECT_EQ(map.backgrounds().size(), 1u) << "the old backgrounds stay";
    EXPECT_TRUE(map.backgrounds().count(5));
  }
  // A well-formed block replaces them.
  loadInto(map, talb(TextAreaLayerBackground::kTag, 0, 2));
  // Background 5 is gone: loading replaces the map and does not merge into it.
  ASSERT_EQ(map.backgrounds().size(), 1u);
  EXPECT_DOUBLE_EQ(map.backgrounds().at(0)->values[1], 0.25);
  EXPECT_TRUE(map.backgrounds().at(0)->addressable);
}

TEST_F(Backgrounds, TheSavedBlockRoundTripsWithResourceNames) {
  TextAreaLayerBackground map;
  map.set(1, std::make_shared<TextAreaLayerBackground::BackgroundTile>(true, 90, pieces(), 1, 2, 3, 4, 1, 2));
  map.set(0, std::make_shared<TextAreaLayerBackground::BackgroundSingle>(false, 80, 9));
  vell::io::ByteArrayOutputStream out;
  map.save(out, reader.get());
  const Bytes saved(out.buffer(), out.buffer() + out.length());
  TextAreaLayerBackground back;
  loadInto(back, saved, reader.get());
  ASSERT_EQ(back.backgrounds().size(), 2u);
  EXPECT_EQ(back.backgrounds().at(1)->getKind(), 1);
  EXPECT_EQ(back.backgrounds().at(1)->values, map.backgrounds().at(1)->values);
  for (bool bit : back.backgrounds().at(1)->changed) EXPECT_TRUE(bit) << "every picture loads again";
  // Loading the block restores the values alone; the pictures are fetched in this step, for the
  // marked values.
  back.loadChangedPictures(reader.get());
  EXPECT_TRUE(static_cast<TextAreaLayerBackground::BackgroundSingle&>(*back.backgrounds().at(0)).picture);
  vell::io::ByteArrayOutputStream again;
  back.save(again, reader.get());
  // Comparing the bytes also covers what is not checked one by one above, such as the margins and
  // modes of the tile.
  EXPECT_EQ(Bytes(again.buffer(), again.buffer() + again.length()), saved);
}

}  // namespace
}  // namespace texttest
