#pragma once
// Line-composition classes of characters and the three class-pair tables (spacing, break,
// stretch) that the text layouter consults for every gap between two items.
//
// Classes are 0..63: 1..31 are the full-width forms, c + 32 the proportional form of c.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vell::textlayout {

class Inline;

class CharClassTable {
 public:
  class CharRange {
   public:
    virtual ~CharRange() = default;
    virtual bool contains(std::int32_t code) const = 0;
    virtual std::int32_t getClass(std::int32_t code) const = 0;
    virtual void setClass(std::int32_t code, std::int32_t cls) = 0;
  };

  // [first, last) with one class per code point.
  class CharRangeSeparate final : public CharRange {
   public:
    CharRangeSeparate(std::int32_t first, std::int32_t last, std::int32_t defaultClass);
    bool contains(std::int32_t code) const override { return code >= first_ && code < last_; }
    std::int32_t getClass(std::int32_t code) const override;
    void setClass(std::int32_t code, std::int32_t cls) override;

   private:
    std::int32_t first_;
    std::int32_t last_;
    std::vector<std::uint8_t> classes_;
  };

  static constexpr std::int32_t kDefaultClass = 19;

  // The process-wide table, built before main runs.
  static const CharClassTable& instance();
  // Shorthand for instance().lookup(code).
  static std::int32_t classOf(std::int32_t code) { return instance().lookup(code); }

  std::int32_t lookup(std::int32_t code) const;
  void addRange(std::int32_t first, std::int32_t last, std::int32_t defaultClass);
  // The first range containing the code; codes outside every range keep the default.
  void setClass(std::int32_t code, std::int32_t cls);
  void setClasses(std::int32_t cls, std::string_view chars);
  // Inclusive range.
  void setClassRange(std::int32_t cls, std::int32_t first, std::int32_t last);

 private:
  std::vector<std::unique_ptr<CharRange>> ranges_;
};

// 64 x 64 bits indexed first * 64 + second, with a default for classes outside 0..63.
class ClassPairMatrix {
 public:
  void fill(bool value);
  void set(std::int32_t first, std::int32_t second, bool value);
  bool get(std::int32_t first, std::int32_t second) const;
  bool defaultValue = true;

 private:
  static bool inRange(std::int32_t c) { return c >= 0 && c < 64; }
  std::array<std::uint32_t, 128> bits_{};
};

// Spacing entry: low byte (signed) the space after the first item, high byte (signed) the space
// before the second, both in 1/120 em of the item the space belongs to.
struct SpacingEntry {
  std::int32_t after = 0;
  std::int32_t before = 0;
};

// The raw table (4096 entries, first * 64 + second).
const std::array<std::int16_t, 4096>& spacingTable();
// Entry (first, second), or (0, 0) when either class is outside 0..63.
SpacingEntry spacingBetween(std::int32_t first, std::int32_t second);

bool canBreakBetween(std::int32_t before, std::int32_t after, bool sameRubyText);
bool canStretchBetween(std::int32_t before, std::int32_t after, bool sameRubyText, bool sameRubyGroup);

// Full-width punctuation composed half an em wide: opening brackets (class 1) keep the right
// half of their box, closing brackets, commas and full stops (2, 7-10) the left half, the middle
// dot and the colons (6, 11) the middle. For code points from 256 the advance becomes em / 2 and
// `shift` how far the glyph moves right of its place (from the measured advance); every other
// character keeps both.
void fitFullWidthPunctuation(std::int32_t code, std::int32_t em, std::int32_t& advance, std::int32_t& shift);

// One class per item of a logical line.
std::vector<std::int32_t> classifyItems(const std::vector<std::shared_ptr<Inline>>& items);

// Builds the break, stretch and spacing tables. Runs once (static initialisation, or the first
// lookup if that comes earlier); later calls do nothing.
void initLineBreakTables();

}  // namespace vell::textlayout
