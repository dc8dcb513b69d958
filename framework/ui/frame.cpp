/*
 * Runs a window's life in the component tree: built hidden, shown on request, closed at most once
 * and then reported to its listeners. The view paints over the background and sets the minimum
 * content size, and its shape stays attached while the frame holds the view. Navigation keys that
 * reach the frame's key listener move the focus to the first or last focusable component.
 */
#include "framework/ui/frame.h"

#include "framework/ui/key_command_map.h"
#include "framework/ui/shape.h"

namespace vell::wul {

// ---------------------------------------------------------------- Frame

Frame::Frame(imagecompo::Component* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "Frame") {
  setView(getStyleValueOr<std::shared_ptr<FrameView>>(this, "view", nullptr));
  addKeyListener(&keyListener_);
  setFocusable(true);
  setVisible(false);
}

Frame::~Frame() {
  removeKeyListener(&keyListener_);
  if (view_ && view_->clientShape) view_->clientShape->detach();
}

void Frame::setView(std::shared_ptr<FrameView> view) {
  // Attached before the old shape is detached, so setting the same view again does not leave its
  // shape without an attachment in between.
  if (view && view->clientShape) view->clientShape->attach();
  if (view_ && view_->clientShape) view_->clientShape->detach();
  view_ = std::move(view);
}

void Frame::show(bool takeFocus) {
  setVisible(true);
  if (takeFocus) requestFocus();
}

void Frame::close() {
  if (!open_) return;
  // The parent may hold the only reference: keep the frame alive until its listeners are told.
  const imagecompo::ComponentRef self(this);
  // Cleared before the steps below, so a close() called again from one of them returns at once.
  open_ = false;
  releaseFocus();
  releaseCapture(this);
  if (isVisible()) setVisible(false);
  if (imagecompo::Component* parent = getParent()) parent->removeChild(this);
  listeners_.post(FrameEvent{this, FrameEvent::kClosed});
}

void Frame::paint(imagecompo::Canvas& canvas) {
  UIComponentWithBG::paint(canvas);
  if (view_ && canvas.getImage()) view_->draw(*canvas.getImage(), *this);
}

Size Frame::getContentSize() {
  if (!view_) return computePreferredSize(0, 0);
  const Size s = view_->getMinimumSize(hasBoundedInsets(), getContentInsets(getContainerSize()));
  return computePreferredSize(s.width, s.height);
}

bool Frame::acceptKey(const imagecompo::KeyEvent& event) {
  if (UIComponentWithBG::acceptKey(event)) return true;
  return event.kind == imagecompo::KeyEvent::kPressed && getFocusedChild() == nullptr && isNavigationKey(event);
}

void Frame::FrameKeyListener::onKeyPressed(const imagecompo::KeyEvent& e) {
  UIComponent* addressed = asUIComponent(e.target);
  if (!addressed) addressed = &frame_;
  if (!addressed->isNavigationKey(e)) return;
  UIComponent* target = nullptr;
  // Up, left and end enter at the last focusable component, the other navigation keys at the
  // first.
  if (matchKeyCommand(u"Basic.DirUp", e) || matchKeyCommand(u"Basic.DirLeft", e) || matchKeyCommand(u"Basic.End", e))
    target = addressed->findLastFocusable();
  else
    target = addressed->findFirstFocusable();
  if (target) target->requestFocus();
}

bool Frame::FrameKeyListener::acceptKey(const imagecompo::KeyEvent& e) {
  UIComponent* t = asUIComponent(e.target);
  return t && t->isNavigationKey(e);
}

}  // namespace vell::wul
