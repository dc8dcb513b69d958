/*
 * Converts between code-page bytes and UTF-16: UTF-8 through the helpers of utf.h, the other
 * accepted numbers through iconv. The public conversions first resolve the aliases 0, 1 and 3 to
 * the system code page, then choose the path. The iconv loops put in a substitute for bad input
 * and carry on. Converters belong to one thread each, while the system code page is a single
 * atomic for the process, settled on first use.
 */
#include "framework/platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "framework/platform/utf.h"

namespace vell::platform {
namespace {

constexpr int kDefaultSystemCodePage = 932;
// The value iconv_open answers on failure; it must never reach iconv or iconv_close.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// UTF-16 and UTF-32 in both byte orders. The conversions here refuse these numbers before iconv is
// asked.
bool isUnicodeWideCodePage(int cp) { return cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001; }

// glibc's name for the table of a Windows code page.
std::string iconvName(int cp) {
  switch (cp) {
    case 20127: return "ASCII";
    case 20932:
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 51936: return "GB2312";
    case 54936: return "GB18030";
    case 50220: return "ISO-2022-JP";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 10000: return "MACINTOSH";
    case 65000: return "UTF-7";
    case 28605: return "ISO-8859-15";
    default: break;
  }
  // 28592 gives "ISO-8859-2"; a number matched by no rule, such as 1252, gives "CP1252".
  if (cp >= 28591 && cp <= 28599) return "ISO-8859-" + std::to_string(cp - 28590);
  return "CP" + std::to_string(cp);
}

// One converter per code page and direction per thread: iconv_t is not thread-safe, and opening
// one for every short conversion would cost more than the conversion.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& e : entries_) {
      if (e.cd != kNoConverter) iconv_close(e.cd);
    }
  }
  iconv_t get(int cp, bool toUtf16) {
    for (auto& e : entries_) {
      if (e.cp == cp && e.toUtf16 == toUtf16) {
        if (e.cd != kNoConverter) iconv(e.cd, nullptr, nullptr, nullptr, nullptr);  // initial state
        return e.cd;
      }
    }
    const std::string name = iconvName(cp);
    iconv_t cd = toUtf16 ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    // A failed open is kept too, so an unsupported number costs one iconv_open per direction and
    // thread, not one per call.
    entries_.push_back({cp, toUtf16, cd});
    return cd;
  }

 private:
  struct Entry {
    int cp;
    bool toUtf16;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

// The cache is destroyed, and its converters closed, when its thread ends.
ConverterCache& converters() {
  thread_local ConverterCache cache;
  return cache;
}

int resolve(int cp) {
  if (cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP) return systemCodePage();
  return cp;
}

// Takes a number already resolved: the alias 0 is refused here. Both directions must open, since a
// code page that only decodes could not serve for encoding.
bool supportedResolved(int cp) {
  if (cp == CP_UTF8) return true;
  if (isUnicodeWideCodePage(cp) || cp <= 0) return false;
  return converters().get(cp, true) != kNoConverter && converters().get(cp, false) != kNoConverter;
}

// 0 means not settled yet. It cannot clash with a real value, because only numbers above 3 are
// accepted as the system code page.
std::atomic<int>& systemCodePageSlot() {
  static std::atomic<int> slot{0};
  return slot;
}

int initialSystemCodePage() {
  const char* env = std::getenv("VELL_SYSTEM_CODEPAGE");
  if (!env || !*env) return kDefaultSystemCodePage;
  char* end = nullptr;
  const long v = std::strtol(env, &end, 10);
  // The whole text must be a number, so "932x" falls back to the default. Values up to 3 are
  // refused because an alias would make the system code page refer to itself.
  if (*end == '\0' && v > 3 && v < 65536 && supportedResolved(static_cast<int>(v))) return static_cast<int>(v);
  std::fprintf(stderr, "VELL_SYSTEM_CODEPAGE=%s is not a supported code page; using %d\n", env,
               kDefaultSystemCodePage);
  return kDefaultSystemCodePage;
}

// Copies with memcpy because a char buffer need not be aligned for char16_t.
void appendUtf16Bytes(std::u16string& out, const char* bytes, std::size_t count) {
  const std::size_t units = count / 2;
  const std::size_t at = out.size();
  out.resize(at + units);
  std::memcpy(out.data() + at, bytes, units * 2);
}

bool decodeIconv(int cp, std::string_view bytes, std::u16string& out) {
  iconv_t cd = converters().get(cp, true);
  if (cd == kNoConverter) return false;
  char buffer[1024];
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    // Saved at once, since appending to the string may allocate and change errno.
    const int err = errno;
    appendUtf16Bytes(out, buffer, sizeof buffer - oLeft);
    // E2BIG only means that the buffer is full. iconv has already moved in and inLeft past what it
    // converted, so the next pass goes on from there.
    if (r != static_cast<std::size_t>(-1) || err == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end: one replacement character, for an
    // invalid double-byte pair as a whole, for a lead byte before a byte outside the trail range
    // alone.
    out.push_back(u'\uFFFD');
    // In 932, a refused 0x81 0x20 skips only 0x81, because 0x20 is no trail byte and the space
    // survives. A refused 0x81 0xAD is skipped as a pair and gives one U+FFFD.
    std::size_t skip = 1;
    if (err == EILSEQ && inLeft >= 2 && isLeadByte(cp, static_cast<unsigned char>(in[0])) &&
        isTrailByte(cp, static_cast<unsigned char>(in[1]))) {
      skip = 2;
    }
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* o = buffer;
  std::size_t oLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &o, &oLeft);  // the end of a stateful encoding's shift sequence
  appendUtf16Bytes(out, buffer, sizeof buffer - oLeft);
  return true;
}

bool encodeIconv(int cp, std::u16string_view text, std::string& out) {
  iconv_t cd = converters().get(cp, false);
  if (cd == kNoConverter) return false;
  char buffer[1024];
  // iconv reads its input as bytes; char16_t storage is little-endian on every target we build.
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  // Counted in bytes, two for each UTF-16 unit.
  std::size_t inLeft = text.size() * 2;
  while (inLeft > 0) {
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    const int err = errno;
    out.append(buffer, sizeof buffer - oLeft);
    if (r != static_cast<std::size_t>(-1) || err == E2BIG) continue;
    // An unmappable unit or a lone surrogate: one '?' per UTF-16 unit, as the Windows tables do.
    out.push_back('?');
    in += 2;
    inLeft -= 2;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* o = buffer;
  std::size_t oLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &o, &oLeft);  // return to the initial shift state
  out.append(buffer, sizeof buffer - oLeft);
  return true;
}

}  // namespace

