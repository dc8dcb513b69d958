// Summary items as bytes (against the hand-written layouts), the summarizers, and the thumbnail
// of a headless screen.
#include "engine/context/summary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "framework/image/image.h"
#include "framework/io/stream_memory.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_memory.h"
#include "tests/support/headless_test.h"
#include "tests/support/image_dump.h"
#include "tests/engine/context/screen_picture.h"
#include "tests/support/save_file_writer.h"

namespace kiv {
namespace {

namespace sf = vell::testsupport::savefile;
using vell::testsupport::ByteVector;
using testing::pattern;
using testing::Picture;

// The bytes are copied out because the stream that holds them ends with this function.
ByteVector bytesOf(const ContextSummaryItem& item) {
  vell::io::ByteArrayOutputStream out;
  item.write(out);
  return ByteVector(out.buffer(), out.buffer() + out.length());
}

// pattern() gives only 0xRRGGBB, so the top byte is set here to make each pixel opaque.
std::shared_ptr<vell::image::ImageBRGB> patternImage(int w, int h) {
  auto image = vell::image::ImageBRGB::create(w, h, 4, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image->setPixel(x, y, 0xFF000000 | pattern(x, y, w, h));
  return image;
}

// Each item is compared with a layout built separately by the savefile helpers, then read back
// through the reader registered for its type. The four registrations come first because
// findSummaryItemType has to find every kind used in the table.
TEST(SummaryItems, AreTheirBytesAndReadBack) {
  ContextSummaryString::registerType();
  ContextSummaryInt::registerType();
  ContextSummaryDate::registerType();
  ContextSummaryImage::registerType();
  // The expected BMP uses the same colour function as patternImage. At 4 x 2 the top row is red,
  // red, green, green and the bottom row blue, white, grey, grey, so a flipped or mirrored image
  // gives different bytes.
  const auto bmpOf = [](int w, int h) { return sf::bmp(w, h, [=](int x, int y) { return pattern(x, y, w, h); }); };
  struct Case {
    const char* what;
    std::shared_ptr<ContextSummaryItem> item;
    sf::Item expected;
  } const cases[] = {
      {"empty text", std::make_shared<ContextSummaryString>(u""), sf::stringItem("", u"")},
      {"text", std::make_shared<ContextSummaryString>(u"\u7ae0 1"), sf::stringItem("", u"\u7ae0 1")},
      {"integer", std::make_shared<ContextSummaryInt>(-2), sf::intItem("", -2)},
      {"date", std::make_shared<ContextSummaryDate>(0x0102030405060708), sf::dateItem("", 0x0102030405060708)},
      {"image", std::make_shared<ContextSummaryImage>(patternImage(4, 2)), sf::imageItem("", bmpOf(4, 2))},
      {"padded rows", std::make_shared<ContextSummaryImage>(patternImage(241, 3)), sf::imageItem("", bmpOf(241, 3))},
      {"no image", std::make_shared<ContextSummaryImage>(nullptr), sf::imageItem("", bmpOf(0, 0))},
  };
  for (const Case& c : cases) {
    const ByteVector bytes = bytesOf(*c.item);
    EXPECT_EQ(bytes, c.expected.data) << c.what;
    // dataSize() has to agree with what write() really produces, header and row padding included.
    EXPECT_EQ(c.item->dataSize(), bytes.size()) << c.what;
    // The expected type is four single characters; the added 0 ends them as a C string for
    // summaryTypeCode.
    const char code[5] = {c.expected.type[0], c.expected.type[1], c.expected.type[2], c.expected.type[3], 0};
    EXPECT_EQ(c.item->typeId(), summaryTypeCode(code)) << c.what;
    const ContextSummaryItem::Type* type = findSummaryItemType(c.item->typeId());
    ASSERT_NE(type, nullptr) << c.what;
    vell::io::MemoryInputStream in(bytes.data(), bytes.data() + bytes.size());
    const ContextSummaryItemPtr back = type->read(in);
    ASSERT_TRUE(back) << c.what;
    // Writing the item again and comparing bytes checks the round trip for all four kinds without
    // casting to each class.
    EXPECT_EQ(bytesOf(*back), bytes) << c.what;
  }
  // 241 pixels of 3 bytes: 723 bytes and one of padding a row.
  EXPECT_EQ(ContextSummaryImage(patternImage(241, 180)).dataSize(), 54u + 724u * 180u);
  // 240 pixels take 720 bytes, already a multiple of four, so these rows get no padding: 54 +
  // 129600 = 129654 bytes.
  EXPECT_EQ(ContextSummaryImage(patternImage(240, 180)).dataSize(), 54u + 180u * 720u);
}

// The text is in local time, so the test sets TZ itself and calls tzset() after each change to
// make it take effect.
TEST(SummaryItems, DatesAsThePlayerSeesThem) {
  const char* saved = std::getenv("TZ");
  // The value is copied before setenv, which may invalidate the pointer from getenv. Afterwards
  // that pointer only tells whether TZ was set at all.
  const std::string before = saved ? saved : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const ContextSummaryDate epoch(0), later(1700000000);
  EXPECT_EQ(formatSummaryDate(&epoch), u"1970/01/01 00:00:00");
  EXPECT_EQ(formatSummaryDate(&later), u"2023/11/14 22:13:20");
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  // POSIX offsets count westward, so JST-9 is nine hours ahead of UTC and the epoch falls at
  // 09:00.
  EXPECT_EQ(formatSummaryDate(&epoch), u"1970/01/01 09:00:00");
  EXPECT_EQ(formatSummaryDate(nullptr), u"----/--/-- --:--:--");
  // TZ belongs to the whole process, so later tests would see a change left behind. An unset
  // variable is removed again, since an empty one is not the same thing.
  if (saved)
    ::setenv("TZ", before.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// A text source with open fields, so a test can change what the summarizer sees between two calls.
class TextSource : public SummaryTextSource {
 public:
  bool hasVisibleText() const override { return visible; }
  std::u16string getText() const override { return text; }
  bool visible = true;
  std::u16string text = u"Hello";
};

TEST(Summarizers, GiveTheirItems) {
  std::int64_t now = 42;
  // The clock is passed in and captures now by reference, which makes the saved time exactly 42.
  ContextSummarizerDate date([&] { return now; });
  EXPECT_EQ(date.typeName(), "date");
  EXPECT_EQ(std::dynamic_pointer_cast<ContextSummaryDate>(date.summarize())->time(), 42);

  // A comment belongs to one summary.
  ContextSummarizerComment comment;
  comment.setText(u"first");
  EXPECT_EQ(std::dynamic_pointer_cast<ContextSummaryString>(comment.summarize())->text(), u"first");
  // summarize() itself uses up the comment, so the order of these calls matters. The second call
  // still returns an item, with empty text, and not null.
  EXPECT_EQ(std::dynamic_pointer_cast<ContextSummaryString>(comment.summarize())->text(), u"");

  // The chapter is saved with the game: one text and a 0 unit.
  ContextSummarizerChapter chapter;
  chapter.setText(u"Two");
  vell::io::ByteArrayOutputStream out;
  chapter.write(out);
  EXPECT_EQ(ByteVector(out.buffer(), out.buffer() + out.length()), sf::terminatedText(u"Two"));
  // Clearing first makes sure that the "Two" found after read() comes from the stream and not from
  // the earlier setText.
  EXPECT_TRUE(chapter.clear());
  EXPECT_EQ(std::dynamic_pointer_cast<ContextSummaryString>(chapter.summarize())->text(), u"");
  vell::io::MemoryInputStream in(out.buffer(), out.buffer() + out.length());
  EXPECT_TRUE(chapter.read(in));
  EXPECT_EQ(chapter.text(), u"Two");
  // One unit without the 0 unit that must end the text: read() runs out of input and throws
  // instead of returning false.
  const ByteVector unended = {'T', 0};
  vell::io::MemoryInputStream shortIn(unended.data(), unended.data() + unended.size());
  EXPECT_THROW(chapter.read(shortIn), vell::io::IOException);

  // The message text: always an item, empty while the area cannot show one.
  auto area = std::make_shared<TextSource>();
  ContextSummarizerTextArea text(area);
  const auto textNow = [&] { return std::dynamic_pointer_cast<ContextSummaryString>(text.summarize())->text(); };
  EXPECT_EQ(textNow(), u"Hello");
  area->visible = false;
  EXPECT_EQ(textNow(), u"");
  area.reset();
  EXPECT_EQ(textNow(), u"");
}

class Thumbnail : public vell::testsupport::HeadlessTest {};

// The picture fills a 64 x 48 screen and is reduced by four each way. Its quadrant edges at 32 and
// 24 land on 8 and 6, whole pixels, so the result can be compared with the same pattern drawn at
// 16 x 12. The white dot is left out because a single pixel has no exact counterpart at that size.
TEST_F(Thumbnail, IsTheScreenScaled) {
  auto screen = std::make_shared<vell::screen2d::MemoryScreen2D>(64, 48);
  auto root = vell::imagecompo::makeComponent<vell::imagecompo::ScreenInputComponent>(screen);
  root->setVisible(true);
  auto picture = vell::imagecompo::makeComponent<Picture>();
  picture->setRect(vell::Rect(0, 0, 64, 48));
  picture->setVisible(true);
  root->addChild(picture.get());

  ContextSummarizerThumbnail thumbnail(root.get(), 16, 12);
  EXPECT_EQ(thumbnail.typeName(), "thumbnail");
  const auto item = std::dynamic_pointer_cast<ContextSummaryImage>(thumbnail.summarize());
  // An assertion that stops the test, because the checks below dereference both the item and its
  // image.
  ASSERT_TRUE(item && item->image());
  // The quarter-size picture, the right way up.
  auto expected = vell::image::ImageBRGB::create(16, 12, 4, true);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) expected->setPixel(x, y, 0xFF000000 | pattern(x, y, 16, 12, false));
  EXPECT_TRUE(vell::testsupport::imagesEqual(*expected, *item->image(), "thumbnail"));
  // Written, it is a bottom-up BMP of that picture.
  EXPECT_EQ(bytesOf(*item), sf::bmp(16, 12, [&](int x, int y) { return expected->getPixelRgb(x, y); }));

  // Every size written can be read back; without a screen there is no thumbnail.
  struct Size {
    // Width and height are each brought into 1 to 1024: 0 and -5 become 1, 2000 becomes 1024, and
    // 240 x 180 is kept.
    std::int32_t w, h, keptW, keptH;
  } const sizes[] = {{0, -5, 1, 1}, {2000, 1024, 1024, 1024}, {240, 180, 240, 180}};
  for (const Size& s : sizes) {
    ContextSummarizerThumbnail sized(root.get(), s.w, s.h);
    EXPECT_EQ(sized.width(), s.keptW);
    EXPECT_EQ(sized.height(), s.keptH);
  }
  // Without a screen the result is null, unlike the text area summarizer, which still gives an
  // item with empty text.
  EXPECT_EQ(ContextSummarizerThumbnail(nullptr, 16, 12).summarize(), nullptr);
  // The picture is detached while both local handles are still alive.
  root->removeChild(picture.get());
}

}  // namespace
}  // namespace kiv
