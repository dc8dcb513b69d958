// The filter sequence: order by key, parameters by global number from 100, the defaults the
// layer commands ask for, lazy evaluation of the whole picture and of regions, and the saved
// form (byte-exact against an independent writer, by resource name into a rebuilt scenario,
// refusing broken data).
#include "engine/layers/filter_sequence.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "framework/image/image.h"
#include "framework/io/stream_memory.h"
#include "tests/engine/layers/filter_sequence_writer.h"
#include "tests/support/picture_scenario.h"
#include "tests/support/image_dump.h"

namespace kiv::imagefilter {
namespace {

using vell::image::Image;
using vell::image::ImageBARGB;
using vell::image::ImageBS;
using vell::testsupport::ByteVector;
using vell::testsupport::imagesEqual;
using layerstest::SavedFilter;
using layerstest::SavedParameter;

std::shared_ptr<Filter> make(const char* name, std::vector<std::pair<int, std::int32_t>> parameters = {},
                             const SecReader* resources = nullptr) {
  std::shared_ptr<Filter> f = createFilter(name, resources);
  for (const auto& [i, v] : parameters) f->setParameter(i, v);
  return f;
}

std::vector<std::int32_t> ids(const FilterSequence& s) {
  std::vector<std::int32_t> out;
  for (const auto& e : s.entries()) out.push_back(e.id);
  return out;
}

// A filter that copies its source and records every call: what it drew into and how large.
class RecordingFilter final : public Filter {
 public:
  const char* getTypeName() const override { return "RECORDING"; }
  const LayerAttributeInfo* getParameterInfo(std::int32_t) const override { return nullptr; }
  std::int32_t getParameterCount() const override { return 0; }
  std::int32_t getParameter(std::int32_t) const override { return 0; }
  bool setParameter(std::int32_t, std::int32_t) override { return false; }
  ImageGeometry getOutputGeometry(const ImageGeometry& input) const override { return input; }
  Rect getNeededRect(const Rect& output, const ImageGeometry&) const override { return output; }
  bool isIdentity() const override { return false; }
  bool apply(Image& destination, const Image* source) override {
    // The clip in layer coordinates, and the destination's own rectangle.
    clips.push_back(destination.clipRect().translated(-destination.originX(), -destination.originY()));
    targets.push_back(ImageGeometry(&destination).rect());
    if (source) {
      const Rect s = ImageGeometry(source).rect();
      destination.copyImageOpacity(source, s.x, s.y, s.x, s.y, s.width, s.height, 255);
    }
    return true;
  }
  std::vector<Rect> clips;
  std::vector<Rect> targets;
};

std::shared_ptr<ImageBARGB> numbered(int width, int height, int originX, int originY) {
  auto img = ImageBARGB::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) img->setPixel(x, y, 0xFF000000u | static_cast<std::uint32_t>(y * 40 + x * 3));
  img->setOrigin(originX, originY);
  return img;
}

TEST(FilterSequenceOrder, EntriesFollowTheirOrderKeysAndReplaceById) {
  FilterSequence s;
  EXPECT_FALSE(s.isChanged());
  s.setFilter(1, 5, make("BOX_BLUR_FILTER"), 100);
  s.setFilter(2, 5, make("BOX_BLUR_FILTER"), 100);
  s.setFilter(3, 1, make("MASK_FILTER"), 100);
  EXPECT_EQ(ids(s), (std::vector<std::int32_t>{3, 1, 2}));
  EXPECT_TRUE(s.isChanged());
  s.clearChanged();
  // Equal keys keep their insertion order; a replaced id may move by its new key.
  s.setFilter(4, 5, make("BOX_BLUR_FILTER"), 100);
  EXPECT_EQ(ids(s), (std::vector<std::int32_t>{3, 1, 2, 4}));
  s.setFilter(1, 0, make("HOR_WAVE_FILTER"), 100);
  EXPECT_EQ(ids(s), (std::vector<std::int32_t>{1, 3, 2, 4}));
  EXPECT_STREQ(s.findFilter(1)->getTypeName(), "HOR_WAVE_FILTER");
  EXPECT_FALSE(s.findFilter(7));

  s.clearChanged();
  EXPECT_EQ(s.setFilter(9, 0, nullptr, 100), 9);  // no filter: nothing happens
  s.removeFilter(99);
  EXPECT_FALSE(s.isChanged());
  EXPECT_EQ(ids(s), (std::vector<std::int32_t>{1, 3, 2, 4}));
  s.removeFilter(3);
  EXPECT_TRUE(s.isChanged());
  EXPECT_EQ(ids(s), (std::vector<std::int32_t>{1, 2, 4}));
  s.clearFilters();
  EXPECT_TRUE(s.empty());
}

TEST(FilterSequenceParameters, GlobalNumbersReachTheFirstEntryHoldingThem) {
  FilterSequence s;
  EXPECT_EQ(s.parameterIndexEnd(), 100);
  s.setFilter(0, 0, make("BOX_BLUR_FILTER"), 100);  // 100-102
  s.setFilter(1, 1, make("MASK_FILTER"), 103);      // 103-108
  EXPECT_EQ(s.parameterIndexEnd(), 109);
  s.setFilter(2, 2, make("BOX_BLUR_FILTER"), 101);  // overlaps the first: it answers
  EXPECT_EQ(s.parameterIndexEnd(), 109);

  s.clearChanged();
  EXPECT_TRUE(s.setParameter(101, 7));
  EXPECT_TRUE(s.isChanged());
  EXPECT_EQ(s.findFilter(0)->getParameter(1), 7);
  EXPECT_EQ(s.findFilter(2)->getParameter(0), 0);
  s.clearChanged();
  EXPECT_TRUE(s.setParameter(101, 7));  // held, unchanged
  EXPECT_FALSE(s.isChanged());
  EXPECT_FALSE(s.setParameter(99, 1));
  EXPECT_FALSE(s.setParameter(109, 1));
  EXPECT_FALSE(s.setParameter(INT_MIN, 1));

  EXPECT_EQ(s.getParameter(101), 7);
  EXPECT_EQ(s.getParameter(107), 128);  // MASK_COMP_MID
  EXPECT_EQ(s.getParameter(109), std::nullopt);
  ASSERT_TRUE(s.getParameterDescriptor(104));
  EXPECT_STREQ(s.getParameterDescriptor(104)->name, "MASK_VALUE");
  EXPECT_FALSE(s.getParameterDescriptor(99));

  EXPECT_TRUE(s.setFilterParameter(2, 0, 4));
  EXPECT_EQ(s.findFilter(2)->getParameter(0), 4);
  EXPECT_FALSE(s.setFilterParameter(5, 0, 4));
  // A filter placed near the top of the numbers ends the range at the largest int.
  s.setFilter(3, 3, make("MASK_FILTER"), INT_MAX - 2);
  EXPECT_EQ(s.parameterIndexEnd(), INT_MAX);
  EXPECT_EQ(s.getParameter(INT_MAX), 0);  // MASK_X
}

TEST(FilterSequenceParameters, DefaultsForIdKeyAndFirstIndex) {
  FilterSequence s;
  const std::int32_t d = FilterSequence::kDefault;
  EXPECT_EQ(s.nextFilterId(), 0);
  EXPECT_EQ(s.setFilter(d, d, make("BOX_BLUR_FILTER"), d), 0);
  s.setFilter(5, 50, make("MASK_FILTER"), d);
  EXPECT_EQ(s.entries()[1].firstParameterIndex, 103);
  // Filters 0 and 5: the next id is 6, its parameters follow, its key is its id.
  EXPECT_EQ(s.setFilter(d, d, make("HOR_WAVE_FILTER"), d), 6);
  const auto& e = s.entries()[1];
  EXPECT_EQ(e.id, 6);
  EXPECT_EQ(e.orderKey, 6);
  EXPECT_EQ(e.firstParameterIndex, 109);
  EXPECT_EQ(ids(s), (std::vector<std::int32_t>{0, 6, 5}));
  // Replacing an id takes the index end of the sequence as it was.
  EXPECT_EQ(s.setFilter(6, d, make("BOX_BLUR_FILTER"), d), 6);
  EXPECT_EQ(s.entries()[1].firstParameterIndex, 112);
  // Without a filter the id is still worked out.
  EXPECT_EQ(s.setFilter(d, 0, nullptr, 100), 7);
  // After the largest id comes the smallest.
  s.setFilter(INT_MAX, 0, make("BOX_BLUR_FILTER"), 100);
  EXPECT_EQ(s.nextFilterId(), INT_MIN);
}

TEST(FilterSequenceEvaluation, OnlyIdentitiesPassTheSourceThrough) {
  FilterSequence s;
  const auto src = numbered(4, 3, 0, 0);
  EXPECT_EQ(s.apply(src), src);
  s.setFilter(0, 0, make("BOX_BLUR_FILTER"), 100);
  s.setFilter(1, 1, make("COLOR_OVERLAY_FILTER", {{0, 255}}), 103);
  EXPECT_EQ(s.apply(src), src);
  s.applyToRegion(Rect(0, 0, 4, 3));
  EXPECT_TRUE(s.validRect().isEmpty());
  EXPECT_EQ(s.result(), src);
}

class FilterSequencePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    blend = numbered(5, 4, 2, 1);
    mask = ImageBS::create(3, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) mask->pixelAddress(x, y)[0] = static_cast<std::uint8_t>(100 * x + 10 * y);
    reader = layerstest::openPictureScenario(vell::testsupport::testOutputDir() / "first", pictures());
    ASSERT_TRUE(reader);
  }
  std::vector<layerstest::NamedPicture> pictures() const {
    return {{"blend", blend}, {"mask", mask}, {"extra", numbered(1, 1, 0, 0)}};
  }
  std::shared_ptr<ImageBARGB> blend;
  std::shared_ptr<ImageBS> mask;
  std::unique_ptr<SecReader> reader;
};

