#pragma once
// The summary at the front of every save file: named values the save screens show without
// loading the game (date, chapter, comment, a thumbnail of the screen, the message text, the play
// time). Each value is an immutable item of one of four types; each summarizer contributes one
// item when a file is written, and a process-wide registry of type readers turns stored items
// back into objects. A summarizer's constructor registers the reader of the type it produces.
//
// Item data (little-endian), after the item's name, data length and type code in the file:
//   "Stri"  UTF-16LE units and one 0 unit                      (2 x length + 2 bytes)
//   "Intg"  int32                                               (4)
//   "Date"  int64 seconds since 1970-01-01 00:00 UTC            (8)
//   "Imag"  a whole 24-bit bottom-up BMP file: "BM", u32 file size, u16 0, u16 0, u32 54,
//           u32 40, u32 width, u32 height, u16 1, u16 24, u32 0, u32 stride x height, 4 x u32 0,
//           then the rows bottom first, B G R a pixel, zero-padded to a multiple of 4 bytes.
//           An item without an image is the 54 header bytes with width, height and size 0.
// Readers follow their own layout and ignore the stored length. A BMP item is refused unless
// its magic, header size 40, width and height (unsigned) at most 1024, 1 plane, 24 bits, no
// compression and no colour counts; a top-down BMP (negative height) is refused with them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/script/context_holder.h"

