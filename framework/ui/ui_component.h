#pragma once
// The base of every widget: an input component of the tree that knows its id, class and widget
// type name, reads its geometry, visibility and focus neighbours from the style sheet once when
// it is constructed, sizes itself from those and from its layout, and moves the keyboard focus
// between widgets on the navigation commands.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "framework/screen/input_component.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/style_value.h"

namespace vell::wul {

class Layout;
class UIComponent;

// Sizes and containers are (width, height).
struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Size&) const = default;
};

// The tooltip widget as its owner sees it.
class ToolTipLink {
 public:
  virtual ~ToolTipLink() = default;
  virtual void setText(const std::u16string& text) = 0;
  // Null: stop following the previous owner's mouse events.
  virtual void setOwner(UIComponent* owner) = 0;
};

// Makes the tooltip widget (parent = the topmost component of the tree). Without an installed
// maker, "tooltip-text" creates nothing.
using ToolTipMaker = std::function<std::shared_ptr<ToolTipLink>(imagecompo::Component* parent, const std::string& id,
                                                                const std::string& className)>;
void setToolTipMaker(ToolTipMaker maker);

class UIComponent : public imagecompo::InputableComponent, public StyleTarget {
 public:
  // Navigation command numbers.
  enum Navigation : std::int32_t {
    kNavNone = 0, kNavLeft = 1, kNavUp = 2, kNavRight = 3, kNavDown = 4,
    kNavHome = 5, kNavEnd = 6, kNavNext = 7, kNavPrevious = 8,
  };

  UIComponent(imagecompo::Component* parent, std::string id, std::string className, std::string typeName);
  ~UIComponent() override;

  // ---- StyleTarget
  const std::string& getTypeName() const override { return typeName_; }
  const std::string& getId() const override { return id_; }
  const std::string& getClassName() const override { return className_; }
  const StyleTarget* getStyleParent() const override;

  // ---- Widget hooks
  virtual void onResized() {}
  virtual Size getContentSize() = 0;
  // Values above 999999 mean unbounded.
  virtual Insets getBorderInsets() = 0;
  virtual bool isFocusCandidate() const { return false; }
  virtual std::int32_t getNavigationCommand(const imagecompo::KeyEvent& event) const;
  virtual bool isNavigationKey(const imagecompo::KeyEvent& event) const { return getNavigationCommand(event) != 0; }
  virtual void handleNavigationKey(const imagecompo::KeyEvent& event) { moveFocus(getNavigationCommand(event)); }
  virtual void moveFocus(std::int32_t command);
  virtual UIComponent* findFocusTarget(std::int32_t command);

  // ---- Tree
  void setLayout(std::shared_ptr<Layout> layout) { layout_ = std::move(layout); }
  const std::shared_ptr<Layout>& getLayout() const { return layout_; }
  UIComponent* getRootComponent();
  UIComponent* findById(const std::string& id);

  // ---- Tooltip
  void createToolTip(const std::u16string& text);
  void setToolTip(std::shared_ptr<ToolTipLink> tip);
  const std::shared_ptr<ToolTipLink>& getToolTip() const { return toolTip_; }

  // ---- Sizing and placing
  void pack();
  void setSize(Size container, Size size);
  Size computeSize(Size container);
  Size getPreferredSize(Size available);
  Size getLayoutPreferredSize(Size available);
  void setLocation(std::int32_t x, std::int32_t y);
  void centerInParent();
  Rect computeBoundsInParent(Size container);
  Insets getMargins(Size container) const;
  Insets getSprings() const;
  Insets getContentInsets(Size container);
  bool hasBoundedInsets();
  std::int32_t clampWidth(std::int32_t width, Size container) const;
  std::int32_t clampHeight(std::int32_t height, Size container) const;
  bool isAbsolute() const { return position_.kind == LayoutProperty::Position && position_.value == 1; }
  // The container size last given to setSize.
  Size getContainerSize() const { return containerSize_; }
  // The own rectangle less the content insets for the remembered container size.
  Rect getContentRect();
  // The "opacity" value when it is a plain number, else 255.
  std::int32_t getOpacityValue() const {
    return opacity_.kind == LayoutProperty::Number ? opacity_.value : 255;
  }

  // ---- Focus
  bool canTakeFocus() const { return isFocusCandidate() && isFocusable() && isVisible(); }
  UIComponent* findFirstFocusable();
  UIComponent* findLastFocusable();
  UIComponent* findNextFocusable();
  UIComponent* findPreviousFocusable();
  UIComponent* findFocusInDirection(std::int32_t dx, std::int32_t dy);
  static UIComponent* searchFocusUpwards(std::int32_t dx, std::int32_t dy, UIComponent* source,
                                         UIComponent* container);
  static std::pair<UIComponent*, double> findBestInDirection(UIComponent* container, const Rect& r, double ux,
                                                             double uy);

  // ---- Style values as read
  const LayoutProperty& getWidthProperty() const { return width_; }
  const LayoutProperty& getHeightProperty() const { return height_; }
  const LayoutProperty& getLeftProperty() const { return left_; }
  const LayoutProperty& getTopProperty() const { return top_; }
  const LayoutProperty& getOpacityProperty() const { return opacity_; }
  const std::string& getKeyFocusTarget(int side) const { return keyFocus_[side]; }

 private:
  UIComponent* findEdgeFocusable(bool forward);
  UIComponent* findSiblingFocusable(bool forward);

  std::string id_;
  std::string className_;
  std::string typeName_;
  std::shared_ptr<Layout> layout_;
  Size containerSize_;
  LayoutProperty width_, minWidth_, maxWidth_;
  LayoutProperty height_, minHeight_, maxHeight_;
  LayoutProperty zIndex_;
  LayoutProperty visible_;
  LayoutProperty position_;
  LayoutProperty left_, top_;
  LayoutProperty margins_[4];
  LayoutProperty paddings_[4];
  LayoutProperty springs_[4];
  LayoutProperty opacity_;
  std::shared_ptr<ToolTipLink> toolTip_;
  std::string keyFocus_[4];  // left, right, up, down
};

// The component as a UIComponent, or null.
inline UIComponent* asUIComponent(imagecompo::Component* c) { return dynamic_cast<UIComponent*>(c); }

}  // namespace vell::wul
