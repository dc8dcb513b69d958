#pragma once
// The shared rectangle value type: {x, y, width, height}, right and bottom edges exclusive,
// empty when width or height is not positive. Edge sums are computed in 64 bits and narrowed
// with two's-complement wrap, so extreme values never overflow.
#include <algorithm>
#include <cstdint>

namespace vell {

// Sums and differences of positions with two's-complement wrap, as Rect::translated moves.
constexpr std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrappingSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// An integer point.
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  constexpr bool operator==(const Point&) const = default;
};

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  constexpr Rect() = default;
  constexpr Rect(std::int32_t x_, std::int32_t y_, std::int32_t w, std::int32_t h) : x(x_), y(y_), width(w), height(h) {}

  constexpr bool isEmpty() const { return width <= 0 || height <= 0; }
  // Area in 64 bits (0 when empty).
  constexpr std::int64_t area() const { return isEmpty() ? 0 : static_cast<std::int64_t>(width) * height; }
  // The rectangle moved by (dx, dy), wrapping like the edge sums.
  constexpr Rect translated(std::int32_t dx, std::int32_t dy) const {
    return Rect(wrappingAdd(x, dx), wrappingAdd(y, dy), width, height);
  }
  // The rectangle moved by (-dx, -dy), with the same wrap (so a move by INT32_MIN undoes itself).
  constexpr Rect translatedBack(std::int32_t dx, std::int32_t dy) const {
    return Rect(wrappingSub(x, dx), wrappingSub(y, dy), width, height);
  }
  constexpr std::int64_t right() const { return static_cast<std::int64_t>(x) + width; }
  constexpr std::int64_t bottom() const { return static_cast<std::int64_t>(y) + height; }

  constexpr bool contains(std::int32_t px, std::int32_t py) const {
    return px >= x && py >= y && px < right() && py < bottom();
  }
  constexpr bool containsRect(const Rect& o) const {
    return o.x >= x && o.y >= y && o.x < right() && o.y < bottom() && o.right() <= right() && o.bottom() <= bottom();
  }
  // Strict overlap on both axes.
  constexpr bool intersects(const Rect& o) const {
    return o.x < right() && x < o.right() && o.y < bottom() && y < o.bottom();
  }
  // Left and top are the larger of the two; width and height run to the smaller right and
  // bottom edge. The result may be empty; its fields are then as computed.
  static constexpr Rect intersection(const Rect& a, const Rect& b) {
    const std::int32_t l = std::max(a.x, b.x);
    const std::int32_t t = std::max(a.y, b.y);
    const std::int64_t r = std::min(a.right(), b.right());
    const std::int64_t btm = std::min(a.bottom(), b.bottom());
    return Rect(l, t, static_cast<std::int32_t>(r - l), static_cast<std::int32_t>(btm - t));
  }
  // Bounding box; an empty operand is ignored (both empty gives the second operand).
  static constexpr Rect unite(const Rect& a, const Rect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return bounds(a, b);
  }
  // As `unite`, but both empty gives the first operand.
  static constexpr Rect united(const Rect& a, const Rect& b) {
    if (b.isEmpty()) return a;
    if (a.isEmpty()) return b;
    return bounds(a, b);
  }

  constexpr bool operator==(const Rect&) const = default;

 private:
  static constexpr Rect bounds(const Rect& a, const Rect& b) {
    const std::int32_t l = std::min(a.x, b.x);
    const std::int32_t t = std::min(a.y, b.y);
    const std::int64_t r = std::max(a.right(), b.right());
    const std::int64_t btm = std::max(a.bottom(), b.bottom());
    return Rect(l, t, static_cast<std::int32_t>(r - l), static_cast<std::int32_t>(btm - t));
  }
};

// Grows a to contain b, ignoring an empty b and replacing an empty a by b.
inline void uniteRect(Rect& a, const Rect& b) {
  if (b.isEmpty()) return;
  a = a.isEmpty() ? b : Rect::unite(a, b);
}

}  // namespace vell
