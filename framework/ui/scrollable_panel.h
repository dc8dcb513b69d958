#pragma once
// A content component scrolled inside a window panel by a vertical and a horizontal scroll bar.
#include <boost/intrusive_ptr.hpp>
#include <string>

#include "framework/ui/panel.h"
#include "framework/ui/scroll_bar.h"

namespace vell::wul {

class ScrollablePanel : public UIComponentWithBG, public ChangeListener, public imagecompo::RoutedMouseEventListener {
 public:
  ScrollablePanel(imagecompo::Component* parent, std::string id, std::string className);
  ~ScrollablePanel() override;

  Panel* getWindow() const { return window_.get(); }
  Scrollbar* getVerticalScrollbar() const { return vscroll_.get(); }
  Scrollbar* getHorizontalScrollbar() const { return hscroll_.get(); }
  // The content is made by the owner as a child of the window; not owned here.
  void setContent(UIComponent* content) { content_ = content; }
  UIComponent* getContent() const { return content_; }

  void onResized() override;
  void onChanged(const ChangeEvent& e) override;
  void onWheel(imagecompo::RoutedEventArgs& a) override;

 private:
  void placeContent();

  boost::intrusive_ptr<Panel> window_;
  boost::intrusive_ptr<Scrollbar> vscroll_;
  boost::intrusive_ptr<Scrollbar> hscroll_;
  UIComponent* content_ = nullptr;
};

}  // namespace vell::wul