TEST_F(FilterSequencePictures, AReplacingBlendAsTheLastFilterIsThePicture) {
  FilterSequence s;
  const auto src = numbered(4, 3, 0, 0);
  s.setFilter(0, 0, make("BOX_BLUR_FILTER", {{0, 2}}), 100);
  s.setFilter(1, 1, make("IMAGE_BLEND_FILTER", {{0, 0}, {1, 255}}, reader.get()), 103);
  const auto picture = s.apply(src);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(imagesEqual(*blend, *picture, "blend"));
  EXPECT_EQ(picture, s.findFilter(1)->getImage());
  // With no picture to blend in, nothing is shown at all.
  s.setParameter(103, -1);
  EXPECT_FALSE(s.apply(src));
  s.applyToRegion(Rect(0, 0, 4, 3));  // no output: nothing happens
}

TEST_F(FilterSequencePictures, FiltersAfterAReplacingBlendStartFromItsPicture) {
  FilterSequence s;
  const auto src = numbered(4, 3, 0, 0);
  s.setFilter(0, 0, make("IMAGE_BLEND_FILTER", {{0, 0}, {1, 255}}, reader.get()), 100);
  s.setFilter(1, 1, make("BOX_BLUR_FILTER", {{0, 1}, {1, 2}}), 102);
  const auto out = s.apply(src);
  ASSERT_TRUE(out);
  EXPECT_EQ(ImageGeometry(out.get()).rect(), Rect(-3, -3, 7, 8));  // the blend picture grown by (1, 2)
  s.applyToRegion(Rect(-100, -100, 200, 200));
  const auto alone = make("BOX_BLUR_FILTER", {{0, 1}, {1, 2}});
  auto expected = ImageBARGB::create(7, 8);
  expected->setOrigin(3, 3);
  alone->apply(*expected, blend.get());
  EXPECT_TRUE(imagesEqual(*expected, *out, "blurred-blend"));
}

