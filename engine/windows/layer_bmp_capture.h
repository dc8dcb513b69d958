#pragma once
// Command 0x2B0: the scenario hands the player a picture. One layer (option tag 0, its id; other
// tags are evaluated and dropped) is drawn with its children into a black 24-bit image of its
// component's size; the player picks a file in the save dialog ("picture.bmp", BMP files only)
// and the image is written there as a BMP. No layer, an unknown layer, a component without an
// area or a cancelled dialog end the command with nothing written; a file that cannot be
// written is told, in the catalog's words, in an engine message box. The command never blocks
// the scenario and cannot be saved half-way.
#include <cstdint>
#include <memory>

#include "engine/script/code_cmd_executor.h"
#include "framework/core/message.h"
#include "framework/image/image.h"

namespace vell::imagecompo {
class Component;
}

namespace kiv {
class LayerManager;
class MessageBoxBase;
class MessageBoxFactory;
struct MessageBoxEvent;
}  // namespace kiv

namespace tessaro09sys {

// The component with its children, its own rectangle filling a new black 24-bit image; null
// when the rectangle has no area.
std::shared_ptr<vell::image::ImageBRGB> renderComponentToImage(vell::imagecompo::Component& component);

class LayerBmpCaptureCmdExecutor final : public kiv::NoBlockCodeCmdExecutorImpl<LayerBmpCaptureCmdExecutor>,
                                         public vell::core::MessageListener {
 public:
  static constexpr char16_t kDefaultFileName[] = u"picture.bmp";
  static constexpr char16_t kDialogTitle[] = u"画像ファイルの保存先を指定してください。";
  static constexpr char16_t kFilterName[] = u"ビットマップファイル(*.bmp)";
  static constexpr char16_t kExtension[] = u"bmp";
  // The message id telling a failed write.
  static constexpr char kWriteFailed[] = "The picture file could not be saved.";

  // Neither is owned; without boxes a failed write goes to the log only.
  LayerBmpCaptureCmdExecutor(kiv::LayerManager* layers, std::shared_ptr<kiv::MessageBoxFactory> boxes);
  ~LayerBmpCaptureCmdExecutor() override;

  static const CommandRow* commandTable();
  void captureLayer();
  // The box telling a failed write, while it is open.
  kiv::MessageBoxBase* failureBox() const { return box_.get(); }

 private:
  void tellWriteFailed();
  void onBoxClosed(const kiv::MessageBoxEvent& event);

  kiv::LayerManager* layers_;
  std::shared_ptr<kiv::MessageBoxFactory> boxes_;
  std::unique_ptr<kiv::MessageBoxBase> box_;
};

}  // namespace tessaro09sys
