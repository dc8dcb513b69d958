#pragma once
// UTF-8 <-> UTF-16 at the operating-system boundary (file names, SDL strings, argv, stderr).
// Invalid input is replaced by U+FFFD, never refused.
#include <string>
#include <string_view>

namespace vell::platform {

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

}  // namespace vell::platform