TEST(FilterSequenceEvaluation, RegionsAreComputedOnceAndKeptAsOneRectangle) {
  FilterSequence s;
  auto recording = std::make_shared<RecordingFilter>();
  s.setFilter(0, 0, recording, 100);
  const auto src = numbered(20, 10, 0, 0);
  const auto out = s.apply(src);
  ASSERT_NE(out, src);
  EXPECT_TRUE(recording->clips.empty());  // nothing computed yet

  s.applyToRegion(Rect(2, 2, 5, 5));
  ASSERT_EQ(recording->clips.size(), 1u);
  EXPECT_EQ(recording->clips[0], Rect(2, 2, 5, 5));
  // A second request inside the first does no work.
  s.applyToRegion(Rect(3, 3, 2, 2));
  s.applyToRegion(Rect(2, 2, 5, 5));
  EXPECT_EQ(recording->clips.size(), 1u);
  // One outside it recomputes the bounding box of both, clipped to the picture.
  s.applyToRegion(Rect(15, 8, 30, 30));
  ASSERT_EQ(recording->clips.size(), 2u);
  EXPECT_EQ(recording->clips[1], Rect(2, 2, 18, 8));
  EXPECT_EQ(s.validRect(), Rect(2, 2, 18, 8));
  // Outside the picture: nothing.
  s.applyToRegion(Rect(-10, -10, 5, 5));
  EXPECT_EQ(recording->clips.size(), 2u);
  // A new source starts again from nothing.
  s.apply(src);
  EXPECT_TRUE(s.validRect().isEmpty());
  s.applyToRegion(Rect(3, 3, 2, 2));
  EXPECT_EQ(recording->clips.size(), 3u);
}

