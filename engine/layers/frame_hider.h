#pragma once
// Hiding the message frames so that the player sees the bare scene. The FrameHider keeps a hide
// count shared by everyone who asks (the player's "HideFrames" command and the scenario): the
// frames go at the first hide and come back at the last show. KivFrameHider, the engine's
// hider, hides and shows its frame components at once (nothing animates), so its notification
// arrives inside the hide or show call.
//
// FrameHiderCmdExecutor lets the scenario choose the frames by layer id, hide and show them and
// switch the player's hide command on and off: commands 0x50 (set), 0x51 (show), 0x52 (hide) and
// three natives. It follows deleted layers and saves its state with the game.
//
// Saved block (game context; no tag, no version; little-endian):
//   u8 frames shown (1 or 0; any non-zero reads as true), u8 hide command enabled, u32 count,
//   count x u32 layer ids in the order they were added. A missing byte, count or id raises
//   IOFormatException. Ids whose layer does not exist when read are dropped.
// Clearing (a load or a new game) shows hidden frames, enables the hide command and takes every
// listed frame out of the hider too, so the frame of a layer that outlives the clear (a system
// layer such as the graph area, -3) can be listed again afterwards. The message window (-2) is
// the assembly's frame, never listed here.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/events/user_cmd.h"
#include "engine/layers/managed_layer.h"
#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"

namespace vell::imagecompo {
class Component;
}

namespace kiv {

class ExecSpeed;
class FrameHider;
class LayerManager;
class NativeFunctionManager;

// Told when the hider's doHide or doShow has finished.
class FrameHiderNotify {
 public:
  virtual ~FrameHiderNotify() = default;
  virtual void hidden(FrameHider& hider) = 0;
  virtual void shown(FrameHider& hider) = 0;
};

class FrameHider {
 public:
  virtual ~FrameHider() = default;
  virtual bool isHidden() const { return count_ > 0; }
  // The first hide hides (true); later ones only count (false).
  virtual bool hide(FrameHiderNotify* notify, bool immediate);
  // The last show shows (true); earlier ones only count down (false). Callers keep hide and show
  // balanced.
  virtual bool show(FrameHiderNotify* notify, bool immediate);
  virtual bool addFrame(vell::imagecompo::Component* component) = 0;
  virtual bool removeFrame(vell::imagecompo::Component* component) = 0;
  // A command waiting for the hider was skipped or aborted.
  virtual void cancel() {}
  std::int32_t count() const { return count_; }

 protected:
  virtual void doHide(FrameHiderNotify* notify, bool immediate) = 0;
  virtual void doShow(FrameHiderNotify* notify, bool immediate) = 0;

 private:
  std::int32_t count_ = 0;
};

class KivFrameHider final : public FrameHider {
 public:
  // False for null or a component already listed. While the frames are hidden a new frame is
  // hidden at once.
  bool addFrame(vell::imagecompo::Component* component) override;
  // False for null or a component not listed.
  bool removeFrame(vell::imagecompo::Component* component) override;
  const std::vector<vell::imagecompo::Component*>& frames() const { return frames_; }

 protected:
  void doHide(FrameHiderNotify* notify, bool immediate) override;
  void doShow(FrameHiderNotify* notify, bool immediate) override;

 private:
  std::vector<vell::imagecompo::Component*> frames_;  // not owned
};

class FrameHiderCmdExecutor final : public CodeCmdExecutorImpl<FrameHiderCmdExecutor>,
                                    public FrameHiderNotify,
                                    public ContextHolder,
                                    public ManagedLayerDeleteListener {
 public:
  // The hide command may be null (no player command); the natives are registered at once.
  FrameHiderCmdExecutor(FrameHider& hider, std::shared_ptr<UserCmd> hideCommand, ExecSpeed& execSpeed,
                        LayerManager& layers, NativeFunctionManager& natives);
  ~FrameHiderCmdExecutor() override;
  static const CommandRow* commandTable();

  void setFrames();   // 0x50
  void showFrames();  // 0x51
  void hideFrames();  // 0x52

  // ---- by id, for the commands and the natives
  void addFrameLayer(std::int32_t id);
  void removeFrameLayer(std::int32_t id, ManagedLayer* layer = nullptr);
  void setFramesShown(bool shown, bool immediate);

  bool framesShown() const { return framesShown_; }
  bool hideCommandEnabled() const { return hideCommandEnabled_; }
  const std::vector<std::int32_t>& frameIds() const { return frameIds_; }

  // ---- FrameHiderNotify
  void hidden(FrameHider& hider) override;
  void shown(FrameHider& hider) override;

  // ---- executor protocol
  void skipFeed() override;
  void abort() override;
  void writeState(vell::io::OutputStream& out) override;
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;

  // ---- ContextHolder
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

  // ---- ManagedLayerDeleteListener
  void layerDeleted(int id, ManagedLayer* layer) override;

 private:
  void setHideCommandEnabled(bool enabled);
  void initNativeFunction(NativeFunctionManager& natives);
  void notified();

  FrameHider& hider_;
  std::shared_ptr<UserCmd> hideCommand_;
  ExecSpeed& execSpeed_;
  LayerManager& layers_;
  bool framesShown_ = true;
  bool hideCommandEnabled_ = true;
  bool waiting_ = false;
  UserCmdDisabler disabler_;
  std::vector<std::int32_t> frameIds_;
};

}  // namespace kiv