namespace vell::image {
class Image;
class ImageBRGB;
}  // namespace vell::image
namespace vell::imagecompo {
class Component;
}
namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace kiv {

// The four characters of a type code in file order, as the u32 read little-endian.
constexpr std::uint32_t summaryTypeCode(const char (&chars)[5]) {
  return std::uint32_t(std::uint8_t(chars[0])) | std::uint32_t(std::uint8_t(chars[1])) << 8 |
         std::uint32_t(std::uint8_t(chars[2])) << 16 | std::uint32_t(std::uint8_t(chars[3])) << 24;
}

// Seconds since 1970 (UTC); the wall clock unless a test gives another.
using WallClock = std::function<std::int64_t()>;
std::int64_t wallClockNow();

class ContextSummaryItem {
 public:
  // Reads the data of one type.
  class Type {
   public:
    virtual ~Type() = default;
    virtual std::uint32_t typeId() const = 0;
    // IOFormatException for short or malformed data.
    virtual std::shared_ptr<ContextSummaryItem> read(vell::io::InputStream& in) const = 0;
  };

  virtual ~ContextSummaryItem() = default;
  virtual std::uint32_t typeId() const = 0;
  virtual void write(vell::io::OutputStream& out) const = 0;
  // The bytes write produces.
  virtual std::uint32_t dataSize() const = 0;
};
using ContextSummaryItemPtr = std::shared_ptr<ContextSummaryItem>;

class ContextSummaryString final : public ContextSummaryItem {
 public:
  static constexpr std::uint32_t kTypeId = summaryTypeCode("Stri");
  class Type;
  // Puts this type's reader into the registry (once).
  static void registerType();
  explicit ContextSummaryString(std::u16string text) : text_(std::move(text)) {}
  std::uint32_t typeId() const override { return kTypeId; }
  void write(vell::io::OutputStream& out) const override;
  std::uint32_t dataSize() const override { return static_cast<std::uint32_t>(2 * text_.size() + 2); }
  const std::u16string& text() const { return text_; }

 private:
  std::u16string text_;
};

class ContextSummaryInt final : public ContextSummaryItem {
 public:
  static constexpr std::uint32_t kTypeId = summaryTypeCode("Intg");
  class Type;
  // Puts this type's reader into the registry (once).
  static void registerType();
  explicit ContextSummaryInt(std::int32_t value) : value_(value) {}
  std::uint32_t typeId() const override { return kTypeId; }
  void write(vell::io::OutputStream& out) const override;
  std::uint32_t dataSize() const override { return 4; }
  std::int32_t value() const { return value_; }

 private:
  std::int32_t value_;
};

class ContextSummaryDate final : public ContextSummaryItem {
 public:
  static constexpr std::uint32_t kTypeId = summaryTypeCode("Date");
  class Type;
  // Puts this type's reader into the registry (once).
  static void registerType();
  explicit ContextSummaryDate(std::int64_t time) : time_(time) {}
  std::uint32_t typeId() const override { return kTypeId; }
  void write(vell::io::OutputStream& out) const override;
  std::uint32_t dataSize() const override { return 8; }
  std::int64_t time() const { return time_; }

 private:
  std::int64_t time_;
};

class ContextSummaryImage final : public ContextSummaryItem {
 public:
  static constexpr std::uint32_t kTypeId = summaryTypeCode("Imag");
  // The largest width and height a reader takes.
  static constexpr std::uint32_t kMaxSide = 1024;
  class Type;
  // Puts this type's reader into the registry (once).
  static void registerType();
  // A 24-bit image (may be empty).
  explicit ContextSummaryImage(std::shared_ptr<vell::image::ImageBRGB> image) : image_(std::move(image)) {}
  std::uint32_t typeId() const override { return kTypeId; }
  void write(vell::io::OutputStream& out) const override;
  std::uint32_t dataSize() const override;
  const std::shared_ptr<vell::image::ImageBRGB>& image() const { return image_; }

 private:
  std::shared_ptr<vell::image::ImageBRGB> image_;
};

// The type registry: one reader per code, the first registration of a code kept.
void registerSummaryItemType(std::shared_ptr<const ContextSummaryItem::Type> type);
// Null for a code nothing registered.
const ContextSummaryItem::Type* findSummaryItemType(std::uint32_t typeId);

class ContextSummary {
 public:
  struct Entry {
    std::string name;
    ContextSummaryItemPtr item;
  };
  void add(std::string name, ContextSummaryItemPtr item) { entries_.push_back({std::move(name), std::move(item)}); }
  // The item of the first entry of that name (exact bytes), or null.
  const ContextSummaryItem* find(const std::string& name) const;
  // The item as its class, null when missing or of another type.
  template <class Item>
  const Item* findAs(const std::string& name) const {
    return dynamic_cast<const Item*>(find(name));
  }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};
using ContextSummaryPtr = std::shared_ptr<ContextSummary>;

// "%04d/%02d/%02d %02d:%02d:%02d" in local time; "----/--/-- --:--:--" without a date.
std::u16string formatSummaryDate(const ContextSummaryDate* date);

class ContextSummarizer {
 public:
  virtual ~ContextSummarizer() = default;
  // The item name, fixed per class.
  virtual const std::string& typeName() const = 0;
  // Null: no entry in this summary.
  virtual ContextSummaryItemPtr summarize() = 0;
};

class ContextSummarizerDate final : public ContextSummarizer {
 public:
  explicit ContextSummarizerDate(WallClock clock = wallClockNow);
  const std::string& typeName() const override;
  ContextSummaryItemPtr summarize() override;

 private:
  WallClock clock_;
};

// The chapter the scenario set (command 0x44); saved with the game.
class ContextSummarizerChapter final : public ContextSummarizer, public ContextHolder {
 public:
  ContextSummarizerChapter();
  const std::string& typeName() const override;
  ContextSummaryItemPtr summarize() override;
  void setText(std::u16string text) { text_ = std::move(text); }
  const std::u16string& text() const { return text_; }

  // The text as UTF-16LE units and a 0 unit.
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  std::u16string text_;
};

// The comment of the next save; a summary takes it and leaves it empty, so a comment belongs to
// one file.
class ContextSummarizerComment final : public ContextSummarizer {
 public:
  ContextSummarizerComment();
  const std::string& typeName() const override;
  ContextSummaryItemPtr summarize() override;
  void setText(std::u16string text) { text_ = std::move(text); }
  const std::u16string& text() const { return text_; }

 private:
  std::u16string text_;
};

// The screen as the player sees it, scaled to the thumbnail size.
class ContextSummarizerThumbnail final : public ContextSummarizer {
 public:
  // The root of the screen's tree (not owned; null: no thumbnail); the size is clamped to
  // 1 .. 1024 on each side, so every thumbnail written can be read back.
  ContextSummarizerThumbnail(vell::imagecompo::Component* screen, std::int32_t width, std::int32_t height);
  const std::string& typeName() const override;
  ContextSummaryItemPtr summarize() override;
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

 private:
  vell::imagecompo::Component* screen_;
  std::int32_t width_;
  std::int32_t height_;
};

// What the text-area summary reads of the engine's message area.
class SummaryTextSource {
 public:
  virtual ~SummaryTextSource() = default;
  // Shown, with its text content set up.
  virtual bool hasVisibleText() const = 0;
  // Its characters without control codes.
  virtual std::u16string getText() const = 0;
};

// The message text on the screen; an empty text when the area is gone, hidden or not set up.
class ContextSummarizerTextArea final : public ContextSummarizer {
 public:
  explicit ContextSummarizerTextArea(std::weak_ptr<const SummaryTextSource> area);
  const std::string& typeName() const override;
  ContextSummaryItemPtr summarize() override;

 private:
  std::weak_ptr<const SummaryTextSource> area_;
};

// The screen as drawn now in a 24-bit image of its size (rows unpadded, top row first): what
// the thumbnail is scaled from. Null for an empty screen.
std::shared_ptr<vell::image::ImageBRGB> renderScreen(vell::imagecompo::Component& screen);

}  // namespace kiv
