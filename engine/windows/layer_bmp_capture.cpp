/*
 * Draws a layer's component into an image and saves it as a BMP where the player chooses.
 * captureLayer runs the whole path in one call and returns early at each missing piece; a failed
 * write goes to tellWriteFailed, whose box stays open after the command and is released by
 * onBoxClosed.
 */
#include "engine/windows/layer_bmp_capture.h"

#include <optional>

#include "engine/layers/layer_manager.h"
#include "engine/script/command_options.h"
#include "engine/script/message_box_factory.h"
#include "framework/core/log.h"
#include "framework/image/bmp.h"
#include "framework/io/i18n.h"
#include "framework/io/io_exception.h"
#include "framework/io/shell.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"

namespace tessaro09sys {

std::shared_ptr<vell::image::ImageBRGB> renderComponentToImage(vell::imagecompo::Component& component) {
  const vell::Rect r = component.getRect();
  if (r.width <= 0 || r.height <= 0) return nullptr;
  // For a component at (100, 50) the origin becomes (-100, -50).
  auto image = vell::image::ImageBRGB::create(r.width, r.height, 1, false);
  // The component draws its rectangle at the image origin's offset: its corner lands on (0, 0).
  image->setOrigin(-r.x, -r.y);
  vell::screen2d::Canvas canvas(image);
  component.render(canvas);
  // Cleared so that the caller gets an image without an offset.
  image->setOrigin(0, 0);
  return image;
}

LayerBmpCaptureCmdExecutor::LayerBmpCaptureCmdExecutor(kiv::LayerManager* layers,
                                                       std::shared_ptr<kiv::MessageBoxFactory> boxes)
    : layers_(layers), boxes_(std::move(boxes)) {}

// Defined here because box_ needs the complete MessageBoxBase to be destroyed, and the header only
// declares it.
LayerBmpCaptureCmdExecutor::~LayerBmpCaptureCmdExecutor() = default;

const LayerBmpCaptureCmdExecutor::CommandRow* LayerBmpCaptureCmdExecutor::commandTable() {
  // The row with a null handler ends the table, as the returned pointer carries no length.
  static const CommandRow rows[] = {
      {0x2B0, false, &LayerBmpCaptureCmdExecutor::captureLayer},
      {0, false, nullptr},
  };
  return rows;
}

void LayerBmpCaptureCmdExecutor::captureLayer() {
  std::optional<std::int32_t> id;
  kiv::readOptions(*currentReader(), {{0, id}});
  if (!id || !layers_) return;
  const std::shared_ptr<kiv::ManagedLayer> layer = layers_->getLayer(*id);
  vell::imagecompo::Component* component = layer ? layer->getComponent() : nullptr;
  if (!component) return;
  // Rendered before the dialog opens, so the picture shows the layer as it was when the command
  // ran.
  const std::shared_ptr<vell::image::ImageBRGB> image = renderComponentToImage(*component);
  if (!image) return;
  const std::u16string path = vell::util::showSaveFileDialog(kDefaultFileName, kDialogTitle, kFilterName, kExtension);
  if (path.empty()) return;
  bool written = false;
  // Failure can come as false or as an IOException; both end in the same message.
  try {
    written = vell::image::saveBmp(path, *image);
  } catch (const vell::io::IOException&) {
    written = false;
  }
  if (!written) tellWriteFailed();
}

void LayerBmpCaptureCmdExecutor::tellWriteFailed() {
  const std::u16string text = vell::i18n::translate(kWriteFailed);
  // Logged before the box is tried, so the failure is recorded even if no box can be made.
  vell::core::logPrintf(3, u"%s", text);
  if (!boxes_) return;
  box_ = boxes_->create(text, kiv::MessageBoxFactory::kOk);
  if (!box_) return;
  box_->addListener(this, &LayerBmpCaptureCmdExecutor::onBoxClosed);
  box_->show();
}

// Makes failureBox() null again.
void LayerBmpCaptureCmdExecutor::onBoxClosed(const kiv::MessageBoxEvent&) { box_.reset(); }

}  // namespace tessaro09sys