TEST(FilterSequenceEvaluation, IntermediatePicturesCoverOnlyWhatTheNextFilterNeeds) {
  FilterSequence s;
  auto first = std::make_shared<RecordingFilter>();
  s.setFilter(0, 0, first, 100);
  s.setFilter(1, 1, make("BOX_BLUR_FILTER", {{0, 2}, {1, 1}}), 100);
  s.setFilter(2, 2, make("BOX_BLUR_FILTER"), 103);  // a trailing identity is not run
  s.apply(numbered(20, 10, 0, 0));
  s.applyToRegion(Rect(5, 5, 1, 1));
  ASSERT_EQ(first->targets.size(), 1u);
  EXPECT_EQ(first->targets[0], Rect(3, 4, 5, 3));
  EXPECT_EQ(first->clips[0], Rect(3, 4, 5, 3));
}

TEST(FilterSequenceEvaluation, PiecesMatchTheWholePicture) {
  const auto src = numbered(24, 16, 3, 2);
  src->setRect(-3, -2, 5, 5, 0x40FF8000);
  const auto build = [](FilterSequence& s) {
    s.setFilter(0, 0, make("HOR_WAVE_FILTER", {{0, 3}, {1, 9}, {2, 40}}), 100);
    s.setFilter(1, 1, make("COLOR_OVERLAY_FILTER"), 103);  // an identity between active filters
    s.setFilter(2, 2, make("BOX_BLUR_FILTER", {{0, 2}, {1, 3}, {2, 90}}), 107);
    s.setFilter(3, 3, make("VER_WAVE_FILTER", {{0, -2}, {1, 5}}), 110);
  };
  FilterSequence whole, pieces;
  build(whole);
  build(pieces);
  const auto a = whole.apply(src);
  const auto b = pieces.apply(src);
  whole.applyToRegion(ImageGeometry(a.get()).rect());
  pieces.applyToRegion(Rect(-5, -6, 6, 5));
  pieces.applyToRegion(Rect(4, 1, 3, 4));
  const Rect done = pieces.validRect();
  EXPECT_EQ(done, Rect(-5, -3, 12, 8));  // the union, clipped to the output
  for (int y = done.y; y < done.bottom(); ++y)
    for (int x = done.x; x < done.right(); ++x) ASSERT_EQ(a->getPixel(x, y), b->getPixel(x, y)) << x << "," << y;
  EXPECT_EQ(whole.validRect(), ImageGeometry(a.get()).rect());
}

TEST(FilterSequenceEvaluation, TheOutputCarriesTheDisplayFactors) {
  auto src = numbered(4, 4, 0, 0);
  src->setAuxRects(std::make_unique<vell::image::ImageAuxRects>(
      vell::image::ImageAuxRects{Rect(7, 7, 7, 7), Rect(2, 1, 3, 4)}));
  FilterSequence s;
  s.setFilter(0, 0, make("BOX_BLUR_FILTER", {{0, 1}}), 100);
  const auto out = s.apply(src);
  ASSERT_TRUE(out && out->auxRects());
  EXPECT_EQ(out->auxRects()->first, Rect());
  EXPECT_EQ(out->auxRects()->second, Rect(2, 1, 3, 4));
}

ByteVector written(const FilterSequence& s, const SecReader* resources) {
  vell::io::ByteArrayOutputStream out;
  s.write(out, resources);
  return ByteVector(out.buffer(), out.buffer() + out.length());
}

std::shared_ptr<FilterSequence> readBack(const ByteVector& bytes, const SecReader* resources) {
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  return FilterSequence::read(in, resources);
}

