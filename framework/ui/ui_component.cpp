/*
 * Gives every widget its styled properties, its size and place, its tooltip and its keyboard
 * navigation. The constructor joins the tree, matches the style rules and copies the values out;
 * later calls work from those copies. Sizing runs from computeSize(), which asks content and
 * layout for what the style leaves open, to setSize(), which stores the result and lays out the
 * children. Navigation turns a key into a command and searches the tree for a target, either in
 * child order or by geometry, with each component's rectangle in its own coordinates.
 */
#include "framework/ui/ui_component.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "framework/io/text_encoding.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/layout.h"
#include "framework/ui/tool_tip.h"

namespace vell::wul {

namespace {

// Built on first use, so it does not depend on the order in which static objects of different
// files are set up.
ToolTipMaker& toolTipMaker() {
  static ToolTipMaker maker = toolTipWidgetMaker();
  return maker;
}

// Marks the same limit as borderSide(): a border side of 1000000 or more adds nothing to the
// content insets, and hasBoundedInsets() then returns false, which the text widgets take as a
// reason not to draw their text.
constexpr std::int32_t kInsetUnbounded = 999999;

std::int32_t borderSide(std::int32_t v) { return v >= 1000000 ? 0 : v; }

// The style properties every component reads, by index.
enum Property : int {
  // Order matters: the constructor reaches the sides of a group as kMarginLeft + i and so on, so
  // each group of four must stay together and in sequence. kPropertyCount stays last, as it sizes
  // the lookup table.
  kLayout, kWidth, kMinWidth, kMaxWidth, kHeight, kMinHeight, kMaxHeight, kZIndex, kVisible, kPosition,
  kLeft, kTop, kMarginLeft, kMarginTop, kMarginRight, kMarginBottom, kPaddingLeft, kPaddingTop, kPaddingRight,
  kPaddingBottom, kSpringLeft, kSpringTop, kSpringRight, kSpringBottom, kOpacity, kToolTipText, kKeyFocusLeft,
  kKeyFocusRight, kKeyFocusUp, kKeyFocusDown, kPropertyCount
};

int propertyIndex(const std::string& name) {
  // The keys are views of string literals, which last as long as the program, so a lookup copies
  // no strings.
  static const std::unordered_map<std::string_view, int> names = {
      {"layout", kLayout}, {"width", kWidth}, {"min-width", kMinWidth}, {"max-width", kMaxWidth},
      {"height", kHeight}, {"min-height", kMinHeight}, {"max-height", kMaxHeight}, {"z-index", kZIndex},
      {"visible", kVisible}, {"position", kPosition}, {"left", kLeft}, {"top", kTop},
      {"margin-left", kMarginLeft}, {"margin-top", kMarginTop}, {"margin-right", kMarginRight},
      {"margin-bottom", kMarginBottom}, {"padding-left", kPaddingLeft}, {"padding-top", kPaddingTop},
      {"padding-right", kPaddingRight}, {"padding-bottom", kPaddingBottom}, {"spring-left", kSpringLeft},
      {"spring-top", kSpringTop}, {"spring-right", kSpringRight}, {"spring-bottom", kSpringBottom},
      {"opacity", kOpacity}, {"tooltip-text", kToolTipText}, {"key-focus-left", kKeyFocusLeft},
      {"key-focus-right", kKeyFocusRight}, {"key-focus-up", kKeyFocusUp}, {"key-focus-down", kKeyFocusDown}};
  const auto it = names.find(name);
  return it == names.end() ? -1 : it->second;
}

}  // namespace

void setToolTipMaker(ToolTipMaker maker) { toolTipMaker() = std::move(maker); }

UIComponent::UIComponent(imagecompo::Component* parent, std::string id, std::string className, std::string typeName)
    : id_(std::move(id)), className_(std::move(className)), typeName_(std::move(typeName)) {
  // Joining first lets selectors with parent parts match from the start.
  if (parent) parent->addChild(this);
  // The pointers gathered below lead into the rules' own property maps, so they are used only
  // within this constructor and the values are copied into members.
  const StyleRuleList rules = getStyleSheet().collectMatchingRules(this);
  // One pass over the matched rules finds every property this class reads (the first rule that
  // defines a name wins, as in the cascade), instead of one search of the list per name.
  const StyleValue* found[kPropertyCount] = {};
  for (const StyleRule* rule : rules) {
    for (const auto& [name, value] : rule->properties) {
      // An empty value does not claim the name, so a later rule can still supply it.
      if (!value.has_value()) continue;
      const int index = propertyIndex(name);
      if (index >= 0 && !found[index]) found[index] = &value;
    }
  }
  // A value of the wrong type gives the default; the search does not go on to a later rule, since
  // the first non-empty value has already taken the slot.
  auto length = [&](Property p, LayoutProperty def) {
    const LayoutProperty* v = found[p] ? styleValueAs<LayoutProperty>(*found[p]) : nullptr;
    return v ? *v : def;
  };
  auto text = [&](Property p) {
    const std::string* v = found[p] ? styleValueAs<std::string>(*found[p]) : nullptr;
    return v ? *v : std::string();
  };
  const LayoutProperty none{LayoutProperty::None, 0};
  const LayoutProperty autoValue{LayoutProperty::Auto, 0};
  const LayoutProperty zeroPixels{LayoutProperty::Pixels, 0};
  const LayoutProperty zeroNumber{LayoutProperty::Number, 0};
  if (found[kLayout])
    if (const auto* l = styleValueAs<std::shared_ptr<Layout>>(*found[kLayout])) layout_ = *l;
  width_ = length(kWidth, autoValue);
  minWidth_ = length(kMinWidth, none);
  maxWidth_ = length(kMaxWidth, none);
  height_ = length(kHeight, autoValue);
  minHeight_ = length(kMinHeight, none);
  maxHeight_ = length(kMaxHeight, none);
  zIndex_ = length(kZIndex, zeroNumber);
  // The default of -1 is neither 0 nor 1, so without a style value the visibility is left as it
  // is.
  visible_ = length(kVisible, LayoutProperty{LayoutProperty::Number, -1});
  position_ = length(kPosition, LayoutProperty{LayoutProperty::Position, 0});
  left_ = length(kLeft, zeroPixels);
  top_ = length(kTop, zeroPixels);
  // For margins, paddings and springs i means left, top, right, bottom, but for keyFocus_ it means
  // left, right, up, down; findFocusInDirection() relies on that second order.
  for (int i = 0; i < 4; ++i) {
    margins_[i] = length(static_cast<Property>(kMarginLeft + i), zeroPixels);
    paddings_[i] = length(static_cast<Property>(kPaddingLeft + i), autoValue);
    springs_[i] = length(static_cast<Property>(kSpringLeft + i), zeroNumber);
    keyFocus_[i] = text(static_cast<Property>(kKeyFocusLeft + i));
  }
  opacity_ = length(kOpacity, LayoutProperty{LayoutProperty::Number, 255});
  const std::string tipText = text(kToolTipText);

  const std::int32_t n = zIndex_.kind == LayoutProperty::Number ? zIndex_.value : 0;
  // A larger z-index draws above: the tree puts smaller z values on top.
  if (getZ() != -n) setZ(-n);
  if (visible_.kind == LayoutProperty::Number) {
    if (visible_.value == 0) setVisible(false);
    else if (visible_.value == 1) setVisible(true);
  }
  // Has to come after joining the parent, because createToolTip() climbs to the top of the tree to
  // find where the tip will live.
  if (!tipText.empty()) createToolTip(text::stringToWide(tipText, 932));
}

UIComponent::~UIComponent() {
  // The tip may be held elsewhere too and outlive this component, so it must drop its pointer to
  // the owner here.
  if (toolTip_) toolTip_->setOwner(nullptr);
}

// Null when the parent is no UIComponent, so style matching sees such a component as having no
// parent.
const StyleTarget* UIComponent::getStyleParent() const { return dynamic_cast<const UIComponent*>(getParent()); }

// ---------------------------------------------------------------- tree

UIComponent* UIComponent::getRootComponent() {
  // Climbs only while the parent is a UIComponent, so the result can lie below the real top of the
  // tree, unlike the loop in createToolTip().
  UIComponent* c = this;
  while (UIComponent* p = asUIComponent(c->getParent())) c = p;
  return c;
}

UIComponent* UIComponent::findById(const std::string& id) {
  // Depth first, with a component tested before its children: where an id occurs twice, the first
  // in that order is returned.
  if (id_ == id) return this;
  for (imagecompo::Component* child : getChildren())
    if (UIComponent* u = asUIComponent(child))
      if (UIComponent* found = u->findById(id)) return found;
  return nullptr;
}

// ---------------------------------------------------------------- tooltip

void UIComponent::createToolTip(const std::u16string& text) {
  const ToolTipMaker& maker = toolTipMaker();
  if (!maker) return;
  imagecompo::Component* top = this;
  while (top->getParent()) top = top->getParent();
  // The tip hangs under the topmost component, not under this one, so it is placed in that
  // component's coordinates and is not bound to this one's area. An empty maker or a null result
  // leaves the present tip in place.
  std::shared_ptr<ToolTipLink> tip = maker(top, id_ + "_ToolTipText", className_ + "_ToolTipText");
  if (!tip) return;
  tip->setText(text);
  setToolTip(std::move(tip));
}

void UIComponent::setToolTip(std::shared_ptr<ToolTipLink> tip) {
  // The old tip is unhooked before its pointer is replaced; once replaced, it could no longer be
  // reached from here, yet would still listen to this component.
  if (toolTip_) toolTip_->setOwner(nullptr);
  toolTip_ = std::move(tip);
  if (toolTip_) toolTip_->setOwner(this);
}

// ---------------------------------------------------------------- sizing

std::int32_t UIComponent::clampWidth(std::int32_t width, Size container) const {
  // The maximum is applied last and so wins a conflict: with a minimum of 200 and a maximum of
  // 100, a width of 50 becomes 200 and then 100. Limits that are no length are ignored.
  if (minWidth_.isLength()) width = std::max(width, minWidth_.resolve(container.width));
  if (maxWidth_.isLength()) width = std::min(width, maxWidth_.resolve(container.width));
  return width;
}

std::int32_t UIComponent::clampHeight(std::int32_t height, Size container) const {
  if (minHeight_.isLength()) height = std::max(height, minHeight_.resolve(container.height));
  if (maxHeight_.isLength()) height = std::min(height, maxHeight_.resolve(container.height));
  return height;
}

Insets UIComponent::getContentInsets(Size container) {
  const Insets border = getBorderInsets();
  // Percent paddings follow the container, not the component itself: 10 percent of a 640 wide
  // container is 64 on the left. An Auto padding resolves to 0.
  return Insets{paddings_[0].resolve(container.width) + borderSide(border.left),
                paddings_[1].resolve(container.height) + borderSide(border.top),
                paddings_[2].resolve(container.width) + borderSide(border.right),
                paddings_[3].resolve(container.height) + borderSide(border.bottom)};
}

bool UIComponent::hasBoundedInsets() {
  const Insets b = getBorderInsets();
  return b.left <= kInsetUnbounded && b.top <= kInsetUnbounded && b.right <= kInsetUnbounded &&
         b.bottom <= kInsetUnbounded;
}

Insets UIComponent::getMargins(Size container) const {
  if (isAbsolute()) return Insets{};
  return Insets{margins_[0].resolve(container.width), margins_[1].resolve(container.height),
                margins_[2].resolve(container.width), margins_[3].resolve(container.height)};
}

Insets UIComponent::getSprings() const {
  auto value = [](const LayoutProperty& p) { return p.kind == LayoutProperty::Number ? p.value : 0; };
  return Insets{value(springs_[0]), value(springs_[1]), value(springs_[2]), value(springs_[3])};
}

Size UIComponent::getLayoutPreferredSize(Size available) {
  // Without a layout there is nothing to ask, so the present size stands as the preferred one.
  if (!layout_) return Size{getRect().width, getRect().height};
  const Insets in = getContentInsets(available);
  // The layout sees only the room inside the insets, never less than 0, and the insets are added
  // back afterwards: with 100 available and 10 on each side it gets 80, and an answer of 60
  // becomes 80.
  const Size inner{std::max(0, available.width - in.left - in.right),
                   std::max(0, available.height - in.top - in.bottom)};
  const Size s = layout_->getPreferredSize(*this, inner);
  return Size{s.width + in.left + in.right, s.height + in.top + in.bottom};
}

Size UIComponent::getPreferredSize(Size available) {
  const Size content = getContentSize();
  if (getChildren().empty()) return content;
  const Size l = getLayoutPreferredSize(available);
  // Each side takes the larger need, so neither the component's own content nor its children are
  // cut short.
  return Size{std::max(content.width, l.width), std::max(content.height, l.height)};
}

Size UIComponent::computeSize(Size container) {
  std::int32_t w = 0;
  std::int32_t h = 0;
  if (width_.isLength() && height_.isLength()) {
    w = width_.resolve(container.width);
    h = height_.resolve(container.height);
  } else {
    // A side fixed by the style narrows what the content may use: width 50 percent and height Auto
    // in 640x480 offer 320x480, and the result is 320 wide with the preferred height. Both are
    // clamped at the end.
    const Size available{width_.isLength() ? width_.resolve(container.width) : container.width,
                         height_.isLength() ? height_.resolve(container.height) : container.height};
    const Size p = getPreferredSize(available);
    w = width_.isLength() ? available.width : p.width;
    h = height_.isLength() ? available.height : p.height;
  }
  return Size{clampWidth(w, container), clampHeight(h, container)};
}

void UIComponent::setSize(Size container, Size size) {
  const std::int32_t w = clampWidth(size.width, container);
  const std::int32_t h = clampHeight(size.height, container);
  // The container size and the rectangle must be set before the layout runs, because
  // getContentRect() resolves percent paddings against this stored size and reads the rectangle.
  // onResized() comes last and so finds the children laid out.
  containerSize_ = container;
  setRect(Rect(getRect().x, getRect().y, w, h));
  if (layout_) layout_->doLayout(*this);
  onResized();
}

Rect UIComponent::getContentRect() {
  const Insets in = getContentInsets(containerSize_);
  const Rect& r = getRect();
  // Not clamped at 0: a rectangle 20 wide with insets of 15 on both sides gives a width of -10.
  return Rect(r.x + in.left, r.y + in.top, r.width - in.left - in.right, r.height - in.top - in.bottom);
}

void UIComponent::pack() {
  // A component without a parent is sized as if it stood in a 640x480 container.
  Size container{640, 480};
  if (imagecompo::Component* p = getParent()) container = Size{p->getRect().width, p->getRect().height};
  setSize(container, computeSize(container));
}

void UIComponent::setLocation(std::int32_t x, std::int32_t y) {
  imagecompo::Component* p = getParent();
  if (!p) return;
  std::int32_t ox = 0;
  std::int32_t oy = 0;
  if (position_.kind == LayoutProperty::Position) {
    ox = left_.resolve(p->getRect().width);
    oy = top_.resolve(p->getRect().height);
  }
  // The styled left and top are added to the given place: left 10 with x 100 gives 110. An
  // absolute component ignores x and y and stands at the styled offsets alone.
  if (isAbsolute()) setPosition(ox, oy);
  else setPosition(x + ox, y + oy);
}

void UIComponent::centerInParent() {
  imagecompo::Component* p = getParent();
  if (!p) return;
  const Rect& pr = p->getRect();
  const Rect& r = getRect();
  // Subtracting r.x and r.y allows for a rectangle that does not start at the component's origin.
  // As the result goes through setLocation(), styled offsets still shift the component off the
  // centre.
  setLocation(pr.x + pr.width / 2 - r.x - r.width / 2, pr.y + pr.height / 2 - r.y - r.height / 2);
}

Rect UIComponent::computeBoundsInParent(Size container) {
  const Size s = computeSize(container);
  return Rect(left_.resolve(container.width), top_.resolve(container.height), s.width, s.height);
}

// ---------------------------------------------------------------- navigation

std::int32_t UIComponent::getNavigationCommand(const imagecompo::KeyEvent& event) const {
  // The result is the place in this table plus one, from 1 for Basic.DirLeft to 8 for
  // Basic.FocusPrev, so the order must agree with the command constants used in findFocusTarget().
  // When a key matches several commands, the earliest counts.
  static const char16_t* const kCommands[] = {u"Basic.DirLeft", u"Basic.DirUp",  u"Basic.DirRight",
                                              u"Basic.DirDown", u"Basic.Home",   u"Basic.End",
                                              u"Basic.FocusNext", u"Basic.FocusPrev"};
  for (std::int32_t i = 0; i < 8; ++i)
    if (matchKeyCommand(kCommands[i], event)) return i + 1;
  return kNavNone;
}

void UIComponent::moveFocus(std::int32_t command) {
  if (!hasFocus()) return;
  if (UIComponent* target = findFocusTarget(command)) target->requestFocus();
}

UIComponent* UIComponent::findFocusTarget(std::int32_t command) {
  switch (command) {
    // Only the direction matters, not the 1000: searchFocusUpwards() scales the vector to length
    // 1.
    case kNavLeft: return findFocusInDirection(-1000, 0);
    case kNavUp: return findFocusInDirection(0, -1000);
    case kNavRight: return findFocusInDirection(1000, 0);
    case kNavDown: return findFocusInDirection(0, 1000);
    case kNavHome:
      if (UIComponent* p = asUIComponent(getParent())) return p->findFirstFocusable();
      return nullptr;
    case kNavEnd:
      if (UIComponent* p = asUIComponent(getParent())) return p->findLastFocusable();
      return nullptr;
    case kNavNext: return findNextFocusable();
    case kNavPrevious: return findPreviousFocusable();
    default: return nullptr;
  }
}

UIComponent* UIComponent::findEdgeFocusable(bool forward) {
  // A hidden or unfocusable component closes off its whole subtree. The component itself is never
  // returned, only something below it.
  if (!isFocusable() || !isVisible()) return nullptr;
  const auto& children = getChildren();
  const std::size_t n = children.size();
  for (std::size_t k = 0; k < n; ++k) {
    UIComponent* child = asUIComponent(children[forward ? k : n - 1 - k]);
    if (!child || !child->isFocusable() || !child->isVisible()) continue;
    // A child is tried before its own descendants in both directions; only the order among the
    // children is reversed for a backward search.
    if (child->isFocusCandidate()) return child;
    if (UIComponent* found = child->findEdgeFocusable(forward)) return found;
  }
  return nullptr;
}

UIComponent* UIComponent::findFirstFocusable() { return findEdgeFocusable(true); }
UIComponent* UIComponent::findLastFocusable() { return findEdgeFocusable(false); }

// Steps to the neighbour in the given direction and looks inside it, then at it; with no neighbour
// left it climbs to the parent and goes on from there. At a frame or the top, the search starts
// again from the opposite edge, so forward from the last field leads to the first. That can also
// return the starting component. Each turn moves on among the siblings or up, so the loop ends.
UIComponent* UIComponent::findSiblingFocusable(bool forward) {
  imagecompo::Component* current = this;
  for (;;) {
    imagecompo::Component* parent = current->getParent();
    UIComponent* currentUi = asUIComponent(current);
    // A frame (or the top of the widget tree) wraps around inside itself.
    if (!asUIComponent(parent) || (currentUi && currentUi->getTypeName() == "Frame"))
      return currentUi ? currentUi->findEdgeFocusable(forward) : nullptr;
    const auto& siblings = parent->getChildren();
    imagecompo::Component* next = nullptr;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
      if (siblings[i] != current) continue;
      if (forward && i + 1 < siblings.size()) next = siblings[i + 1];
      if (!forward && i > 0) next = siblings[i - 1];
      break;
    }
    if (UIComponent* s = asUIComponent(next)) {
      if (UIComponent* found = s->findEdgeFocusable(forward)) return found;
      if (s->canTakeFocus()) return s;
    }
    // The parent only becomes the new starting point and is not itself offered as a target.
    current = next ? next : parent;
  }
}

