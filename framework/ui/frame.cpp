#include "framework/ui/frame.h"

#include "framework/ui/key_command_map.h"
#include "framework/ui/shape.h"

namespace vell::wul {

// ---------------------------------------------------------------- listener list

namespace {

bool sameBinding(const FrameListenerList::Binding& a, const FrameListenerList::Binding& b) {
  if (!a.invoker || !b.invoker) return a.invoker == b.invoker && a.registrant == b.registrant;
  return a.registrant == b.registrant && a.invoker->equals(*b.invoker);
}

// Carries the invoker by shared pointer, so the message outlives the list that posted it.
struct SharedInvoker {
  std::shared_ptr<FrameListenerList::Invoker> invoker;
  void invoke(const FrameEvent& e) const { invoker->invoke(e); }
};

}  // namespace

bool FrameListenerList::find(const Binding& binding) const {
  for (const Binding& b : bindings_)
    if (sameBinding(b, binding)) return true;
  return false;
}

void FrameListenerList::add(const Binding& binding) {
  if (!find(binding)) bindings_.push_back(binding);
}

void FrameListenerList::remove(const Binding& binding) {
  for (auto it = bindings_.begin(); it != bindings_.end(); ++it)
    if (sameBinding(*it, binding)) {
      bindings_.erase(it);
      return;
    }
}

void FrameListenerList::post(const FrameEvent& event) const {
  for (const Binding& b : bindings_) {
    if (!b.invoker) continue;
    core::Message::post(new core::TemplateMemFunEventMessage<FrameEvent, SharedInvoker>(
        event, SharedInvoker{b.invoker}, b.registrant));
  }
}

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
