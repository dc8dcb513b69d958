#pragma once
// Raster fonts: characters of one font and one outline growth turned into 8-bit coverage masks
// and glyph metrics, kept in one process-wide cache shared by every RasterFont. A grown mask
// (the glyph spread by a box filter) makes outlines and soft shadows from the same glyphs.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "framework/image/image.h"
#include "framework/screen/glyph_renderer.h"

namespace vell::image {

struct GlyphGrowth {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t scale = 1;  // divisor of the box sums
  bool operator==(const GlyphGrowth&) const = default;
};

struct GlyphBox {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t left = 0;  // relative to the pen on the baseline
  std::int32_t top = 0;
};

class GlyphCache {
 public:
  static constexpr std::size_t kMaxEntries = 2000;
  static constexpr std::int64_t kMaxPixels = 1'048'576;

  struct Key {
    FontDesc desc;
    GlyphGrowth growth;
    std::int32_t character = 0;
    std::uint32_t hash = 0;

    Key() = default;
    Key(const FontDesc& d, const GlyphGrowth& g, std::int32_t c);
    // Two keys are the same glyph only when every field matches, not merely the hash.
    bool operator==(const Key& o) const {
      return hash == o.hash && character == o.character && growth == o.growth && desc == o.desc;
    }
  };
  // 32-bit FNV-1a over the face bytes, then the numbers, then the character.
  static std::uint32_t hashOf(const FontDesc& desc, const GlyphGrowth& growth, std::int32_t character);

  struct Entry {
    std::int32_t useCount = 0;
    bool vertical = false;
    std::int32_t advanceX = 0;
    std::int32_t advanceY = 0;
    GlyphBox box;
    bool maskMade = false;
    std::shared_ptr<ImageBS> mask;
    // Recency list, most recent first.
    Entry* prev = nullptr;
    Entry* next = nullptr;
    const Key* key = nullptr;
  };

  static GlyphCache& instance();
  // False once the process-wide cache has been destroyed at exit.
  static bool isAlive();

  // Looks up and moves the entry to the front; null when absent.
  Entry* find(const Key& key);
  // Adds at the front and trims; the new entry is never trimmed.
  Entry* insert(const Key& key, const Entry& values);
  void trim();
  void clear();

  std::size_t entryCount() const { return map_.size(); }
  std::int64_t totalPixels() const { return totalPixels_; }
  Entry* newest() const { return head_; }
  Entry* oldest() const { return tail_; }

  GlyphCache() = default;
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

 private:
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return k.hash; }
  };
  void unlink(Entry* e);
  void pushFront(Entry* e);
  void erase(Entry* e);

  std::unordered_map<Key, Entry, KeyHash> map_;
  Entry* head_ = nullptr;
  Entry* tail_ = nullptr;
  std::int64_t totalPixels_ = 0;
};

class RasterFont {
 public:
  enum State : std::int32_t { kNoFont = 0, kFontSet = 1, kGlyphSelected = 2 };

  RasterFont();
  ~RasterFont();
  RasterFont(const RasterFont&) = delete;
  RasterFont& operator=(const RasterFont&) = delete;

  bool setFont(const FontDesc& desc, const GlyphGrowth& growth = {});
  void setOutline(std::int32_t x, std::int32_t y, std::int32_t scale);
  bool selectGlyph(std::int32_t character);

  // Of the selected glyph, along the line (0 without one).
  std::int32_t getGlyphLead() const;
  std::int32_t getGlyphExtent() const;
  std::int32_t getGlyphTrail() const;
  GlyphBox getGlyphBox() const;
  std::int32_t getGlyphAdvanceX() const { return current_ ? current_->advanceX : 0; }
  std::int32_t getGlyphAdvanceY() const { return current_ ? current_->advanceY : 0; }
  // Select the character first; 0 when it has no glyph.
  std::int32_t getAdvanceX(std::int32_t character);
  std::int32_t getAdvanceY(std::int32_t character);
  // The selected glyph's mask, grown by the current growth; its origin is -(box left, top).
  std::shared_ptr<ImageBS> getGlyphMask();

  std::int32_t getHeight() const { return renderer_->height(); }
  std::int32_t getAscent() const { return renderer_->ascent(); }
  std::int32_t getDescent() const { return renderer_->descent(); }
  std::int32_t getAverageCharWidth() const { return renderer_->averageCharWidth(); }
  std::int32_t getUnderlinePosition() const { return renderer_->underlinePosition(); }
  std::int32_t getUnderlineSize() const { return renderer_->underlineSize(); }
  std::int32_t getStrikeoutPosition() const { return renderer_->strikeoutPosition(); }
  std::int32_t getStrikeoutSize() const { return renderer_->strikeoutSize(); }
  std::u16string getFaceName() const { return renderer_->faceName(); }

  std::int32_t state() const { return state_; }
  const FontDesc& fontDesc() const { return desc_; }
  const GlyphGrowth& growth() const { return growth_; }
  bool isVertical() const { return desc_.isVertical(); }

 private:
  void releaseCurrent();
  void makeCurrent(GlyphCache::Entry* e, std::int32_t character);

  std::int32_t state_ = kNoFont;
  FontDesc desc_;
  GlyphGrowth growth_;
  std::unique_ptr<GdiGlyphRenderer> renderer_;
  std::int32_t currentChar_ = -1;
  GlyphCache::Entry* current_ = nullptr;
};

}  // namespace vell::image