UIComponent* UIComponent::findNextFocusable() { return findSiblingFocusable(true); }
UIComponent* UIComponent::findPreviousFocusable() { return findSiblingFocusable(false); }

UIComponent* UIComponent::findFocusInDirection(std::int32_t dx, std::int32_t dy) {
  const std::string* target = nullptr;
  // The horizontal part is tested first, so a diagonal direction would use the left or right name.
  if (dx < 0) target = &keyFocus_[0];
  else if (dx > 0) target = &keyFocus_[1];
  else if (dy < 0) target = &keyFocus_[2];
  else if (dy > 0) target = &keyFocus_[3];
  // A target named in the style goes before geometry. If it cannot take the focus itself, the
  // search begins inside it and climbs from there; an unknown, hidden or unfocusable target falls
  // back to the search from the parent.
  if (target && !target->empty()) {
    if (UIComponent* found = getRootComponent()->findById(*target)) {
      if (found->isFocusable() && found->isVisible()) {
        if (found->isFocusCandidate()) return found;
        if (UIComponent* r = searchFocusUpwards(dx, dy, this, found)) return r;
      }
    }
  }
  return searchFocusUpwards(dx, dy, this, asUIComponent(getParent()));
}

UIComponent* UIComponent::searchFocusUpwards(std::int32_t dx, std::int32_t dy, UIComponent* source,
                                             UIComponent* container) {
  if (!container || (dx == 0 && dy == 0)) return nullptr;
  Rect r = source->getVisibleRect();
  // The source's visible rectangle is moved into the container's coordinates, where
  // findBestInDirection() compares it with the children.
  Point origin{r.x, r.y};
  if (!container->convertPointFrom(source, origin)) return nullptr;
  r.x = origin.x;
  r.y = origin.y;
  const double len = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  const double ux = dx / len;
  const double uy = dy / len;
  while (container) {
    const auto [best, score] = findBestInDirection(container, r, ux, uy);
    (void)score;
    if (best) return best;
    // Climbing one level changes the coordinate system, so the rectangle is shifted by the
    // container's position before the parent is searched.
    r = r.translated(container->getX(), container->getY());
    container = asUIComponent(container->getParent());
  }
  return nullptr;
}

