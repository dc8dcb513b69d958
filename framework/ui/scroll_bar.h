#pragma once
// A scroll bar: an up button, a track and a down button, vertical or horizontal. Held buttons
// repeat through their repeaters; keys that reach the bar go to its track.
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>

#include "framework/ui/background.h"
#include "framework/ui/button.h"
#include "framework/ui/slider.h"

namespace vell::wul {

class Scrollbar : public UIComponentWithBG, public ActionListener {
 public:
  Scrollbar(imagecompo::Component* parent, std::string id, std::string className, bool vertical);
  ~Scrollbar() override;

  // The thumb and both buttons together.
  void setEnabled(bool on);
  void setMinimum(std::int32_t value);
  void setMaximum(std::int32_t value);
  void setVisibleAmount(std::int32_t extent);
  void setAutoEnable(bool on) { autoEnable_ = on; }
  bool isAutoEnable() const { return autoEnable_; }
  bool isVertical() const { return vertical_; }

  PushButton* getUpButton() const { return up_.get(); }
  PushButton* getDownButton() const { return down_.get(); }
  ScrollTrack* getTrack() const { return track_.get(); }

  bool acceptKey(const imagecompo::KeyEvent& event) override;
  void onAction(const ActionEvent& event) override;

 private:
  class KeyForwarder : public imagecompo::KeyListener {
   public:
    explicit KeyForwarder(Scrollbar& bar) : bar_(bar) {}
    void onKeyPressed(const imagecompo::KeyEvent& e) override;

   private:
    Scrollbar& bar_;
  };

  void autoEnable();

  bool vertical_;
  boost::intrusive_ptr<PushButton> up_;
  boost::intrusive_ptr<ScrollTrack> track_;
  boost::intrusive_ptr<PushButton> down_;
  ButtonRepeater upRepeater_;
  ButtonRepeater downRepeater_;
  bool autoEnable_ = true;
  KeyForwarder keys_{*this};
};

// The wheel over a list or panel: the track animates by three units per notch of 120.
void scrollTrackByWheel(ScrollTrack& track, std::int32_t wheelDelta);

}  // namespace vell::wul
