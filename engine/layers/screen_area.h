#pragma once
// The screen area: the opaque component that holds the whole scene (system layer -1, the graph
// area is its child), where the scene can be hidden behind black or white and brought back
// through a crossfade, and the painter of every transition frame the effector leaves to its
// target. ScreenCmdExecutor runs 0x90 (show the screen) and 0x91 (hide it), which hold the
// Decoder until their crossfade ends; under fast-forward the change is immediate.
//
// Saved block (game context, no tag): u8 hidden (non-zero: hidden), u32 colour (little-endian).
// Short data raises IOFormatException.
#include <cstdint>

#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"
#include "framework/screen/input_component.h"

namespace kiv {

class ExecSpeed;
class ImageEffector;

// Paints the transition frame when the area is the effector's target and no capture runs (false
// otherwise): the screen area and the graph area paint transition frames by the same rules.
bool paintTransitionFrame(const ImageEffector& effector, const vell::imagecompo::Component& area,
                          vell::imagecompo::Canvas& canvas);

class ScreenArea final : public vell::imagecompo::InputableComponent, public ContextHolder {
 public:
  explicit ScreenArea(ImageEffector* effector);

  // From the colour to the scene (show) or from the scene to the colour, over T ms; T <= 0
  // changes at once. Nothing when another area holds the effector.
  void startTransition(std::uint32_t colour, bool show, std::int32_t timeMs);

  void paint(vell::imagecompo::Canvas& canvas) override;

  bool isHidden() const { return hidden_; }
  std::uint32_t colour() const { return colour_; }
  ImageEffector* effector() const { return effector_; }

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  ImageEffector* effector_;
  bool hidden_ = false;
  std::uint32_t colour_ = 0;
};

class ScreenCmdExecutor final : public CodeCmdExecutorImpl<ScreenCmdExecutor> {
 public:
  ScreenCmdExecutor(ScreenArea& area, ExecSpeed& speed) : area_(area), speed_(speed) {}
  static const CommandRow* commandTable();

  void cmdShow();  // 0x90
  void cmdHide();  // 0x91
  void onTransitionFinished();

  void pause() override;
  void resume() override;
  void skipFeed() override;
  void abort() override { skipFeed(); }
  // Nothing to write while the crossfade is waited for; the hidden state is the area's.
  void writeState(vell::io::OutputStream& out) override;
  // A loaded command ends at once.
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;

  bool isWaiting() const { return waiting_; }

 private:
  void run(bool show, std::uint32_t colour, std::int32_t timeMs);
  bool ownsEffector() const;

  ScreenArea& area_;
  ExecSpeed& speed_;
  bool waiting_ = false;
};

}  // namespace kiv