// Expects r in the container's coordinates and (ux, uy) of length 1. A lower score is better; no
// match returns null with the largest double.
std::pair<UIComponent*, double> UIComponent::findBestInDirection(UIComponent* container, const Rect& r, double ux,
                                                                 double uy) {
  UIComponent* best = nullptr;
  double bestScore = std::numeric_limits<double>::max();
  if (!container->isFocusable() || !container->isVisible() || container->getChildren().empty())
    return {best, bestScore};
  // True when c lies wholly past r's edge on the main axis; touching edges count. With r from 0 to
  // 100, going right, c at 100 passes and c at 99 does not.
  auto beyond = [&](const Rect& c) {
    if (std::abs(ux) > std::abs(uy)) return ux < 0 ? c.right() <= r.x : c.x >= r.right();
    return uy < 0 ? c.bottom() <= r.y : c.y >= r.bottom();
  };
  for (imagecompo::Component* raw : container->getChildren()) {
    UIComponent* child = asUIComponent(raw);
    if (!child || !child->isFocusable()) continue;
    const Rect c = child->getVisibleRect().translated(child->getX(), child->getY());
    if (c.isEmpty()) continue;
    const bool takes = child->canTakeFocus();
    // A child that takes the focus must lie wholly beyond r. One that does not may also overlap r,
    // because a panel around the source can hold targets further on.
    if (takes ? !beyond(c) : !(c.intersects(r) || beyond(c))) continue;
    const double ddx = (c.x + c.width / 2) - (r.x + r.width / 2);
    const double ddy = (c.y + c.height / 2) - (r.y + r.height / 2);
    const double dist = std::sqrt(ddx * ddx + ddy * ddy);
    const double along = ddx * ux + ddy * uy;
    // Leaves out children whose centre is level with or behind the source's, even if their edge
    // passed the test above.
    if (along <= 0 || dist < 1) continue;
    // Progress along the direction weighs 100 times as much as plain distance: a child 50 ahead
    // scores 5050, while one 40 ahead and 30 aside (distance 50) scores 4050 and wins.
    const double score = 100 * along + dist;
    // An inner match can only add to this score, so a child that is already no better need not be
    // searched.
    if (!(score < bestScore)) continue;
    const auto [inner, innerScore] = findBestInDirection(child, r.translatedBack(child->getX(), child->getY()), ux, uy);
    if (inner) {
      // The inner score is only a small addition, so the place of the outer child decides first:
      // an inner 5050 adds 0.505. The sum stays above score, so a child that can take the focus
      // itself beats its own descendants below.
      const double combined = score + 0.0001 * innerScore;
      if (combined < bestScore) {
        best = inner;
        bestScore = combined;
      }
    }
    if (takes && score < bestScore) {
      best = child;
      bestScore = score;
    }
  }
  return {best, bestScore};
}

}  // namespace vell::wul
