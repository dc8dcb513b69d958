#pragma once
// A button for user commands: an image layer with five looks (NORMAL, PRESSED, ROLLOVER,
// PRESROLL, DISABLED: attributes 72-76, image resource indexes) chosen by its enabled, pressed
// and pointer-over state, which runs its on command when its pressed state turns on and its off
// command when it turns off. A plain button therefore runs its off command when the left button
// comes up over it after going down on it; leaving with the button held cancels the click. A
// layer with both commands is a toggle, which switches on each press and shows the pressed look
// while its off command is the one that applies. The layer follows its commands' enabled and
// running state; a disabled layer shows DISABLED and swallows clicks. A tooltip image
// (TOOLTIP, 77) appears 100 ms after the pointer enters, at the layer's place plus an offset;
// one ToolTip is shared by every layer of the type.
//
// State block "UCLy" (little-endian): tag, u32 version 0, u32 toggle, on-command name and
// off-command name (u32 count of UTF-16 units, the units; at most 0x100000), i32 tooltip x
// offset, y offset, z, the attribute block of 0-77 (resource attributes by name), the filter
// sequence. Pressed, rollover and enabled are not saved: after a load they follow the
// commands. A wrong tag or version, a long name, short data or a bad filter sequence raise
// IOFormatException.
//
// Commands 0x140 (create; options 0 id, 1 parent layer id, 2 and 4 the off command, 3 the on
// command, 5 tooltip image, 6-8 tooltip x offset, y offset, z (default -1), 16-93 attributes)
// and 0x141 (0 delete a layer by id, 1 delete every button layer). Without option 1 the new
// button is attached nowhere: -2 would be the message window.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/events/user_cmd.h"
#include "engine/layers/image_layer_base.h"
#include "engine/script/code_cmd_executor.h"
#include "framework/core/timer_task.h"
#include "framework/screen/component.h"
#include "framework/screen/input_component.h"

namespace kiv {

class LayerManager;

namespace ucattr {
inline constexpr int kNormal = 72, kPressed = 73, kRollover = 74, kPresroll = 75, kDisabled = 76, kTooltip = 77;
inline constexpr int kCount = 78;
}  // namespace ucattr

// The tooltip of the button layers: one image shown a moment after show().
class ToolTip final : public vell::imagecompo::Component, public vell::core::TimerTask {
 public:
  static constexpr std::uint32_t kDelayMs = 100;

  // Added under root the first time; hidden first; an empty image stays hidden.
  void show(std::shared_ptr<vell::image::Image> image, std::int32_t x, std::int32_t y, std::int32_t z,
            vell::imagecompo::Component* root);
  void hide();
  const std::shared_ptr<vell::image::Image>& image() const { return image_; }

  void paint(vell::imagecompo::Canvas& canvas) override;
  void run() override { setVisible(true); }

 private:
  std::shared_ptr<vell::image::Image> image_;
};

class UserCmdLayer final : public ImageLayerBase,
                           public vell::imagecompo::RoutedMouseEventListener,
                           public UserCmdStateObserver {
 public:
  static constexpr const char* kTypeName = "UserCmdLayer";
  static constexpr std::uint32_t kTag = 0x794C4355;  // "UCLy"
  static constexpr std::uint32_t kMaxNameLength = 0x100000;
  enum Look { kLookNormal = 0, kLookPressed, kLookRollover, kLookPresroll, kLookDisabled };

  UserCmdLayer(const SecReader* reader, Camera3DManager* cameras, UserCmdManager* commands,
               std::shared_ptr<ToolTip> tooltip);
  ~UserCmdLayer() override;

  const char* getTypeName() const override { return kTypeName; }
  void save(vell::io::OutputStream& out) override;
  const LayerAttributeInfo* getAttributeInfo(int index) override;

  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  void applyValues() override;

  void setToggle(bool toggle) { toggle_ = toggle; }
  void setUserCmd(const std::u16string& name);
  void setOffUserCmd(const std::u16string& name);
  void setToolTipImage(std::int32_t index);
  void setToolTipPlacement(std::int32_t x, std::int32_t y, std::int32_t z);
  // The observer rule, with no particular command.
  void refreshState();

  // ---- RoutedMouseEventListener
  void onEntered(vell::imagecompo::RoutedEventArgs& args) override;
  void onExited(vell::imagecompo::RoutedEventArgs& args) override;
  void onLeftPressed(vell::imagecompo::RoutedEventArgs& args) override;
  void onLeftReleased(vell::imagecompo::RoutedEventArgs& args) override;

  // ---- UserCmdStateObserver
  void stateChanged(UserCmd&) override { refreshState(); }

  bool isToggle() const { return toggle_; }
  bool isPressed() const { return pressed_; }
  bool isRollover() const { return rollover_; }
  bool isEnabled() const { return enabled_; }
  Look look() const;
  const std::u16string& onCommandName() const { return onName_; }
  const std::u16string& offCommandName() const { return offName_; }
  std::int32_t toolTipX() const { return tipX_; }
  std::int32_t toolTipY() const { return tipY_; }
  std::int32_t toolTipZ() const { return tipZ_; }

  // Reads a block written by save into this new layer (the type's load).
  void load(vell::io::InputStream& in);

 private:
  void bind(std::shared_ptr<UserCmd>& slot, std::u16string& storedName, const std::u16string& name);
  void chooseImage();
  void setPressedState(bool pressed);
  void setEnabled(bool enabled);

  UserCmdManager* commands_;
  std::shared_ptr<ToolTip> tooltip_;
  bool toggle_ = false, pressed_ = false, rollover_ = false, enabled_ = true;
  std::u16string onName_, offName_;
  std::shared_ptr<UserCmd> onCmd_, offCmd_;
  std::array<std::int32_t, 5> indexes_{-1, -1, -1, -1, -1};
  std::array<std::shared_ptr<vell::image::Image>, 5> images_;
  std::int32_t tipIndex_ = -1;
  std::shared_ptr<vell::image::Image> tipImage_;
  std::int32_t tipX_ = 0, tipY_ = 0, tipZ_ = 0;
  std::array<double, 6> pending_{};
  std::uint32_t dirty_ = 0;
};

class UserCmdLayerType final : public ManagedLayerType {
 public:
  UserCmdLayerType(const SecReader* reader, Camera3DManager* cameras, UserCmdManager* commands);
  std::shared_ptr<ManagedLayer> create() override;
  std::shared_ptr<ManagedLayer> load(vell::io::InputStream& in) override;
  const char* getTypeName() const override { return UserCmdLayer::kTypeName; }
  const std::shared_ptr<ToolTip>& tooltip() const { return tooltip_; }

 private:
  const SecReader* reader_;
  Camera3DManager* cameras_;
  UserCmdManager* commands_;
  std::shared_ptr<ToolTip> tooltip_;
};

class UserCmdLayerCmdExecutor final : public NoBlockCodeCmdExecutorImpl<UserCmdLayerCmdExecutor> {
 public:
  explicit UserCmdLayerCmdExecutor(LayerManager& layers) : layers_(layers) {}
  static const CommandRow* commandTable();

  void cmdCreateUserCmdLayer();   // 0x140
  void cmdDeleteUserCmdLayers();  // 0x141

 private:
  LayerManager& layers_;
};

}  // namespace kiv
