/*
 * Turns font requests written for Windows GDI into glyph bitmaps and metrics, with fontconfig
 * choosing the files, FreeType drawing and HarfBuzz finding vertical glyphs. Font::create matches
 * the request, opens the chosen face at the wanted size and reads its metrics; renderGlyph then
 * looks a character up in that face, or in fallbacks opened on demand, and rasterises it. Open
 * faces and match results are shared between fonts, so the code that touches them, a font's
 * destructor included, runs under one process-wide mutex. Replacing the fontconfig configuration
 * drops the cached matches but leaves living fonts with the faces they hold.
 */
#include "framework/platform/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "framework/platform/codepage.h"
#include "framework/platform/utf.h"

namespace vell::platform {

namespace {

// ---------------------------------------------------------------------------------------------
// Library state: one FreeType library and one fontconfig configuration for the process. Both
// live to the process end (glyph caches and static fonts may still use them during exit).

std::recursive_mutex& fontMutex() {
  // Recursive because Font::create holds it while a font whose init failed is destroyed, and
  // ~FontImpl locks it again.
  static auto* m = new std::recursive_mutex;
  return *m;
}

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// The current configuration is asked for on each call, not kept, because useFontConfigFile can
// replace it.
FcConfig* fcConfig() {
  static const bool ok = FcInit() == FcTrue;
  (void)ok;
  return FcConfigGetCurrent();
}

// A face file opened once and shared by every font that uses it; each font has its own size.
struct SharedFace {
  FT_Face face = nullptr;
  hb_face_t* hbFace = nullptr;
  // Used for glyph substitution only; positions are not read from it, so no size is set on it.
  hb_font_t* hbFont = nullptr;
  std::string file;
  int index = 0;
  ~SharedFace() {
    if (hbFont) hb_font_destroy(hbFont);
    if (hbFace) hb_face_destroy(hbFace);
    if (face) FT_Done_Face(face);
  }
};

// Weak pointers let a face close with the last font using it; an expired entry stays until
// openFace overwrites it.
std::map<std::pair<std::string, int>, std::weak_ptr<SharedFace>>& faceRegistry() {
  static auto* r = new std::map<std::pair<std::string, int>, std::weak_ptr<SharedFace>>;
  return *r;
}

// Returns the live face for the same file and index, or opens a new one; null when the file cannot
// be opened or has no outlines. On the early returns ~SharedFace releases whatever was already
// opened.
std::shared_ptr<SharedFace> openFace(const std::string& file, int index) {
  auto& reg = faceRegistry();
  const auto key = std::make_pair(file, index);
  if (auto it = reg.find(key); it != reg.end())
    if (auto f = it->second.lock()) return f;
  FT_Library lib = library();
  if (!lib) return nullptr;
  auto shared = std::make_shared<SharedFace>();
  if (FT_New_Face(lib, file.c_str(), index, &shared->face) != 0) {
    shared->face = nullptr;
    return nullptr;
  }
  if (!FT_IS_SCALABLE(shared->face)) return nullptr;  // outline fonts only
  hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
  shared->hbFace = hb_face_create(blob, static_cast<unsigned>(index));
  // The face holds its own reference to the blob, so this one can go at once.
  hb_blob_destroy(blob);
  shared->hbFont = hb_font_create(shared->hbFace);
  shared->file = file;
  shared->index = index;
  reg[key] = shared;
  return shared;
}

// ---------------------------------------------------------------------------------------------
// Face names: the Windows faces the system asks for, and what stands in for them here.

struct FaceAlias {
  const char* windowsName;
  const char* family;
  // Null adds no language to the request, so the family name decides without a Japanese
  // preference.
  const char* lang;
  bool onlyWhenInstalled;  // otherwise the name is matched like any other, for Japanese
};

// Example: "MingLiU" becomes "Noto Sans CJK TC" with language zh-tw if that family is installed;
// otherwise the name "MingLiU" itself is requested with language ja.
constexpr FaceAlias kFaceAliases[] = {
    {"MS Gothic", "IPAGothic", "ja", false},
    {"MS PGothic", "IPAPGothic", "ja", false},
    {"MS Mincho", "IPAMincho", "ja", false},
    {"MS PMincho", "IPAPMincho", "ja", false},
    {"MS Shell Dlg", "DejaVu Sans", nullptr, false},
    {"MS Shell Dlg 2", "DejaVu Sans", nullptr, false},
    {"MingLiU", "Noto Sans CJK TC", "zh-tw", true},
    {"SimHei", "Noto Sans CJK SC", "zh-cn", true},
};

bool familyInstalled(const char* family);

// Folds ASCII letters only and compares the other UTF-8 bytes exactly.
bool equalsIgnoreCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Zero or a negative weight means normal. fontconfig uses its own scale, on which 400 becomes 80
// and 700 becomes 200, so the two kinds of weight must not be mixed.
int fcWeightFor(std::int32_t weight) {
  const int w = std::clamp(weight <= 0 ? 400 : weight, 1, 1000);
  return FcWeightFromOpenType(w);
}

// Builds the fontconfig query; the caller owns the result. An empty face name adds no family,
// which leaves the choice to language and style.
FcPattern* requestPattern(const FontRequest& req) {
  std::string face = utf16ToUtf8(req.face);
  // A leading '@' is the Windows mark for the vertical variant of a face and is not part of the
  // family name.
  if (!face.empty() && face[0] == '@') face.erase(0, 1);
  FcPattern* pat = FcPatternCreate();
  const char* lang = "ja";
  bool aliased = false;
  for (const auto& a : kFaceAliases) {
    if (equalsIgnoreCase(face, a.windowsName) && (!a.onlyWhenInstalled || familyInstalled(a.family))) {
      FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(a.family));
      lang = a.lang;
      aliased = true;
      break;
    }
  }
  if (!aliased && !face.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  if (lang) FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  FcPatternAddInteger(pat, FC_WEIGHT, fcWeightFor(req.weight));
  FcPatternAddInteger(pat, FC_SLANT, req.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (req.fixedPitch) FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
  // Matching needs both substitutions, in this order: the configuration's rules first, then
  // defaults for what is still unset.
  FcConfigSubstitute(fcConfig(), pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  return pat;
}

std::int32_t roundToInt(double v) {
  // Written as a negated range test so that NaN also gives 0; it keeps the cast below within 32
  // bits.
  if (!(v > -2e9 && v < 2e9)) return 0;
  return static_cast<std::int32_t>(std::lround(v));
}

// FreeType's 0..255 coverage to GDI's 0..64 grey levels.
std::uint8_t toGdiLevel(std::uint8_t c) { return static_cast<std::uint8_t>((c * 64 + 127) / 255); }

// Characters that stand upright in vertical text by their code: the East Asian wide and
// full-width ones.
bool isUprightInVertical(char32_t c) {
  // Half-width katakana (from U+FF61) fall between the last full-width ranges and are left out on
  // purpose of the test, so they are not upright by code alone.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE1F) || (c >= 0xFE30 && c <= 0xFE6F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

// Embedded bitmaps are skipped because render() transforms outlines and refuses any other glyph
// format.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;

// ---------------------------------------------------------------------------------------------
// What fontconfig answered for one request (face, weight, slant, pitch). Matching costs far more
// than opening another size of an open face, and fonts are made often (every change of the
// character attributes), so the answers are kept until the configuration changes.

struct Match {
  FcPattern* pattern = nullptr;  // the request, substituted
  FcPattern* font = nullptr;     // the best font for it
  // Filled by fallbackFor and shared by the fonts holding this Match, so the costly sort runs once
  // for them all.
  FcFontSet* sorted = nullptr;   // every font in fallback order, made when first needed
  std::u16string family;
  ~Match() {
    if (sorted) FcFontSetDestroy(sorted);
    if (font) FcPatternDestroy(font);
    if (pattern) FcPatternDestroy(pattern);
  }
};

// Height, width and vertical are left out because they do not affect which file is chosen; fonts
// differing only in those share one Match. The weight is on fontconfig's scale, so requests for 0
// and 400 give the same key.
struct MatchKey {
  std::u16string face;
  int weight;
  bool italic;
  bool fixed;
  auto operator<=>(const MatchKey&) const = default;
};

std::map<MatchKey, std::shared_ptr<Match>>& matchCache() {
  static auto* c = new std::map<MatchKey, std::shared_ptr<Match>>;
  return *c;
}

std::shared_ptr<Match> matchFor(const FontRequest& req) {
  MatchKey key{req.face, fcWeightFor(req.weight), req.italic, req.fixedPitch};
  // "@MS Gothic" and "MS Gothic" yield the same pattern, so they share one entry.
  if (!key.face.empty() && key.face[0] == u'@') key.face.erase(0, 1);
  auto& cache = matchCache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto m = std::make_shared<Match>();
  m->pattern = requestPattern(req);
  FcResult result = FcResultNoMatch;
  m->font = FcFontMatch(fcConfig(), m->pattern, &result);
  // A failed match is not cached and is tried again by the next request.
  if (!m->font) return nullptr;
  FcChar8* fam = nullptr;
  if (FcPatternGetString(m->font, FC_FAMILY, 0, &fam) == FcResultMatch && fam)
    m->family = utf8ToUtf16(reinterpret_cast<const char*>(fam));
  // Dropping entries is harmless to living fonts, since each holds its Match by shared pointer.
  if (cache.size() >= 256) cache.clear();  // names come from scenarios: keep it bounded
  cache[key] = m;
  return m;
}

// ---------------------------------------------------------------------------------------------

class FontImpl final : public Font {
 public:
  ~FontImpl() override {
    // Sizes are released before uses_ is cleared, because dropping the last reference closes the
    // face and FreeType frees a face's remaining sizes with it; a later FT_Done_Size would then
    // free one twice.
    std::lock_guard lock(fontMutex());
    for (auto& u : uses_)
      if (u.size) FT_Done_Size(u.size);
    uses_.clear();
    match_.reset();
    if (buffer_) hb_buffer_destroy(buffer_);
  }

  // The order matters: addUse needs req_ and ppem_, and readMetrics needs the face that addUse
  // puts in uses_[0]. On false the object must be discarded.
  bool init(const FontRequest& req) {
    req_ = req;
    // Widened to 64 bits first, so the smallest 32-bit height has an absolute value. The sign is
    // ignored: -24 and 24 both give 24 pixels per em, 0 gives 16, and the cap is 4096.
    const std::int64_t h = std::llabs(static_cast<std::int64_t>(req.height));
    ppem_ = h == 0 ? 16 : static_cast<std::int32_t>(std::min<std::int64_t>(h, 4096));
    match_ = matchFor(req);
    if (!match_ || !addUse(match_->font)) return false;
    family_ = match_->family;
    readMetrics();
    buffer_ = hb_buffer_create();
    return true;
  }

  const FontMetrics& metrics() const override { return metrics_; }
  std::u16string familyName() const override { return family_; }

  bool renderGlyph(char32_t code, GlyphImage& out) override {
    std::lock_guard lock(fontMutex());
    std::size_t use = 0;
    FT_UInt gid = FT_Get_Char_Index(uses_[0].face->face, code);
    // Glyph 0 is the face's "missing" glyph, so it signals that the character is not there.
    if (gid == 0) {
      const int fb = fallbackFor(code);
      if (fb > 0) {
        use = static_cast<std::size_t>(fb);
        gid = FT_Get_Char_Index(uses_[use].face->face, code);
      }
      // With no font for it, the face's default glyph is drawn, as GDI does.
    }
    // uses_ is indexed only now, since fallbackFor may append to it and move its elements.
    return render(uses_[use], code, gid, out);
  }

 private:
  struct FaceUse {
    std::shared_ptr<SharedFace> face;
    // Belongs to this font although the face is shared; ~FontImpl frees it, not FaceUse itself.
    FT_Size size = nullptr;
    bool bold = false;    // synthesised: the face is lighter than asked
    bool italic = false;  // synthesised: the face is upright
  };

  // Opens the file a pattern names and appends it to uses_ at this font's size. On failure uses_
  // is unchanged and the new size is freed.
  bool addUse(FcPattern* match) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    auto face = openFace(reinterpret_cast<const char*>(file), index);
    if (!face) return false;
    FaceUse u;
    u.face = face;
    if (FT_New_Size(face->face, &u.size) != 0) return false;
    // FT_Set_Pixel_Sizes changes the face's active size; without this line it would resize another
    // font sharing the face.
    FT_Activate_Size(u.size);
    if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(ppem_)) != 0) {
      FT_Done_Size(u.size);
      return false;
    }
    // The face file itself says what it has (configurations may rewrite the matched pattern).
    FT_Face f = face->face;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF; the style flag then decides between
    // 400 and 700.
    const int faceWeight = os2 && os2->version != 0xFFFF ? os2->usWeightClass
                                                         : ((f->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400);
    // A request for 700 on a 400 face is thickened in render(); one for 500 is not, nor is a face
    // already at 600.
    u.bold = req_.weight >= 600 && faceWeight < 600;
    u.italic = req_.italic && !(f->style_flags & FT_STYLE_FLAG_ITALIC);
    uses_.push_back(std::move(u));
    return true;
  }

  void readMetrics() {
    FT_Face face = uses_[0].face->face;
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    // Converts font units to pixels: at 24 pixels per em with 2048 units, an ascent of 1900 units
    // becomes 22.27, rounded to 22.
    const double scale = ppem_ / upem;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    FontMetrics m;
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
      m.ascent = roundToInt(os2->usWinAscent * scale);
      m.descent = roundToInt(os2->usWinDescent * scale);
    } else {
      m.ascent = roundToInt(face->ascender * scale);
      m.descent = roundToInt(-face->descender * scale);
    }
    // Summed from the rounded parts, so ascent plus descent equals the height exactly.
    m.height = m.ascent + m.descent;
    double average = os2 && os2->version != 0xFFFF ? os2->xAvgCharWidth * scale : m.height / 2.0;
    xScale_ = 1.0;
    // A requested width stretches the glyphs horizontally: a natural average of 8 pixels and a
    // request for 10 give a scale of 1.25 and a reported average of 10. The sign is ignored, and 0
    // keeps the natural width.
    if (req_.width != 0 && average > 0) {
      const double w = std::min<double>(std::fabs(static_cast<double>(req_.width)), 16 * 4096.0);
      xScale_ = w / average;
      average = w;
    }
    m.averageCharWidth = roundToInt(average);
    m.hasOutlineMetrics = os2 && os2->version != 0xFFFF && post;
    if (m.hasOutlineMetrics) {
      m.underlinePosition = roundToInt(post->underlinePosition * scale);
      // Thin rules at small sizes would round to 0 and vanish, so they are at least one pixel.
      m.underlineSize = std::max(1, roundToInt(post->underlineThickness * scale));
      m.strikeoutPosition = roundToInt(os2->yStrikeoutPosition * scale);
      m.strikeoutSize = std::max(1, roundToInt(os2->yStrikeoutSize * scale));
    } else {
      m.underlinePosition = 0;
      m.underlineSize = 1;
      m.strikeoutPosition = m.height / 2;
      m.strikeoutSize = 1;
    }
    metrics_ = m;
  }

  // Index of a fallback font that has the character (0 when none), found once per character.
  int fallbackFor(char32_t code) {
    // Misses are remembered as 0 too, so a character no font has is searched for once per font
    // object.
    if (auto it = fallbackOf_.find(code); it != fallbackOf_.end()) return it->second;
    int found = 0;
    if (!match_->sorted) {
      FcResult result = FcResultNoMatch;
      // FcTrue trims fonts that add no characters beyond those earlier in the list.
      match_->sorted = FcFontSort(fcConfig(), match_->pattern, FcTrue, nullptr, &result);
    }
    if (FcFontSet* sorted = match_->sorted) {
      for (int i = 0; i < sorted->nfont && !found; ++i) {
        FcPattern* candidate = sorted->fonts[i];
        FcCharSet* cs = nullptr;
        // The charset stored by fontconfig rules a candidate out without opening its file.
        if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, code))
          continue;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
        // Starts at 1 because renderGlyph has already found the character missing from uses_[0].
        for (std::size_t u = 1; u < uses_.size(); ++u) {
          if (uses_[u].face->file == reinterpret_cast<const char*>(file) && uses_[u].face->index == index) {
            found = static_cast<int>(u);
            break;
          }
        }
        if (found) break;
        if (uses_[0].face->file == reinterpret_cast<const char*>(file) && uses_[0].face->index == index) continue;
        // Merges the request into the candidate, as FcFontMatch does for its own result; the
        // merged pattern is ours to destroy.
        FcPattern* full = FcFontRenderPrepare(fcConfig(), match_->pattern, candidate);
        if (full && addUse(full)) {
          // The face's own character map is checked as well. A face that fails stays in uses_, and
          // the search goes on.
          if (FT_Get_Char_Index(uses_.back().face->face, code) != 0)
            found = static_cast<int>(uses_.size() - 1);
        }
        if (full) FcPatternDestroy(full);
      }
    }
    fallbackOf_[code] = found;
    return found;
  }

