/*
 * Shows a text box near the pointer, driven by its owner's mouse events and a timer. setOwner()
 * hooks the tip into the owner's move and exit lists; a move schedules run(), which sizes, places
 * and shows the tip, and an exit cancels the timer and hides it. The maker wraps a tip in a shared
 * pointer whose deleter undoes these links.
 */
#include "framework/ui/tool_tip.h"

#include "framework/screen/screen_input_component.h"
#include "framework/ui/text_label.h"

namespace vell::wul {

ToolTip::ToolTip(imagecompo::Component* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "ToolTip") {
  renderer_ = getStyleTextRenderer(this, "text-renderer");
  color_ = static_cast<std::uint32_t>(styleNumber(this, "text-color", static_cast<std::int32_t>(0xFF000000u)));
  setVisible(false);
  setFocusable(false);
  setPointerTransparent(true);
}

ToolTip::~ToolTip() {
  // The timer and the owner's lists refer to this object, so both must let go before it is gone.
  cancel();
  setOwner(nullptr);
}

void ToolTip::setText(const std::u16string& text) {
  text_ = text;
  invalidate();
}

void ToolTip::setOwner(UIComponent* owner) {
  if (owner_) {
    owner_->removeRoutedListener(imagecompo::kListExited, this);
    owner_->removeRoutedListener(imagecompo::kListMoved, this);
  }
  owner_ = owner;
  if (!owner_) {
    cancel();
    return;
  }
  // First in the lists: the owner's own handlers mark these events handled.
  owner_->addRoutedListener(imagecompo::kListExited, this, true);
  owner_->addRoutedListener(imagecompo::kListMoved, this, true);
}

void ToolTip::onMoved(imagecompo::RoutedEventArgs&) { scheduleOnce(kShowDelayMs); }

void ToolTip::onExited(imagecompo::RoutedEventArgs&) {
  cancel();
  setVisible(false);
}

void ToolTip::placeAt(std::int32_t px, std::int32_t py) {
  imagecompo::Component* parent = getParent();
  if (!parent) return;
  const Rect& P = parent->getRect();
  const Rect& r = getRect();
  const std::int32_t w = r.width, h = r.height;
  const std::int32_t left = P.x - r.x;
  const std::int32_t middle = px - w / 2 - r.x;
  std::int32_t x = left;
  // Centred on the pointer but kept inside the parent: for a tip 100 wide in a parent 640 wide
  // (both from 0), a pointer at 600 gives 550, cut to 540, and one at 20 gives -30, raised to 0.
  if (middle >= left) x = std::min<std::int32_t>(middle, P.x + P.width - r.x - w);
  const Rect below(x + r.x, r.y + py + kPointerGap, w, h);
  const std::int32_t y = P.containsRect(below) ? py + kPointerGap : py - kPointerGap;
  setLocation(x, y);
}

void ToolTip::run() {
  if (imagecompo::Component* parent = getParent()) {
    // Size comes before place, because placeAt() reads the tip's width and height. With the
    // pointer unknown, the tip shows where it already was.
    const Size container{parent->getRect().width, parent->getRect().height};
    setSize(container, computeSize(container));
    auto* screen = dynamic_cast<imagecompo::ScreenInputComponent*>(parent->getRoot());
    if (screen && screen->isPointerKnown() && screen->getScreen() && screen->getScreen()->getInput()) {
      Point p = screen->getScreen()->getInput()->getPointerPosition();
      if (parent->convertPointFrom(screen, p)) placeAt(p.x, p.y);
    }
  }
  setVisible(true);
}

void ToolTip::paint(imagecompo::Canvas& canvas) {
  UIComponentWithBG::paint(canvas);
  image::Image* img = canvas.getImage().get();
  if (!img || !renderer_ || !hasBoundedInsets()) return;
  const Rect c = getContentRect();
  if (c.isEmpty()) return;
  renderer_->setColor(color_);
  // The line space of 2 must match getContentSize(), or the box no longer fits the text.
  renderer_->drawTextAt(*img, c.x, c.y, text_, 2);
}

Size ToolTip::getContentSize() {
  const Size s = renderer_ ? renderer_->measureText(text_, 2) : Size{};
  return computePreferredSize(s.width, s.height);
}

ToolTipMaker toolTipWidgetMaker() {
  return [](imagecompo::Component* parent, const std::string& id,
            const std::string& className) -> std::shared_ptr<ToolTipLink> {
    ToolTip* tip = new ToolTip(parent, id, className);
    return std::shared_ptr<ToolTip>(tip, [](ToolTip* t) {
      // The constructor joined the tip to its parent, so it is unhooked from owner and parent
      // first and then given up through release(), not delete.
      t->setOwner(nullptr);
      if (imagecompo::Component* p = t->getParent()) p->removeChild(t);
      t->release();
    });
  };
}

void installToolTipMaker() { setToolTipMaker(toolTipWidgetMaker()); }

}  // namespace vell::wul