TEST_F(FilterSequencePictures, SavedFormIsByteExactAndLoadsByResourceName) {
  FilterSequence s;
  s.setFilter(3, 1, make("MASK_FILTER", {{0, 1}, {1, 200}, {2, -5}}, reader.get()), 100);
  s.setFilter(-7, 9, make("IMAGE_BLEND_FILTER", {{1, 64}}, reader.get()), 106);
  s.setFilter(0, 7, make("BOX_BLUR_FILTER", {{0, 2}}), 108);
  const ByteVector expected = layerstest::writeSavedFilters({
      {3, 1, 100, "MASK_FILTER",
       {SavedParameter::resource("mask"), SavedParameter::value(200), SavedParameter::value(-5),
        SavedParameter::value(0), SavedParameter::value(128), SavedParameter::value(128)}},
      {0, 7, 108, "BOX_BLUR_FILTER", {SavedParameter::value(2), SavedParameter::value(0), SavedParameter::value(100)}},
      {-7, 9, 106, "IMAGE_BLEND_FILTER", {SavedParameter::resource(""), SavedParameter::value(64)}},
  });
  EXPECT_EQ(written(s, reader.get()), expected);

  // A rebuilt scenario lists the pictures at other indexes: the names find them.
  const auto rebuilt = layerstest::openPictureScenario(vell::testsupport::testOutputDir() / "rebuilt", pictures(), true);
  ASSERT_TRUE(rebuilt);
  ASSERT_EQ(rebuilt->findResource("mask"), 2);
  const auto loaded = readBack(expected, rebuilt.get());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(ids(*loaded), (std::vector<std::int32_t>{3, 0, -7}));
  EXPECT_EQ(loaded->entries()[0].orderKey, 1);
  EXPECT_EQ(loaded->entries()[2].firstParameterIndex, 106);
  EXPECT_EQ(loaded->getParameter(100), 2);  // "mask" in the rebuilt table
  EXPECT_EQ(loaded->getParameter(101), 200);
  EXPECT_EQ(loaded->getParameter(102), -5);
  EXPECT_EQ(loaded->getParameter(106), -1);
  EXPECT_EQ(loaded->getParameter(107), 64);
  EXPECT_EQ(loaded->getParameter(108), 2);
  ASSERT_TRUE(static_cast<MaskFilter*>(loaded->findFilter(3))->maskImage());
  EXPECT_TRUE(imagesEqual(*mask, *static_cast<MaskFilter*>(loaded->findFilter(3))->maskImage(), "mask"));
  // It saves again as it was read.
  EXPECT_EQ(written(*loaded, rebuilt.get()), expected);
  EXPECT_EQ(written(FilterSequence(), nullptr), ByteVector(4, 0));
}

TEST_F(FilterSequencePictures, SavedFormRefusesBrokenData) {
  const SavedFilter blur{1, 1, 100, "BOX_BLUR_FILTER", {SavedParameter::value(3), SavedParameter::value(4)}};
  const SavedFilter masked{2, 2, 103, "MASK_FILTER", {SavedParameter::resource("mask")}};
  const ByteVector good = layerstest::writeSavedFilters({blur, masked});
  ASSERT_TRUE(readBack(good, reader.get()));
  // Every cut short of the end is short data.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_THROW(readBack(vell::testsupport::truncated(good, n), reader.get()), vell::io::IOFormatException) << n;

  SavedFilter badFlag = blur;
  badFlag.parameters[1].flag = 2;
  SavedFilter unknownName = masked;
  unknownName.parameters[0].name = "gone";
  ByteVector longName = layerstest::writeSavedFilters({}, 1);
  vell::testsupport::Bytes tail;
  tail.i32(0).i32(0).i32(100).u32(0x100001);
  longName.insert(longName.end(), tail.data().begin(), tail.data().end());
  longName.resize(longName.size() + 0x100001, 'A');
  for (const auto& [what, bytes] : std::vector<std::pair<const char*, ByteVector>>{
           {"a flag other than 0 and 1", layerstest::writeSavedFilters({blur, badFlag})},
           {"a resource the scenario lacks", layerstest::writeSavedFilters({unknownName})},
           {"a type name over the limit", longName},
           {"more entries than written", layerstest::writeSavedFilters({blur}, 2)},
       }) {
    EXPECT_THROW(readBack(bytes, reader.get()), vell::io::IOFormatException) << what;
  }
  // A name without a scenario cannot be found either.
  EXPECT_THROW(readBack(layerstest::writeSavedFilters({masked}), nullptr), vell::io::IOFormatException);

  // An unknown type answers null without an error.
  EXPECT_FALSE(readBack(layerstest::writeSavedFilters({blur, {3, 3, 100, "box_blur_filter", {}}}), reader.get()));
  // More saved parameters than the filter has are ignored; fewer leave the defaults.
  SavedFilter extra = blur;
  extra.parameters = {SavedParameter::value(1), SavedParameter::value(2), SavedParameter::value(3),
                      SavedParameter::value(4), SavedParameter::resource("")};
  const auto loaded = readBack(layerstest::writeSavedFilters({extra, {4, 4, 200, "BOX_BLUR_FILTER", {}}}), reader.get());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->getParameter(102), 3);
  EXPECT_EQ(loaded->getParameter(202), 100);
  // The saved values stand as they are: the smallest int is an id, not a request for a default.
  const auto smallest = readBack(layerstest::writeSavedFilters({{INT_MIN, INT_MIN, INT_MIN, "BOX_BLUR_FILTER", {}}}),
                                 reader.get());
  ASSERT_TRUE(smallest);
  EXPECT_EQ(smallest->entries()[0].id, INT_MIN);
  EXPECT_EQ(smallest->entries()[0].firstParameterIndex, INT_MIN);
}

}  // namespace
}  // namespace kiv::imagefilter
