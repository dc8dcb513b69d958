#pragma once
// What the style-sheet object factory reads for each object type: one plain record per type,
// with the defaults of the vocabulary filled in. The layout, shape, slider-view and text-renderer
// classes are built from these records; the three widget views are themselves plain records.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/ui/style_value.h"

namespace vell::image {
class Image;
}

namespace vell::wul {

class ButtonModel;
class UIComponent;
struct Size;

// ---- Layouts
struct FlowLayoutProps {
  std::int32_t gapCol = 5;
  std::int32_t gapLine = 10;
  std::int32_t flowDir = 0;
  std::int32_t alignCol = 0;
  std::int32_t alignLine = 0;
  bool singleLine = true;
  bool maximizeLineHeight = false;
  bool excludeAbsChildren = false;
};

struct GridLayoutProps {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::int32_t gapRow = 10;
  std::int32_t gapCol = 5;
  bool vertical = false;
  std::int32_t alignHor = 0;
  std::int32_t alignVer = 0;
};

struct OverLayoutProps {
  std::int32_t alignHor = 0;
  std::int32_t alignVer = 0;
};

// ---- Shapes (colours are 32-bit ARGB)
struct EdgeColors {
  std::uint32_t left = 0xFF000000;
  std::uint32_t top = 0xFF000000;
  std::uint32_t right = 0xFF000000;
  std::uint32_t bottom = 0xFF000000;
  std::uint32_t body = 0xFF000000;
};

struct SingleImageShapeProps {
  std::int32_t image = -1;
  Insets inset;
  std::int32_t thresholdOpacity = 0;
  std::int32_t alignX = 0;
  std::int32_t alignY = 0;
};

struct TiledImageShapeProps {
  // In the order of their properties: lt, rt, lb, rb, t, l, r, b, c.
  enum Piece { LT, RT, LB, RB, T, L, R, B, C, kPieceCount };
  std::array<std::int32_t, kPieceCount> images{-1, -1, -1, -1, -1, -1, -1, -1, -1};
  Insets inset;
  std::int32_t thresholdOpacity = 0;
};

struct FilledRectShapeProps {
  EdgeColors colors;
  std::int32_t borderLeftWidth = 1;
  std::int32_t borderTopWidth = 1;
  std::int32_t borderRightWidth = 1;
  std::int32_t borderBottomWidth = 1;
  Insets inset{1, 1, 1, 1};
};

struct RoundRectShapeProps {
  EdgeColors colors;
  std::int32_t borderWidth = 1;
  std::int32_t borderRadius = 2;
  Insets inset{1, 1, 1, 1};
};

struct CheckedRectShapeProps {
  EdgeColors colors;
  std::uint32_t colorCheck = 0xFF000000;
  std::int32_t boxSize = 0;
  std::int32_t boxMargin = 0;
  Insets inset;
};

struct DoubleCircleShapeProps {
  std::uint32_t colorOuterLine = 0xFF000000;
  std::uint32_t colorOuterFill = 0xFF000000;
  std::uint32_t colorInnerLine = 0xFF000000;
  std::uint32_t colorInnerFill = 0xFF000000;
  std::int32_t outerRadius = 8;
  std::int32_t innerRadius = 4;
  std::int32_t circleMargin = 4;
  Insets inset;
};

struct TriangleInFilledRectShapeProps {
  FilledRectShapeProps rect;
  std::uint32_t colorTriangle = 0xFF000000;
  std::int32_t triangleMargin = 1;
  std::int32_t triangleWidth = 12;
  std::int32_t triangleHeight = 12;
  std::int32_t triangleDir = 0;
  std::int32_t triangleAlignX = 1;
  std::int32_t triangleAlignY = 1;
};

struct CompositeShapeProps {
  std::shared_ptr<Shape> bottom;
  std::shared_ptr<Shape> top;
  Insets inset;
};

// ---- Text renderer
struct TextRendererProps {
  std::u16string face = u"sans-serif";
  std::int32_t width = 0;
  std::int32_t height = 16;
  std::int32_t weight = 400;
  bool italic = false;
  bool monospace = false;
  bool underline = false;
  bool strikeout = false;
  std::int32_t decorationMode = 0;
  std::int32_t bodyShiftX = 0;
  std::int32_t bodyShiftY = 0;
  std::int32_t bodyBlurWidth = 0;
  std::int32_t bodyBlurHeight = 0;
  std::int32_t bodyBlurScale = 1;
  std::int32_t decorShiftX = 0;
  std::int32_t decorShiftY = 0;
  std::int32_t decorBlurWidth = 0;
  std::int32_t decorBlurHeight = 0;
  std::int32_t decorBlurScale = 1;
  std::uint32_t color = 0xFF000000;
  std::uint32_t bodyColor = 0xFF000000;
  std::uint32_t decorColor = 0;
};

// ---- Widget views
struct ButtonView {
  // States in this order.
  enum State { Normal, Hovered, Preshov, Selected, Selhov, Selpreshov, Disabled, kStateCount };
  // The state a model shows; keyboard focus shows like the pointer hovering.
  static std::int32_t getStateIndex(const ButtonModel& model);

  std::array<std::shared_ptr<Shape>, kStateCount> shapes;
  std::shared_ptr<TextRenderer> textRenderer;
  std::int32_t textAlignHor = 0;
  std::int32_t textAlignVer = 1;
  std::array<std::int32_t, kStateCount> textLeft{};
  std::array<std::int32_t, kStateCount> textTop{};
  std::array<std::uint32_t, kStateCount> textColor{0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                                                   0xFF000000, 0xFF000000, 0xFF000000};
};

struct EditBoxView {
  std::shared_ptr<Shape> shapeNormal;
  std::shared_ptr<Shape> shapeFocused;
  std::shared_ptr<Shape> shapeDisabled;
  std::uint32_t textColorNormal = 0xFF000000;
  std::uint32_t textColorFocused = 0xFF000000;
  std::uint32_t textColorDisabled = 0xFF000000;
  std::shared_ptr<TextRenderer> textRenderer;
  std::int32_t caretWidth = 3;    // negative: 3 pixels
  std::int32_t caretHeight = -1;  // negative: the font height (16 without a renderer)
};

struct FrameView {
  std::shared_ptr<Shape> clientShape;

  // The client shape inside the component's content area, with the component's opacity;
  // nothing while a border inset is unbounded.
  void draw(image::Image& canvas, UIComponent& component) const;
  // Insets around the client shape's minimum size; (0, 0) unless bounded and a shape is given.
  Size getMinimumSize(bool bounded, const Insets& insets) const;
};

// ---- Slider views
struct ScrollTrackViewProps {
  bool vertical = false;
  bool inverted = false;
  std::int32_t thumbMinLength = 8;
  std::shared_ptr<ButtonView> thumbButtonView;
  std::shared_ptr<Shape> trackShape;
};

struct SliderViewProps {
  bool vertical = false;
  bool inverted = false;
  std::int32_t thumbWidth = 17;
  std::int32_t thumbHeight = 17;
  std::int32_t thumbCenterX = 8;
  std::int32_t thumbCenterY = 8;
  std::shared_ptr<ButtonView> thumbButtonView;
  std::int32_t trackLength = 100;
  std::int32_t trackWidth = 5;
  std::shared_ptr<Shape> trackShape;
};

}  // namespace vell::wul
