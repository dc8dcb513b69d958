#pragma once
// Outline fonts in place of GDI's: installed faces found through fontconfig, glyphs rendered by
// FreeType as GDI's 8-bit grey outlines give them, vertical forms substituted by HarfBuzz.
// The Windows face names the system asks for resolve through our own table to installed
// Japanese fonts; other names are matched by fontconfig with Japanese as the language. Main
// thread use; calls are serialised internally all the same.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vell::platform {

struct FontRequest {
  std::u16string face;       // a leading "@" (vertical face) is ignored for matching
  std::int32_t height = 16;  // em height in pixels (the absolute value is used)
  std::int32_t width = 0;    // average character width; 0 keeps the face's own proportions
  std::int32_t weight = 400;
  bool italic = false;
  bool fixedPitch = false;  // a preference, as with GDI
  bool vertical = false;    // top-to-bottom lines: upright glyphs with vertical metrics
};

// Text metrics in pixels, as GDI reports them (positions are positive above the baseline).
struct FontMetrics {
  std::int32_t height = 0;
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
  std::int32_t averageCharWidth = 0;
  bool hasOutlineMetrics = false;
  std::int32_t underlinePosition = 0;
  std::int32_t underlineSize = 1;
  std::int32_t strikeoutPosition = 0;
  std::int32_t strikeoutSize = 1;
};

// One glyph in the form of GDI's grey outline call: 65 levels (0..64), rows top first, each row
// padded to a multiple of 4 bytes. The origin is the black box's top-left corner relative to
// the pen, y pointing up. Vertical text advances along negative y.
struct GlyphImage {
  std::uint32_t blackBoxX = 0;
  std::uint32_t blackBoxY = 0;
  std::int32_t originX = 0;
  std::int32_t originY = 0;
  std::int32_t cellIncX = 0;
  std::int32_t cellIncY = 0;
  std::uint32_t pitch = 0;
  std::vector<std::uint8_t> bits;  // pitch * blackBoxY bytes; empty for a glyph without pixels
};

class Font {
 public:
  // Null when no installed outline font can be opened for the request.
  static std::unique_ptr<Font> create(const FontRequest& request);
  virtual ~Font() = default;

  virtual const FontMetrics& metrics() const = 0;
  // Family of the installed face in use (UTF-16).
  virtual std::u16string familyName() const = 0;
  // Characters missing from the face come from a fallback font that has them; false only when
  // no installed font has the character or rendering fails.
  virtual bool renderGlyph(char32_t code, GlyphImage& out) = 0;
};

// Replaces the fontconfig configuration by the one in this file (tests use a private one that
// lists only the project's fonts). False when the file cannot be loaded; the old one stays.
bool useFontConfigFile(const std::string& path);
// Whether an installed font carries exactly this family name.
bool hasFontFamily(const std::u16string& family);

// One installed outline font family as a font list shows it (its first family name), with the
// pitch bits GDI's enumeration gives: fixed for monospaced, dual-width (CJK cells of one or two
// widths) and character-cell fonts, variable for proportional ones.
struct FontFamilyInfo {
  std::u16string family;
  bool fixedPitch = false;
  bool variablePitch = false;
  bool operator==(const FontFamilyInfo&) const = default;
};

// The outline font families that support the language of a Windows code page (932 Japanese,
// 936 and 950 Chinese, 949 Korean, 874 and 1250-1258 their languages; 0, the Unicode code pages
// and CP_ACP mean the system code page; any other is taken as 932, as GDI falls back to the
// Shift-JIS character set), as fontconfig lists them: one entry per family and pitch, in no
// meaningful order. Needs no window system, so the headless backend lists the same fonts.
std::vector<FontFamilyInfo> listFontFamilies(int codePage);

}  // namespace vell::platform