bool isLeadByte(int codePage, unsigned char b) {
  switch (codePage) {
    // The gap from 0xA0 to 0xDF holds the single-byte half-width katakana, which must not swallow
    // the byte after them.
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

bool isTrailByte(int codePage, unsigned char b) {
  switch (codePage) {
    // 0x7F is left out. Trail bytes overlap ASCII letters and lead bytes, so a byte can be
    // classified only by scanning from a known character start.
    case 932: return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    case 936:
    case 949: return b >= 0x41 && b <= 0xFE;
    case 950: return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
    default: return false;
  }
}

int systemCodePage() {
  auto& slot = systemCodePageSlot();
  int cp = slot.load(std::memory_order_acquire);
  if (cp != 0) return cp;
  static std::once_flag once;
  std::call_once(once, [&] {
    int expected = 0;
    // Stores only over 0, so a value already in the slot is kept.
    slot.compare_exchange_strong(expected, initialSystemCodePage(), std::memory_order_acq_rel);
  });
  return slot.load(std::memory_order_acquire);
}

bool setSystemCodePage(int codePage) {
  // Aliases are refused, not resolved, and the check comes before any change to the slot.
  if (codePage <= 3 || !supportedResolved(codePage)) return false;
  systemCodePage();  // settle the initial value first, so it cannot overwrite this one
  systemCodePageSlot().store(codePage, std::memory_order_release);
  return true;
}

bool isCodePageSupported(int codePage) { return supportedResolved(resolve(codePage)); }

bool codePageToUtf16(int codePage, std::string_view bytes, std::u16string& out) {
  const int cp = resolve(codePage);
  if (cp == CP_UTF8) {
    if (out.empty()) out = utf8ToUtf16(bytes);  // one allocation, the result's
    else out += utf8ToUtf16(bytes);
    return true;
  }
  if (isUnicodeWideCodePage(cp) || cp <= 0) return false;
  // The text already in out belongs to the caller; this length lets a failure restore it.
  const std::size_t before = out.size();
  if (!decodeIconv(cp, bytes, out)) {
    out.resize(before);
    return false;
  }
  return true;
}

bool utf16ToCodePage(int codePage, std::u16string_view text, std::string& out) {
  const int cp = resolve(codePage);
  if (cp == CP_UTF8) {
    if (out.empty()) out = utf16ToUtf8(text);
    else out += utf16ToUtf8(text);
    return true;
  }
  // Checked after resolving, so alias 0 has already become a real number and only negative or
  // unknown values are stopped by the lower bound.
  if (isUnicodeWideCodePage(cp) || cp <= 0) return false;
  const std::size_t before = out.size();
  if (!encodeIconv(cp, text, out)) {
    out.resize(before);
    return false;
  }
  return true;
}

}  // namespace vell::platform
