/*
 * Sorts characters into line-composition classes and answers, for two neighbouring classes, how
 * much space goes between them and whether the line may break or stretch there. classifyItems
 * turns the items of a line into classes, using CharClassTable for plain characters and the ruby
 * data for annotated ones; those numbers then index the spacing, break and stretch tables. The
 * tables are built once, by rules where a later one overwrites an earlier one, so reordering the
 * build steps changes results. After that they are only read, so threads share them without locks.
 */
#include "framework/screen/text_layout_classes.h"

#include <initializer_list>

#include "framework/screen/text_layout.h"

namespace vell::textlayout {

// ---------------------------------------------------------------------------------------------
// Character class table.

CharClassTable::CharRangeSeparate::CharRangeSeparate(std::int32_t first, std::int32_t last, std::int32_t defaultClass)
    : first_(first), last_(last < first ? first : last),
      classes_(static_cast<std::size_t>(last_ - first_), static_cast<std::uint8_t>(defaultClass)) {}

// Has no bounds check: the code must satisfy contains(), which lookup tests before calling.
std::int32_t CharClassTable::CharRangeSeparate::getClass(std::int32_t code) const {
  return classes_[static_cast<std::size_t>(code - first_)];
}

void CharClassTable::CharRangeSeparate::setClass(std::int32_t code, std::int32_t cls) {
  if (contains(code)) classes_[static_cast<std::size_t>(code - first_)] = static_cast<std::uint8_t>(cls);
}

std::int32_t CharClassTable::lookup(std::int32_t code) const {
  for (const auto& r : ranges_)
    if (r->contains(code)) return r->getClass(code);
  return kDefaultClass;
}

void CharClassTable::addRange(std::int32_t first, std::int32_t last, std::int32_t defaultClass) {
  ranges_.push_back(std::make_unique<CharRangeSeparate>(first, last, defaultClass));
}

// Searches in the same order as lookup, so with overlapping ranges the write lands in the entry
// that lookup reads.
void CharClassTable::setClass(std::int32_t code, std::int32_t cls) {
  for (auto& r : ranges_) {
    if (r->contains(code)) {
      r->setClass(code, cls);
      return;
    }
  }
}

void CharClassTable::setClasses(std::int32_t cls, std::string_view chars) {
  // The cast keeps bytes from 0x80 up positive where char is signed; as negative codes they would
  // match no range.
  for (char ch : chars) setClass(static_cast<unsigned char>(ch), cls);
}

void CharClassTable::setClassRange(std::int32_t cls, std::int32_t first, std::int32_t last) {
  for (std::int32_t c = first; c <= last; ++c) setClass(c, cls);
}

namespace {

void setCodes(CharClassTable& t, std::int32_t cls, std::initializer_list<std::int32_t> codes) {
  for (std::int32_t c : codes) t.setClass(c, cls);
}

CharClassTable buildCharClassTable() {
  CharClassTable t;
  t.addRange(0x0000, 0x0100, 52);
  t.addRange(0x0300, 0x0500, 20);
  t.addRange(0x2000, 0x2200, 19);
  t.addRange(0x3000, 0x3100, 19);
  t.addRange(0xFF00, 0x10000, 19);

  t.setClasses(33, "([{");
  t.setClasses(34, ")]}");
  t.setClasses(36, "-~");
  t.setClasses(37, "?!");
  t.setClasses(38, ":;");
  t.setClasses(39, ",");
  t.setClasses(41, ".");
  t.setClasses(45, "$#");
  t.setClasses(46, "%");
  t.setClasses(48, " ");
  t.setClasses(50, "0123456789");

  // Opening and closing brackets.
  setCodes(t, 1, {0xFF08, 0x3014, 0xFF3B, 0xFF5B, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x301D, 0x2018, 0x201C});
  setCodes(t, 2, {0xFF09, 0x3015, 0xFF3D, 0xFF5D, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x301F, 0x2019, 0x201D});
  // Classes the whole hiragana block first, so the next call can override parts of it: 0x3041 goes
  // to 17, then 3, while 0x3042 stays 17.
  t.setClassRange(17, 0x3041, 0x3096);
  // Small kana, prolonged sound and iteration marks (after the hiragana range on purpose).
  setCodes(t, 3, {0x30FD, 0x30FE, 0x30FC, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5,
                  0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x309D, 0x309E, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049,
                  0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x3005});
  setCodes(t, 4, {0x2010, 0xFF5E});
  setCodes(t, 5, {0xFF1F, 0xFF01});
  setCodes(t, 6, {0x30FB, 0xFF1A, 0xFF1B});
  setCodes(t, 8, {0x3001});
  setCodes(t, 7, {0xFF0C});
  setCodes(t, 10, {0x3002});
  setCodes(t, 9, {0xFF0E});
  setCodes(t, 12, {0x2015, 0x2026, 0x2025});
  setCodes(t, 13, {0xFFE5, 0xFFE1, 0xFF04, 0xFF03, 0x2116});
  setCodes(t, 14, {0x00B0, 0xFFE0, 0x2032, 0x2033, 0x2030, 0x2103, 0xFF05});
  setCodes(t, 15, {0x3000});
  t.setClassRange(18, 0xFF10, 0xFF19);
  t.setClassRange(20, 0xFF21, 0xFF3A);
  t.setClassRange(20, 0xFF41, 0xFF5A);
  t.setClassRange(20, 0x0391, 0x03A9);
  t.setClassRange(20, 0x0410, 0x044F);
  return t;
}

}  // namespace

const CharClassTable& CharClassTable::instance() {
  // A function-local static is initialised once even if threads race, and a caller running before
  // this unit's own initialisers still gets a built table.
  static const CharClassTable table = buildCharClassTable();
  return table;
}

// ---------------------------------------------------------------------------------------------
// Class-pair matrices.

void ClassPairMatrix::fill(bool value) { bits_.fill(value ? 0xFFFFFFFFu : 0u); }

void ClassPairMatrix::set(std::int32_t first, std::int32_t second, bool value) {
  if (!inRange(first) || !inRange(second)) return;
  // The 4096 bits fill 128 words. Pair (1, 2) is bit 66, found in word 66 >> 5 = 2 at bit 66 & 31
  // = 2.
  const std::uint32_t bit = static_cast<std::uint32_t>(first * 64 + second);
  if (value)
    bits_[bit >> 5] |= 1u << (bit & 31);
  else
    bits_[bit >> 5] &= ~(1u << (bit & 31));
}

bool ClassPairMatrix::get(std::int32_t first, std::int32_t second) const {
  if (!inRange(first) || !inRange(second)) return defaultValue;
  const std::uint32_t bit = static_cast<std::uint32_t>(first * 64 + second);
  return (bits_[bit >> 5] >> (bit & 31)) & 1u;
}

namespace {

struct Tables {
  ClassPairMatrix breakTable;
  ClassPairMatrix stretchTable;
  std::array<std::int16_t, 4096> spacing{};
};

// Applies one rule to the four width combinations, so a and b must be full-width classes below 32.
// For (20, 18) it sets (20, 18), (20, 50), (52, 18) and (52, 50).
void setAllWidths(ClassPairMatrix& m, std::int32_t a, std::int32_t b, bool value) {
  for (std::int32_t fa : {a, a + 32})
    for (std::int32_t fb : {b, b + 32}) m.set(fa, fb, value);
}

void setRow(ClassPairMatrix& m, std::int32_t first, bool value) {
  for (std::int32_t b = 0; b < 64; ++b) m.set(first, b, value);
}

void setColumn(ClassPairMatrix& m, std::int32_t second, bool value) {
  for (std::int32_t a = 0; a < 64; ++a) m.set(a, second, value);
}

void setSpacing(std::array<std::int16_t, 4096>& t, std::int32_t a, std::int32_t b, std::int32_t after, std::int32_t before) {
  // The casts to uint8_t stop a negative value's sign bits from spilling into the other byte.
  // After 60 and before 30 pack to 0x1E3C; values must fit -128 to 127.
  const std::uint16_t v = static_cast<std::uint16_t>((static_cast<std::uint8_t>(static_cast<std::int8_t>(before)) << 8) |
                                                     static_cast<std::uint8_t>(static_cast<std::int8_t>(after)));
  t[static_cast<std::size_t>(a * 64 + b)] = static_cast<std::int16_t>(v);
}

// True allows a break. Rows forbid a break after a class, columns forbid one before it, and the
// pairs hold runs together: "a1" has classes 52 and 50, covered by (20, 18), so it is not split.
void buildBreakTable(ClassPairMatrix& m) {
  m.fill(true);
  m.defaultValue = true;
  for (std::int32_t a : {1, 33, 13, 45}) setRow(m, a, false);
  for (std::int32_t b : {2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 8, 40, 9, 41, 10, 42, 11, 43}) setColumn(m, b, false);
  static constexpr std::int32_t pairs[][2] = {{12, 12}, {18, 18}, {18, 14}, {18, 9}, {18, 7}, {13, 18},
                                              {9, 18},  {7, 18},  {18, 20}, {20, 18}, {20, 20}};
  for (const auto& p : pairs) setAllWidths(m, p[0], p[1], false);
}

void buildStretchTable(ClassPairMatrix& m) {
  m.fill(true);
  m.defaultValue = true;
  for (std::int32_t a : {23, 55, 1, 33, 2, 34, 4, 36, 5, 37, 6, 38, 7, 39, 8, 40, 9, 41, 10, 42, 11, 43, 15, 47})
    setRow(m, a, false);
  for (std::int32_t b : {1, 33, 2, 34, 4, 36, 5, 37, 6, 38, 7, 39, 8, 40, 9, 41, 10, 42, 11, 43, 15, 47})
    setColumn(m, b, false);
  static constexpr std::int32_t pairs[][2] = {{12, 12}, {3, 12}, {18, 18}, {18, 14}, {18, 9}, {18, 7}, {13, 18},
                                              {9, 18},  {7, 18}, {18, 20}, {20, 18}, {20, 20}, {18, 3}, {20, 3}};
  for (const auto& p : pairs) setAllWidths(m, p[0], p[1], false);
  // Spaces can always widen.
  for (std::int32_t c : {16, 48}) {
    // Has to come last: pair (41, 48), a full stop before a space, was cleared by row 41 and is
    // set again here.
    setRow(m, c, true);
    setColumn(m, c, true);
  }
}

// In units of 1/120 em, 60 is half an em and 30 a quarter. Each first class from 0 to 31 belongs
// to exactly one block below, and 32 to 63 to the loop after them; only the final loop goes back
// over entries of other blocks.
void buildSpacingTable(std::array<std::int16_t, 4096>& t) {
  t.fill(0);
  auto row = [&](std::int32_t a, std::int32_t after, std::int32_t before) {
    for (std::int32_t b = 0; b < 64; ++b) setSpacing(t, a, b, after, before);
  };
  // Closing brackets and commas: half an em after, except before another closing mark.
  for (std::int32_t a : {2, 7, 8}) {
    // Writes all 64 entries of the row, so the exceptions must follow it: (2, 7) ends at 0, while
    // (2, 17) keeps the 60.
    row(a, 60, 0);
    for (std::int32_t b : {2, 7, 8, 9, 10, 15}) setSpacing(t, a, b, 0, 0);
    setSpacing(t, a, 6, 0, 30);
  }
  for (std::int32_t a : {9, 10}) {
    row(a, 60, 0);
    for (std::int32_t b : {2, 7, 8, 9, 10}) setSpacing(t, a, b, 0, 0);
    setSpacing(t, a, 6, 60, 30);
  }
  row(6, 30, 0);
  setSpacing(t, 6, 6, 30, 30);
  row(11, 30, 0);
  setSpacing(t, 11, 11, 30, 30);
  for (std::int32_t a : {1, 15, 23}) {
    setSpacing(t, a, 6, 0, 30);
    setSpacing(t, a, 11, 0, 30);
  }
  for (std::int32_t a : {3, 5, 14, 17, 19, 20, 21, 22}) {
    setSpacing(t, a, 1, 0, 60);
    setSpacing(t, a, 6, 0, 30);
    setSpacing(t, a, 11, 0, 30);
    for (std::int32_t b = 32; b < 64; ++b) setSpacing(t, a, b, 30, 0);
  }
  for (std::int32_t a : {0, 4, 12, 13, 16, 18, 24, 25, 26, 27, 28, 29, 30, 31}) {
    setSpacing(t, a, 1, 0, 60);
    setSpacing(t, a, 6, 0, 30);
    setSpacing(t, a, 11, 0, 30);
  }
  for (std::int32_t a = 32; a < 64; ++a) {
    setSpacing(t, a, 1, 0, 60);
    for (std::int32_t b : {3, 5, 6, 11, 13, 17, 18, 19, 20, 21, 22}) setSpacing(t, a, b, 0, 30);
  }
  // A Latin space already parts the runs, and Latin punctuation belongs to its neighbour: the
  // quarter em between Japanese and Latin text beside them would show as a gap of its own.
  constexpr std::int32_t kJapanese[] = {3, 5, 13, 14, 17, 18, 19, 20, 21, 22};
  for (std::int32_t j : kJapanese) {
    for (std::int32_t latin : {34, 37, 38, 39, 41, 48}) setSpacing(t, j, latin, 0, 0);  // ")]}" "?!" ":;" "," "." " "
    // Covers opening brackets and spaces only: (48, 17) drops from 30 to 0, while (34, 17), a
    // closing bracket before hiragana, keeps its 30.
    for (std::int32_t latin : {33, 48}) setSpacing(t, latin, j, 0, 0);                 // "([{" " "
  }
}

Tables& tables() {
  // Never destroyed, so references from spacingTable() stay valid even while other statics are
  // torn down.
  static Tables* t = [] {
    auto* p = new Tables;  // lives to the process end; read-only after this
    buildBreakTable(p->breakTable);
    buildStretchTable(p->stretchTable);
    buildSpacingTable(p->spacing);
    return p;
  }();
  return *t;
}

// Both tables exist before main runs, so later readers on any thread see them built.
const struct StaticInit {
  StaticInit() {
    CharClassTable::instance();
    initLineBreakTables();
  }
} staticInit;

}  // namespace

void initLineBreakTables() { tables(); }

const std::array<std::int16_t, 4096>& spacingTable() { return tables().spacing; }

SpacingEntry spacingBetween(std::int32_t first, std::int32_t second) {
  if (first < 0 || first >= 64 || second < 0 || second >= 64) return {};
  // Going through uint16_t makes the shift below bring in zeros; the int8_t casts then restore
  // each byte's sign. 0x1E3C gives after 60 and before 30.
  const std::uint16_t v = static_cast<std::uint16_t>(tables().spacing[static_cast<std::size_t>(first * 64 + second)]);
  return {static_cast<std::int8_t>(v & 0xFF), static_cast<std::int8_t>(v >> 8)};
}

bool canBreakBetween(std::int32_t a, std::int32_t b, bool sameRubyText) {
  // Masking folds both widths together, so 53 counts as 21. Pairs that the ruby test does not
  // reject are decided by the table.
  const std::int32_t ma = a & 31, mb = b & 31;
  if (sameRubyText && ma == mb && (ma == 21 || ma == 22)) return false;
  return tables().breakTable.get(a, b);
}

bool canStretchBetween(std::int32_t a, std::int32_t b, bool sameRubyText, bool sameRubyGroup) {
  const std::int32_t ma = a & 31, mb = b & 31;
  if (ma == 21 && mb == 21) return !sameRubyText;
  // Class 22 marks a group with several ruby texts. Between two of those texts a break is allowed
  // but stretching is not, because this test looks at the group and canBreakBetween at the text.
  if (ma == 22 && mb == 22) return !sameRubyGroup;
  return tables().stretchTable.get(a, b);
}

// ---------------------------------------------------------------------------------------------

void fitFullWidthPunctuation(std::int32_t code, std::int32_t em, std::int32_t& advance, std::int32_t& shift) {
  if (code < 256) return;
  const std::int32_t half = em / 2;
  switch (CharClassTable::classOf(code)) {
    case 1:
      // Uses the measured advance, so it must run before the next line. With em 24 and advance 24,
      // shift is 12 - 24 = -12 and the advance becomes 12.
      shift = half - advance;
      advance = half;
      break;
    case 2:
    case 7:
    case 8:
    case 9:
    case 10:
      advance = half;
      break;
    case 6:
    case 11:
      // With em 24 and advance 24 this is 18 - 24 = -6, which brings the middle of the box, 6 to
      // 18, to the front.
      shift = em * 3 / 4 - advance;
      advance = half;
      break;
    default:
      break;
  }
}

// Ruby text decides first, then an explicit class, then the code. Item pointers must not be null.
// Each resulting class lies between 1 and 63, so it can index the tables directly.
std::vector<std::int32_t> classifyItems(const std::vector<std::shared_ptr<Inline>>& items) {
  std::vector<std::int32_t> classes(items.size(), 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Inline& item = *items[i];
    std::int32_t cls;
    if (item.rubyText) {
      const auto& group = item.rubyText->group;
      if (!group) {
        cls = 21;
      } else if (i > 0 && items[i - 1]->rubyText && items[i - 1]->rubyText->group == group) {
        cls = classes[i - 1];  // the class of the group's first item, carried along
      } else {
        cls = 21;
        // Skips the rest of this ruby text and looks at the first item after it. With texts A, A,
        // B in one group, the first item finds B and gets 22, which the others copy; without B it
        // stays 21.
        for (std::size_t j = i + 1; j < items.size(); ++j) {
          if (items[j]->rubyText != item.rubyText) {
            if (items[j]->rubyText && items[j]->rubyText->group == group) cls = 22;
            break;
          }
        }
      }
    } else if (item.code == -1) {
      cls = item.breakClass;
    } else if (item.code == 9 || item.code == 10 || item.code == 31) {
      cls = 23;
    } else if (item.code >= 0 && item.code < 32) {
      cls = 0;
    } else {
      cls = CharClassTable::classOf(item.code);
    }
    // Negative explicit classes would index outside the tables; they count as the default.
    if (cls <= 0 || cls > 63) cls = 19;
    classes[i] = cls;
  }
  return classes;
}

}  // namespace vell::textlayout
