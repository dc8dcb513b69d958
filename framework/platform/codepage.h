#pragma once
// Conversions between Windows code pages and UTF-16 (what MultiByteToWideChar and
// WideCharToMultiByte do with flags 0). 65001 is converted here; 932 and 950 go through glibc's
// iconv as "CP932" and "CP950" (not SHIFT_JIS, which differs on 0x5C, 0x7E and the wave dash);
// other Windows numbers go to the iconv converter of the same table where glibc has one.
// Invalid input is substituted, never refused: U+FFFD when decoding, '?' when encoding.
#include <string>
#include <string_view>

namespace vell::platform {

constexpr int CP_ACP = 0;
constexpr int CP_OEMCP = 1;
constexpr int CP_THREAD_ACP = 3;
constexpr int CP_UTF8 = 65001;

// The process-wide system ANSI code page. 932 unless the environment variable
// VELL_SYSTEM_CODEPAGE names another code page this converter supports.
int systemCodePage();
// Changes the system code page; false (and nothing changes) for a code page that cannot serve
// as one (unsupported, or UTF-16/UTF-32).
bool setSystemCodePage(int codePage);

// True when bytes of the code page can be converted (0, 1 and 3 mean the system code page).
bool isCodePageSupported(int codePage);

// Whether the byte starts a double-byte character of the code page, and whether it can be the
// second byte of one (932, 936, 949 and 950; no other code page, 0 included, has either).
bool isLeadByte(int codePage, unsigned char b);
bool isTrailByte(int codePage, unsigned char b);

// Appends the UTF-16 form of the bytes to `out`. False, with `out` unchanged, when the code
// page is not supported. Any thread.
bool codePageToUtf16(int codePage, std::string_view bytes, std::u16string& out);
// Appends the bytes of the text in the code page to `out`; false when it is not supported.
bool utf16ToCodePage(int codePage, std::u16string_view text, std::string& out);

}  // namespace vell::platform
