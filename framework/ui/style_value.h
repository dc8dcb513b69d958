#pragma once
// The values a style sheet gives to properties: lengths with their unit, insets, strings, and
// shared objects built by the style-sheet object factory.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vell::wul {

// Style objects shared by the values that hold them; made once by the factory, never changed.
class Shape;
class Layout;
class TextRenderer;
struct ButtonView;
struct EditBoxView;
struct FrameView;
class SliderViewBase;

struct LayoutProperty {
  enum Kind : std::int32_t { None = 0, Pixels = 1, Percent = 2, Auto = 3, Position = 4, Number = 5 };
  std::int32_t kind = None;
  std::int32_t value = 0;

  bool operator==(const LayoutProperty&) const = default;
  bool isLength() const { return kind == Pixels || kind == Percent; }
  // Pixels as given, Percent of the container (truncating), 0 for every other kind.
  std::int32_t resolve(std::int32_t container) const {
    if (kind == Pixels) return value;
    if (kind == Percent) return static_cast<std::int32_t>(static_cast<std::int64_t>(value) * container / 100);
    return 0;
  }
};

struct Insets {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  bool operator==(const Insets&) const = default;
};

namespace wsty {

// Holds exactly one of: std::int32_t, std::string, LayoutProperty, Insets, or a shared pointer
// to one of the style objects above. Empty means "not set".
using StyleValue = std::any;
// Property name to value, in name order.
using PropertyMap = std::map<std::string, StyleValue>;

}  // namespace wsty

using wsty::PropertyMap;
using wsty::StyleValue;

// The value held when it is exactly a T, else null.
template <class T>
const T* styleValueAs(const StyleValue& value) {
  return std::any_cast<T>(&value);
}

}  // namespace vell::wul
