/*
 * Turns a key stroke into text and back. Parsing narrows wide text first, then walks the parts
 * between plus signs, collecting modifiers until the last part names the key itself. For example,
 * "Ctrl+Shift+/A" gathers 4 | 1 = 5, then returns the code of A as a release.
 */
#include "framework/ui/key_stroke.h"

#include "framework/core/key_names.h"
#include "framework/io/text_encoding.h"

namespace vell::wul {

namespace {

constexpr std::int32_t kKeyShift = 16;
constexpr std::int32_t kKeyCtrl = 17;
constexpr std::int32_t kKeyAlt = 18;

// An empty name never names a key: the table's unnamed entries must not match "/" or "Ctrl+/".
std::int32_t findKey(std::string_view name) {
  if (name.empty()) return -1;
  return core::findKeyCodeByName(name);
}

}  // namespace

std::string KeyStroke::toString() const {
  std::string out;
  if (modifiers & kCtrl) out += "Ctrl+";
  if (modifiers & kShift) out += "Shift+";
  if (modifiers & kAlt) out += "Alt+";
  if (!press) out += "/";
  const char* name = core::getKeyName(keyCode);
  out += (name && *name) ? name : "(unknown keycode)";
  return out;
}

KeyStroke KeyStroke::parse(std::u16string_view text) {
  return parseNarrow(text::toAnsiString(text));
}

KeyStroke KeyStroke::parseNarrow(std::string_view text) {
  const KeyStroke failure{};
  std::int32_t modifiers = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t plus = text.find('+', pos);
    const bool last = plus == std::string_view::npos;
    std::string_view part = text.substr(pos, last ? std::string_view::npos : plus - pos);
    bool press = true;
    if (!part.empty() && part.front() == '/') {
      part.remove_prefix(1);
      press = false;
    }
    // A stored binding with an empty key name is damaged: drop it rather than bind code 0.
    if (part.empty()) return failure;
    const std::int32_t code = findKey(part);
    // Returned before the modifier switch, so a modifier name in last place is the key itself:
    // "Ctrl+Shift" gives key 16 with modifiers 4.
    if (last) return KeyStroke{code, modifiers, press};
    switch (code) {
      case kKeyShift: modifiers |= kShift; break;
      case kKeyCtrl: modifiers |= kCtrl; break;
      case kKeyAlt: modifiers |= kAlt; break;
      default: return failure;
    }
    // Skips a run of plus signs, so "Ctrl++A" reads like "Ctrl+A", while text that ends in a plus
    // sign fails.
    pos = text.find_first_not_of('+', plus);
    if (pos == std::string_view::npos) return failure;
  }
  return failure;
}

std::u16string keyStrokeToWideText(const KeyStroke& stroke) {
  const std::string narrow = stroke.toString();
  return text::stringToWide(narrow, 0);
}

}  // namespace vell::wul