  // The vertical alternate of a glyph ('vert'/'vrt2'), or the glyph itself.
  FT_UInt verticalForm(const FaceUse& use, char32_t code, FT_UInt gid) {
    // Clearing also resets direction, script and language, so they are set anew on every call.
    hb_buffer_clear_contents(buffer_);
    const std::uint32_t cp = code;
    hb_buffer_add_codepoints(buffer_, &cp, 1, 0, 1);
    hb_buffer_set_direction(buffer_, HB_DIRECTION_TTB);
    hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), code);
    // Punctuation shared between scripts has no script of its own; shaping it as Han lets the
    // font's East Asian vertical rules apply to it.
    if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN)
      script = HB_SCRIPT_HAN;
    hb_buffer_set_script(buffer_, script);
    hb_buffer_set_language(buffer_, hb_language_from_string("ja", -1));
    static const hb_feature_t features[] = {
        {HB_TAG('v', 'e', 'r', 't'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('v', 'r', 't', '2'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_shape(use.face->hbFont, buffer_, features, 2);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
    // HarfBuzz and FreeType read the same file and index, so glyph numbers are interchangeable.
    // Anything but one real glyph falls back to the horizontal form.
    return count == 1 && info[0].codepoint != 0 ? info[0].codepoint : gid;
  }

  // For vertical text a glyph stands upright if the font has a vertical form, if its code says so,
  // or if it is at least 0.9 em wide and not ASCII. At 20 pixels per em that means an advance of
  // 18 pixels or more; a 10-pixel one lies on its side. The missing glyph stays upright.
  bool render(const FaceUse& use, char32_t code, FT_UInt gid, GlyphImage& out) {
    FT_Face face = use.face->face;
    // Another font may have left its own size active on this shared face.
    FT_Activate_Size(use.size);
    FT_UInt glyph = gid;
    bool upright = true;
    if (req_.vertical && gid != 0) {
      glyph = verticalForm(use, code, gid);
      upright = glyph != gid || isUprightInVertical(code);
    }
    if (FT_Load_Glyph(face, glyph, kLoadFlags) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    const FT_Glyph_Metrics gm = slot->metrics;
    // Symbols the face draws full width (music notes, reference marks, circles) stand upright
    // too, as they do in the system's vertical fonts; narrower ones lie on their side.
    if (req_.vertical && !upright && code >= 0xA0 && slot->advance.x * 10 >= static_cast<FT_Pos>(ppem_) * 64 * 9)
      upright = true;
    FT_Pos advance = slot->advance.x;

    // Width scaling and a synthesised slant, then a synthesised weight.
    FT_Matrix m;
    // FreeType matrices are 16.16 fixed point, so a scale of 1.25 becomes 81920. The slant moves x
    // by about 0.21 of y.
    m.xx = static_cast<FT_Fixed>(std::lround(xScale_ * 65536.0));
    m.xy = use.italic ? 0x0366A : 0;  // about 12 degrees
    m.yx = 0;
    m.yy = 0x10000;
    if (m.xx != 0x10000 || m.xy != 0) FT_Outline_Transform(&slot->outline, &m);
    // The advance is a separate copy that the outline transform does not touch, so it is scaled by
    // hand.
    advance = static_cast<FT_Pos>(std::lround(advance * xScale_));
    if (use.bold) {
      // In 1/64 pixel: a 24th of the em, at least one pixel. 48 pixels per em give 128 (2 pixels);
      // 16 give 42, raised to 64. Done after the width scaling so that the added weight is not
      // stretched, and added to the advance to keep the spacing.
      const FT_Pos strength = std::max<FT_Pos>(64, static_cast<FT_Pos>(ppem_) * 64 / 24);
      FT_Outline_EmboldenXY(&slot->outline, strength, 0);
      advance += strength;
    }

    // Rounds 26.6 fixed point to whole pixels: 650 becomes 10.
    std::int32_t cellX = static_cast<std::int32_t>((advance + 32) >> 6);
    std::int32_t cellY = 0;
    if (req_.vertical) {
      if (upright) {
        // Centred on the middle of the line's ascent-descent band, top at its vertical bearing.
        const FT_Pos centre = static_cast<FT_Pos>(metrics_.ascent - metrics_.descent) * 32;
        // The ascent side of a vertical line lies to the right. With ascent 20 and descent 4 the
        // middle is 8 pixels right of the pen, so a 24-pixel advance starts 4 pixels left of it.
        const FT_Pos dx = centre - advance / 2;
        // y points up: a glyph whose top is 20 pixels above the pen and whose vertical bearing is
        // 2 moves down 22, leaving its top 2 below the pen.
        const FT_Pos dy = -gm.vertBearingY - gm.horiBearingY;
        FT_Outline_Translate(&slot->outline, dx, dy);
        cellY = -static_cast<std::int32_t>((gm.vertAdvance + 32) >> 6);
      } else {
        // Lying on its side: turned a quarter clockwise about the pen.
        FT_Matrix rot{0, 0x10000, -0x10000, 0};
        // Maps (x, y) to (y, -x), so an advance of 10 to the right becomes 10 downwards, hence the
        // negated cellX below.
        FT_Outline_Transform(&slot->outline, &rot);
        cellY = -cellX;
      }
      cellX = 0;
    }
    // Replaces the slot's outline with a bitmap, so every transform has to come before it.
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = slot->bitmap;
    out.cellIncX = cellX;
    out.cellIncY = cellY;
    out.originX = slot->bitmap_left;
    out.originY = slot->bitmap_top;
    // A blank glyph such as a space is a success: the box is empty, but the cell increments still
    // move the pen.
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) {
      out.blackBoxX = out.blackBoxY = 0;
      out.pitch = 0;
      out.bits.clear();
      return true;
    }
    // The black box is the rectangle of the pixels that keep some coverage at GDI's levels, so
    // that measured glyph boxes and drawn pixels agree exactly.
    unsigned x0 = bm.width, x1 = 0, y0 = bm.rows, y1 = 0;
    for (unsigned y = 0; y < bm.rows; ++y) {
      const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
      for (unsigned x = 0; x < bm.width; ++x) {
        // Coverage 1 maps to level 0 and is trimmed away, 2 maps to 1, and 255 to 64.
        if (toGdiLevel(src[x]) == 0) continue;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y + 1);
      }
    }
    if (x0 >= x1 || y0 >= y1) {
      out.blackBoxX = out.blackBoxY = 0;
      out.pitch = 0;
      out.bits.clear();
      return true;
    }
    out.blackBoxX = x1 - x0;
    out.blackBoxY = y1 - y0;
    // Trimming columns on the left moves the origin right; trimming rows at the top moves it down,
    // which is subtraction as y points up.
    out.originX += static_cast<std::int32_t>(x0);
    out.originY -= static_cast<std::int32_t>(y0);
    // Rows are padded to four bytes, as GDI lays them out: a width of 13 gives a pitch of 16. The
    // padding stays 0 from the assign below.
    out.pitch = (out.blackBoxX + 3) & ~3u;
    out.bits.assign(static_cast<std::size_t>(out.pitch) * out.blackBoxY, 0);
    for (unsigned y = y0; y < y1; ++y) {
      const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
      std::uint8_t* dst = out.bits.data() + static_cast<std::size_t>(y - y0) * out.pitch;
      for (unsigned x = x0; x < x1; ++x) dst[x - x0] = toGdiLevel(src[x]);
    }
    return true;
  }

  FontRequest req_;
  std::int32_t ppem_ = 16;
  // Worked out from the primary face and applied to fallback glyphs as well.
  double xScale_ = 1.0;
  FontMetrics metrics_;
  std::u16string family_;
  std::vector<FaceUse> uses_;  // [0] the face in use, then fallbacks opened on demand
  // Keeps the pattern and the fallback list alive after the cache has dropped them.
  std::shared_ptr<Match> match_;
  // Values index uses_, which only grows while the font lives, so they stay valid.
  std::unordered_map<char32_t, int> fallbackOf_;
  hb_buffer_t* buffer_ = nullptr;
};

}  // namespace

