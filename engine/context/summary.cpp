/*
 * Gathers summary values from the running game, writes them as bytes and builds them again from a
 * file. On saving, a summarizer makes an item, whose write and dataSize have to agree on the byte
 * count. On loading, findSummaryItemType picks a reader by the stored type code and its read
 * builds the item. The two directions meet in one process-wide registry, which summarizer
 * constructors fill, so a type can be found only after its registerType has run.
 */
#include "engine/context/summary.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>

#include "framework/image/bmp.h"
#include "framework/image/image.h"
#include "framework/io/shell.h"
#include "framework/io/stream.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"

namespace kiv {

using vell::io::InputStream;
using vell::io::OutputStream;

std::int64_t wallClockNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

namespace {

// Splits the units by hand, low byte first, so the result does not depend on the byte order of the
// machine. The reserved 2 x length + 2 bytes are the size ContextSummaryString::dataSize reports.
void writeTerminatedWString(OutputStream& out, const std::u16string& text) {
  std::string bytes;
  bytes.reserve(2 * text.size() + 2);
  for (char16_t u : text) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  bytes.append(2, '\0');
  out.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// ---- the type registry

std::map<std::uint32_t, std::shared_ptr<const ContextSummaryItem::Type>>& typeRegistry() {
  // The map is a local static, built on the first call, so a registration made during static
  // initialisation still finds it constructed.
  static std::map<std::uint32_t, std::shared_ptr<const ContextSummaryItem::Type>> registry;
  return registry;
}

// ---- BMP item reading

std::uint32_t le32(const std::uint8_t* p) {
  // The bytes are widened to 32 unsigned bits before the shift; a plain byte would become an int,
  // and a top byte of 0x80 or more would be shifted into its sign.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

class ContextSummaryString::Type final : public ContextSummaryItem::Type {
 public:
  std::uint32_t typeId() const override { return kTypeId; }
  ContextSummaryItemPtr read(InputStream& in) const override {
    return std::make_shared<ContextSummaryString>(vell::io::readNulTerminatedWString(in));
  }
};

class ContextSummaryInt::Type final : public ContextSummaryItem::Type {
 public:
  std::uint32_t typeId() const override { return kTypeId; }
  ContextSummaryItemPtr read(InputStream& in) const override {
    return std::make_shared<ContextSummaryInt>(vell::io::readInt32(in));
  }
};

class ContextSummaryDate::Type final : public ContextSummaryItem::Type {
 public:
  std::uint32_t typeId() const override { return kTypeId; }
  ContextSummaryItemPtr read(InputStream& in) const override {
    return std::make_shared<ContextSummaryDate>(vell::io::readInt64(in));
  }
};

// Takes the 54 header bytes in one read, then the rows. The file size at offset 2, the data offset
// at 10 and the image size at 34 are not looked at: rows are taken to follow the header directly.
class ContextSummaryImage::Type final : public ContextSummaryItem::Type {
 public:
  std::uint32_t typeId() const override { return kTypeId; }
  ContextSummaryItemPtr read(InputStream& in) const override {
    std::uint8_t h[54];
    vell::io::readFully(in, h, sizeof h);
    const std::uint32_t width = le32(h + 18);
    const std::uint32_t height = le32(h + 22);
    // Sides are compared as unsigned numbers, so a height of -2 reads as 4294967294 and fails the
    // same limit as one that is too large.
    if (h[0] != 'B' || h[1] != 'M' || le32(h + 14) != 40 || width > kMaxSide || height > kMaxSide ||
        le16(h + 26) != 1 || le16(h + 28) != 24 || le32(h + 30) != 0 || le32(h + 46) != 0 || le32(h + 50) != 0)
      vell::io::throwFormatError();
    // A zero side is the form write gives an item without an image. It returns before any pixel is
    // read or an image of no size is created.
    if (width == 0 || height == 0) return std::make_shared<ContextSummaryImage>(nullptr);
    const auto stride = static_cast<std::uint32_t>(vell::image::bmpStride(width));
    // The row bytes are compared with what the stream has left before the image is allocated. A
    // stream that cannot tell its remaining length skips this check and relies on readFully.
    const std::optional<std::uint64_t> left = in.remaining();
    if (left && std::uint64_t{stride} * height > *left) vell::io::throwFormatError();
    // Bottom-up rows padded to 4 bytes lie in memory as they do in the file.
    auto image = vell::image::ImageBRGB::create(static_cast<int>(width), static_cast<int>(height), 4, true);
    // In a bottom-up image the last row has the lowest address, so one read starting there fills
    // all rows.
    vell::io::readFully(in, image->pixelAddress(0, static_cast<int>(height) - 1), std::size_t{stride} * height);
    return std::make_shared<ContextSummaryImage>(std::move(image));
  }
};

// ---- items

void ContextSummaryString::registerType() { registerSummaryItemType(std::make_shared<Type>()); }
void ContextSummaryInt::registerType() { registerSummaryItemType(std::make_shared<Type>()); }
void ContextSummaryDate::registerType() { registerSummaryItemType(std::make_shared<Type>()); }
void ContextSummaryImage::registerType() { registerSummaryItemType(std::make_shared<Type>()); }

void ContextSummaryString::write(OutputStream& out) const { writeTerminatedWString(out, text_); }

void ContextSummaryInt::write(OutputStream& out) const { vell::io::writeInt32(out, value_); }

void ContextSummaryDate::write(OutputStream& out) const { vell::io::writeInt64(out, time_); }

void ContextSummaryImage::write(OutputStream& out) const {
  // When there is no image or writeBmp reports failure, a header with width and height 0 goes out,
  // which the reader turns back into an item with a null image.
  if (!image_ || !vell::image::writeBmp(out, *image_)) vell::image::writeBmpHeader(out, 0, 0);
}

// Header plus padded rows: a 101 x 50 image has 303 bytes a row, padded to 304, which gives 54 +
// 304 x 50 = 15254.
std::uint32_t ContextSummaryImage::dataSize() const {
  if (!image_ || image_->width() <= 0 || image_->height() <= 0) return 54;
  return static_cast<std::uint32_t>(54 + vell::image::bmpStride(static_cast<std::uint64_t>(image_->width())) *
                                             static_cast<std::uint64_t>(image_->height()));
}

void registerSummaryItemType(std::shared_ptr<const ContextSummaryItem::Type> type) {
  // emplace leaves an existing entry alone, so pointers handed out by findSummaryItemType stay
  // valid. std::move is only a cast here; typeId() is evaluated before emplace takes the pointer
  // over.
  if (type) typeRegistry().emplace(type->typeId(), std::move(type));
}

const ContextSummaryItem::Type* findSummaryItemType(std::uint32_t typeId) {
  const auto& registry = typeRegistry();
  const auto it = registry.find(typeId);
  return it == registry.end() ? nullptr : it->second.get();
}

// The pointer is borrowed from the entry and must not outlive the item. An entry holding a null
// item looks the same as a missing one.
const ContextSummaryItem* ContextSummary::find(const std::string& name) const {
  for (const Entry& e : entries_)
    if (e.name == name) return e.item.get();
  return nullptr;
}

std::u16string formatSummaryDate(const ContextSummaryDate* date) {
  if (!date) return u"----/--/-- --:--:--";
  const vell::util::LocalDateTime t = vell::util::toLocalDateTime(date->time());
  char buffer[256];
  if (vell::util::printfToBuffer(buffer, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                                 t.second) < 0)
    return {};
  // Copying char by char into 16-bit units is enough because the format yields only digits and
  // ASCII punctuation.
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

// ---- summarizers

namespace {
const std::string kDate = "date", kChapter = "chapter", kComment = "comment", kThumbnail = "thumbnail",
                  kTextArea = "textarea";
}  // namespace

ContextSummarizerDate::ContextSummarizerDate(WallClock clock) : clock_(std::move(clock)) {
  ContextSummaryDate::registerType();
}
const std::string& ContextSummarizerDate::typeName() const { return kDate; }
// The clock is asked here, so the date is that of the summary and not of the summarizer's
// construction.
ContextSummaryItemPtr ContextSummarizerDate::summarize() { return std::make_shared<ContextSummaryDate>(clock_()); }

ContextSummarizerChapter::ContextSummarizerChapter() { ContextSummaryString::registerType(); }
const std::string& ContextSummarizerChapter::typeName() const { return kChapter; }
// Copies the text, since the chapter stays in force for later saves.
ContextSummaryItemPtr ContextSummarizerChapter::summarize() { return std::make_shared<ContextSummaryString>(text_); }
bool ContextSummarizerChapter::clear() {
  text_.clear();
  return true;
}
void ContextSummarizerChapter::write(OutputStream& out) { writeTerminatedWString(out, text_); }
bool ContextSummarizerChapter::read(InputStream& in) {
  text_ = vell::io::readNulTerminatedWString(in);
  return true;
}

ContextSummarizerComment::ContextSummarizerComment() { ContextSummaryString::registerType(); }
const std::string& ContextSummarizerComment::typeName() const { return kComment; }
ContextSummaryItemPtr ContextSummarizerComment::summarize() {
  // A moved-from string has an unspecified value, so the clear that follows is what guarantees the
  // comment is empty for the next save.
  auto item = std::make_shared<ContextSummaryString>(std::move(text_));
  text_.clear();
  return item;
}

// The clamp works on signed values: a width of -5 becomes 1, where an unsigned comparison would
// make it 1024. The screen pointer is kept as it is and has to stay valid for later summaries.
ContextSummarizerThumbnail::ContextSummarizerThumbnail(vell::imagecompo::Component* screen, std::int32_t width,
                                                       std::int32_t height)
    : screen_(screen),
      width_(std::clamp<std::int32_t>(width, 1, ContextSummaryImage::kMaxSide)),
      height_(std::clamp<std::int32_t>(height, 1, ContextSummaryImage::kMaxSide)) {
  ContextSummaryImage::registerType();
}
const std::string& ContextSummarizerThumbnail::typeName() const { return kThumbnail; }

std::shared_ptr<vell::image::ImageBRGB> renderScreen(vell::imagecompo::Component& screen) {
  const vell::Rect& r = screen.getRect();
  if (r.width <= 0 || r.height <= 0) return nullptr;
  auto image = vell::image::ImageBRGB::create(r.width, r.height);
  vell::screen2d::Canvas canvas(image);
  screen.render(canvas);
  return image;
}

ContextSummaryItemPtr ContextSummarizerThumbnail::summarize() {
  // Without a screen there is no entry at all, whereas a screen of no size still gives a thumbnail
  // item, with nothing drawn into it.
  if (!screen_) return nullptr;
  // Bottom-up rows padded to 4 bytes, the same layout the item reader creates.
  auto thumbnail = vell::image::ImageBRGB::create(width_, height_, 4, true);
  if (auto shot = renderScreen(*screen_))
    thumbnail->drawImageStretch(shot.get(), 0, 0, width_, height_, 0, 0, shot->width(), shot->height());
  return std::make_shared<ContextSummaryImage>(std::move(thumbnail));
}

ContextSummarizerTextArea::ContextSummarizerTextArea(std::weak_ptr<const SummaryTextSource> area)
    : area_(std::move(area)) {
  ContextSummaryString::registerType();
}
const std::string& ContextSummarizerTextArea::typeName() const { return kTextArea; }
ContextSummaryItemPtr ContextSummarizerTextArea::summarize() {
  // The lock keeps the area alive while its text is read. If it is gone, the entry is still made,
  // with an empty text.
  const auto area = area_.lock();
  return std::make_shared<ContextSummaryString>(area && area->hasVisibleText() ? area->getText() : std::u16string());
}

}  // namespace kiv
