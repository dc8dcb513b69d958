#pragma once
// One key binding: a key code, the modifier keys held with it and whether it is the press or the
// release. Bindings are stored as text ("Ctrl+Shift+/A"), so the text form must read back into
// the same stroke.
#include <cstdint>
#include <string>
#include <string_view>

namespace vell::wul {

struct KeyStroke {
  // Modifier bits.
  static constexpr std::int32_t kShift = 1;
  static constexpr std::int32_t kAlt = 2;
  static constexpr std::int32_t kCtrl = 4;

  std::int32_t keyCode = -1;  // -1: no key (a failed parse)
  std::int32_t modifiers = 0;
  bool press = true;

  bool operator==(const KeyStroke&) const = default;

  // "Ctrl+", "Shift+", "Alt+" (in this order), "/" for a release, then the key name;
  // "(unknown keycode)" for a code without a name.
  std::string toString() const;

  // Failure gives {-1, 0, press}.
  static KeyStroke parse(std::u16string_view text);
  static KeyStroke parseNarrow(std::string_view text);
};

std::u16string keyStrokeToWideText(const KeyStroke& stroke);

}  // namespace vell::wul