std::unique_ptr<Font> Font::create(const FontRequest& request) {
  std::lock_guard lock(fontMutex());
  if (!library()) return nullptr;
  auto f = std::make_unique<FontImpl>();
  if (!f->init(request)) return nullptr;
  return f;
}

bool useFontConfigFile(const std::string& path) {
  std::lock_guard lock(fontMutex());
  // Runs the one-time fontconfig initialisation before the new configuration is installed.
  fcConfig();
  FcConfig* cfg = FcConfigCreate();
  if (!cfg) return false;
  // The new configuration is fully built before it becomes current, so a failure here leaves the
  // old one in use.
  if (!FcConfigParseAndLoad(cfg, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue) || !FcConfigBuildFonts(cfg)) {
    FcConfigDestroy(cfg);
    return false;
  }
  const bool ok = FcConfigSetCurrent(cfg) == FcTrue;
  FcConfigDestroy(cfg);  // the current configuration keeps its own reference
  // These answers came from the old configuration. The face registry can stay, being keyed by file
  // and index.
  if (ok) matchCache().clear();
  return ok;
}

namespace {

// FcFontList returns only fonts that really have the family, whereas FcFontMatch would answer with
// a substitute for an unknown name.
bool familyInstalled(const char* family) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(fcConfig(), pat, os);
  const bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return found;
}

}  // namespace

bool hasFontFamily(const std::u16string& family) {
  std::lock_guard lock(fontMutex());
  // The name is looked up as given, without kFaceAliases: asking for "MS Gothic" does not report
  // on IPAGothic.
  return familyInstalled(utf16ToUtf8(family).c_str());
}

namespace {

// The language fontconfig knows for the character set GDI maps a code page to.
const char* languageOfCodePage(int codePage) {
  static constexpr std::pair<int, const char*> kLanguages[] = {
      {874, "th"},  {932, "ja"},  {936, "zh-cn"}, {949, "ko"},  {950, "zh-tw"}, {1250, "pl"}, {1251, "ru"},
      {1252, "en"}, {1253, "el"}, {1254, "tr"},   {1255, "he"}, {1256, "ar"},   {1257, "lt"}, {1258, "vi"},
  };
  // Pseudo code pages and Unicode ones name no single language, so the system code page stands in.
  // If that has no entry either, the result is "ja".
  if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8 ||
      codePage == 1200 || codePage == 12000) {
    codePage = systemCodePage();
  }
  for (const auto& [cp, lang] : kLanguages)
    if (cp == codePage) return lang;
  return "ja";  // GDI's fallback, the Shift-JIS character set
}

}  // namespace

std::vector<FontFamilyInfo> listFontFamilies(int codePage) {
  std::lock_guard lock(fontMutex());
  std::vector<FontFamilyInfo> out;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcLangSet* langs = FcLangSetCreate();
  FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(languageOfCodePage(codePage)));
  FcPatternAddLangSet(pat, FC_LANG, langs);
  FcLangSetDestroy(langs);
  // The listing is distinct by family and spacing together, so a family with fonts of both kinds
  // can appear more than once.
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
  if (FcFontSet* set = FcFontList(fcConfig(), pat, os)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
      // Stays proportional when the font states no spacing.
      int spacing = FC_PROPORTIONAL;
      FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
      // Dual-width fonts, with half-width and full-width cells, count as fixed pitch.
      const bool fixed = spacing == FC_DUAL || spacing == FC_MONO || spacing == FC_CHARCELL;
      out.push_back(FontFamilyInfo{utf8ToUtf16(reinterpret_cast<const char*>(family)), fixed, !fixed});
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return out;
}

}  // namespace vell::platform
