/*
 * Implements a button layer that runs one command when it goes down and another when it comes up,
 * with a delayed tooltip. Image indexes set from outside wait in pending_ until applyValues loads
 * them; pointer events and the availability of the bound commands change enabled_, pressed_ and
 * rollover_, from which look() picks one of five images. Plain buttons act on press and release,
 * toggles on press alone. The layer type hands one ToolTip to all its buttons, and the executor at
 * the end creates and deletes buttons from script commands.
 */
#include "engine/scene/user_cmd_layer.h"

#include <any>
#include <cmath>
#include <optional>

#include "engine/layers/filter_sequence.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/layer_manager.h"
#include "engine/scene/special_layer_options.h"
#include "engine/script/command_options.h"
#include "engine/script/sec_image_resource.h"
#include "framework/image/image.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream.h"
#include "framework/screen/canvas.h"

namespace kiv {
namespace {

using namespace ucattr;
namespace ic = vell::imagecompo;

// Rows are found by index - kNormal, so their order must follow the attribute indexes. The same
// offset selects the bit in dirty_ and the slot in pending_, indexes_ and images_.
constexpr LayerAttributeInfo kOwnAttributes[kCount - kNormal] = {
    {"NORMAL", 1, 1, 1}, {"PRESSED", 1, 1, 1},  {"ROLLOVER", 1, 1, 1},
    {"PRESROLL", 1, 1, 1}, {"DISABLED", 1, 1, 1}, {"TOOLTIP", 1, 1, 1},
};

// Shared by the constructor and destructor, so that every listener added is also removed.
constexpr int kRoutedLists[] = {ic::kListEntered, ic::kListExited, ic::kListLeftPressed, ic::kListLeftReleased};

// A missing command counts as unavailable, and so does one that is still running.
bool available(const std::shared_ptr<UserCmd>& c) { return c && c->isEnabled() && !c->isRunning(); }

}  // namespace

// ---- ToolTip

void ToolTip::show(std::shared_ptr<vell::image::Image> image, std::int32_t x, std::int32_t y, std::int32_t z,
                   vell::imagecompo::Component* root) {
  // Attached on the first show only; once it has a parent, it stays there.
  if (!getParent() && root && root != this) root->addChild(this);
  // Must precede the assignment of image_, which it clears. Coming before the null test, it also
  // takes down the previous tip when the new button has none.
  hide();
  if (!image) return;
  // The negative origin puts the image's origin point, not its corner, at (x, y): with an origin
  // of (8, 4) the rectangle starts at (-8, -4).
  setRect(vell::Rect(-image->originX(), -image->originY(), image->width(), image->height()));
  setPosition(x, y);
  if (z != getZ()) setZ(z);
  image_ = std::move(image);
  scheduleOnce(kDelayMs);
}

void ToolTip::hide() {
  // Ends a delay that show() started, so a button left early does not bring up its tip later.
  cancel();
  setVisible(false);
  image_.reset();
}

void ToolTip::paint(vell::imagecompo::Canvas& canvas) {
  vell::image::Image* target = canvas.getImage().get();
  if (!target || !image_) return;
  const vell::Rect& r = getRect();
  target->drawImage(image_.get(), r.x, r.y, 0, 0, image_->width(), image_->height());
}

// ---- UserCmdLayer

UserCmdLayer::UserCmdLayer(const SecReader* reader, Camera3DManager* cameras, UserCmdManager* commands,
                           std::shared_ptr<ToolTip> tooltip)
    : ImageLayerBase(reader, cameras), commands_(commands), tooltip_(std::move(tooltip)) {
  // Unlike other image layers a button takes the pointer.
  setInputEnabled(true);
  setPointerTransparent(false);
  for (int list : kRoutedLists) addRoutedListener(list, this);
}

// The commands and the tooltip can outlive the layer and the commands were given its raw pointer,
// so it withdraws from them. The shared tooltip is hidden only if it holds this button's image.
UserCmdLayer::~UserCmdLayer() {
  if (onCmd_) onCmd_->removeStateObserver(this);
  if (offCmd_) offCmd_->removeStateObserver(this);
  if (tooltip_ && tipImage_ && tooltip_->image() == tipImage_) tooltip_->hide();
  for (int list : kRoutedLists) removeRoutedListener(list, this);
}

const LayerAttributeInfo* UserCmdLayer::getAttributeInfo(int index) {
  if (index >= kNormal && index < kCount) return &kOwnAttributes[index - kNormal];
  return ImageLayerBase::getAttributeInfo(index);
}

double UserCmdLayer::getValue(std::int32_t index) {
  if (index >= kNormal && index < kCount) {
    const int k = index - kNormal;
    // A value not yet applied is returned as it was set: after setting 3.7 this gives 3.7, and
    // once applyValues has run, 3.
    if (dirty_ >> k & 1) return pending_[static_cast<std::size_t>(k)];
    return index == kTooltip ? tipIndex_ : indexes_[static_cast<std::size_t>(k)];
  }
  if (index == attr::kImage) return -1;
  return ImageLayerBase::getValue(index);
}

void UserCmdLayer::setValue(std::int32_t index, double value) {
  if (index >= kNormal && index < kCount) {
    // A value that cannot be stored is dropped silently and the earlier one stays. A stored one
    // only marks its bit; no image is loaded here.
    if (!isStorableValue(value)) return;
    const int k = index - kNormal;
    pending_[static_cast<std::size_t>(k)] = value;
    dirty_ |= 1u << k;
    return;
  }
  // The shown image is the button's own choice.
  if (index == attr::kImage) return;
  ImageLayerBase::setValue(index, value);
}

void UserCmdLayer::applyValues() {
  for (int k = 0; k < 5; ++k) {
    if (!(dirty_ >> k & 1)) continue;
    const std::int32_t index = floorToInt32(pending_[static_cast<std::size_t>(k)]);
    // An unchanged index keeps its loaded image.
    if (index == indexes_[static_cast<std::size_t>(k)]) continue;
    indexes_[static_cast<std::size_t>(k)] = index;
    images_[static_cast<std::size_t>(k)] = secReader() ? loadImageResource(index, *secReader()) : nullptr;
  }
  // Chosen before the base class applies its values, so that it already works with the new source
  // image.
  const std::shared_ptr<vell::image::Image>& chosen = images_[static_cast<std::size_t>(look())];
  if (chosen != getSourceImage()) setSourceImage(chosen);
  if (dirty_ >> (kTooltip - kNormal) & 1) setToolTipImage(floorToInt32(pending_[kTooltip - kNormal]));
  dirty_ = 0;
  ImageLayerBase::applyValues();
}

// Disabled outranks pressed and rollover. The result indexes images_, so the Look values must keep
// the order of the five image attributes.
UserCmdLayer::Look UserCmdLayer::look() const {
  if (!enabled_) return kLookDisabled;
  if (pressed_) return rollover_ ? kLookPresroll : kLookPressed;
  return rollover_ ? kLookRollover : kLookNormal;
}

void UserCmdLayer::chooseImage() {
  // No fallback to another look's image: a missing one shows nothing.
  const std::shared_ptr<vell::image::Image>& chosen = images_[static_cast<std::size_t>(look())];
  if (chosen != getSourceImage()) setSourceImage(chosen);
  // Calls the base version, not this class's own, so image indexes still pending stay pending when
  // a pointer event changes the look.
  ImageLayerBase::applyValues();
}

// Leaves the old command before taking the new one; an empty name only unbinds. The name is stored
// whatever find returned, so save() writes the requested name even when the slot is empty.
void UserCmdLayer::bind(std::shared_ptr<UserCmd>& slot, std::u16string& storedName, const std::u16string& name) {
  if (slot) slot->removeStateObserver(this);
  slot = name.empty() || !commands_ ? nullptr : commands_->find(name);
  if (slot) slot->addStateObserver(this);
  refreshState();
  storedName = name;
}

void UserCmdLayer::setUserCmd(const std::u16string& name) { bind(onCmd_, onName_, name); }
void UserCmdLayer::setOffUserCmd(const std::u16string& name) { bind(offCmd_, offName_, name); }

// -1 stands for no tooltip. A new image is handed to the tooltip at the next onEntered.
void UserCmdLayer::setToolTipImage(std::int32_t index) {
  tipImage_ = index != -1 && secReader() ? loadImageResource(index, *secReader()) : nullptr;
  tipIndex_ = index;
}

void UserCmdLayer::setToolTipPlacement(std::int32_t x, std::int32_t y, std::int32_t z) {
  tipX_ = x;
  tipY_ = y;
  tipZ_ = z;
}

// Does not last once the needed commands are bound: the next refreshState works out enabled_ from
// them again.
void UserCmdLayer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  chooseImage();
}

void UserCmdLayer::refreshState() {
  const bool wasEnabled = enabled_, wasPressed = pressed_;
  if (toggle_) {
    // Until both commands are bound a toggle keeps its state, so binding the first of the two
    // changes nothing.
    if (!onCmd_ || !offCmd_) return;
    // An available on-command means the button is up, and it wins if both are available. If only
    // the off-command is available the button is down; if neither is, it is disabled and pressed_
    // keeps its value.
    if (available(onCmd_)) {
      enabled_ = true;
      pressed_ = false;
    } else if (available(offCmd_)) {
      enabled_ = true;
      pressed_ = true;
    } else {
      enabled_ = false;
    }
  } else {
    // A plain button takes its enabled state from the off-command, the one run on release; the
    // on-command has no say.
    if (!offCmd_) return;
    enabled_ = available(offCmd_);
    pressed_ = false;
  }
  if (enabled_ != wasEnabled || pressed_ != wasPressed) chooseImage();
}

void UserCmdLayer::setPressedState(bool pressed) {
  // A release after onExited has cleared pressed_ ends here, which is how a cancelled click runs
  // nothing.
  if (pressed == pressed_) return;
  pressed_ = pressed;
  chooseImage();
  if (!enabled_) return;
  // A copy of the pointer, so the command stays alive while it runs even if the slot is bound anew
  // meanwhile.
  const std::shared_ptr<UserCmd> command = pressed ? onCmd_ : offCmd_;
  if (available(command)) {
    std::any none;
    UserCmdManager::run(*command, none);
  }
  if (tooltip_) tooltip_->hide();
}

void UserCmdLayer::onEntered(vell::imagecompo::RoutedEventArgs&) {
  // A button at (10, 20) in a parent at (100, 50) under the root gives (110, 70), to which the
  // tooltip offset is added.
  std::int32_t x = getX(), y = getY();
  // In the root's coordinates: the root's own position does not count.
  for (const vell::imagecompo::Component* c = getParent(); c && c->getParent(); c = c->getParent()) {
    x += c->getX();
    y += c->getY();
  }
  if (tooltip_) tooltip_->show(tipImage_, x + tipX_, y + tipY_, tipZ_, getRoot());
  if (!rollover_) {
    rollover_ = true;
    chooseImage();
  }
}

void UserCmdLayer::onExited(vell::imagecompo::RoutedEventArgs&) {
  // Another button may already have put its own tip into the shared tooltip; that one is left
  // alone.
  if (tooltip_ && tooltip_->image() == tipImage_) tooltip_->hide();
  // A toggle keeps pressed_ when the pointer leaves and is redrawn only if it showed rollover.
  const bool wasRollover = rollover_;
  rollover_ = false;
  // Leaving with the button held cancels the click: no command runs.
  if (!toggle_ && pressed_) pressed_ = false;
  else if (!wasRollover) return;
  chooseImage();
}

void UserCmdLayer::onLeftPressed(vell::imagecompo::RoutedEventArgs& args) {
  // Set before the enabled_ test, so a disabled button still consumes the press.
  args.handled = true;
  if (!enabled_) return;
  setPressedState(toggle_ ? !pressed_ : true);
}

void UserCmdLayer::onLeftReleased(vell::imagecompo::RoutedEventArgs& args) {
  args.handled = true;
  // No enabled_ test here: a button disabled while held must still come up, and setPressedState
  // then runs no command.
  if (!toggle_) setPressedState(false);
}

// The order of fields must match load(). Commands are written by name; enabled_ and pressed_ are
// not written here, since refreshState derives them from the commands.
void UserCmdLayer::save(vell::io::OutputStream& out) {
  writeLayerBlockHead(out, kTag, 0);
  vell::io::writeUInt32(out, toggle_ ? 1 : 0);
  vell::io::writeWString(out, onName_);
  vell::io::writeWString(out, offName_);
  vell::io::writeInt32(out, tipX_);
  vell::io::writeInt32(out, tipY_);
  vell::io::writeInt32(out, tipZ_);
  saveValues(out, kCount);
  filters().write(out, secReader());
}

void UserCmdLayer::load(vell::io::InputStream& in) {
  readLayerBlockHead(in, kTag, 0);
  // Read and set before the commands are bound, because refreshState follows different rules for a
  // toggle.
  toggle_ = vell::io::readUInt32(in) != 0;
  refreshState();
  // Both names are read before either is bound, so a read that throws here leaves the bindings
  // untouched.
  const std::u16string on = vell::io::readWString(in, kMaxNameLength);
  const std::u16string off = vell::io::readWString(in, kMaxNameLength);
  setUserCmd(on);
  setOffUserCmd(off);
  const std::int32_t x = vell::io::readInt32(in);
  const std::int32_t y = vell::io::readInt32(in);
  const std::int32_t z = vell::io::readInt32(in);
  setToolTipPlacement(x, y, z);
  loadValues(in, kCount);
  std::shared_ptr<imagefilter::FilterSequence> sequence = imagefilter::FilterSequence::read(in, secReader());
  if (!sequence) throw vell::io::IOFormatException();
  setFilters(std::move(sequence));
  // Last, when values and filters are in place: this loads the images for the indexes just read.
  applyValues();
}

// ---- UserCmdLayerType

UserCmdLayerType::UserCmdLayerType(const SecReader* reader, Camera3DManager* cameras, UserCmdManager* commands)
    : reader_(reader), cameras_(cameras), commands_(commands), tooltip_(std::make_shared<ToolTip>()) {}

// All buttons get the same tooltip_, so at most one tip is up at a time.
std::shared_ptr<ManagedLayer> UserCmdLayerType::create() {
  return std::make_shared<UserCmdLayer>(reader_, cameras_, commands_, tooltip_);
}

std::shared_ptr<ManagedLayer> UserCmdLayerType::load(vell::io::InputStream& in) {
  auto layer = std::make_shared<UserCmdLayer>(reader_, cameras_, commands_, tooltip_);
  // If this throws, the half-read layer is destroyed on the way out and its destructor removes the
  // observers already registered.
  layer->load(in);
  return layer;
}

// ---- UserCmdLayerCmdExecutor

const UserCmdLayerCmdExecutor::CommandRow* UserCmdLayerCmdExecutor::commandTable() {
  // Static because a pointer to the rows is returned. New commands go before the closing row,
  // which has no handler.
  static const CommandRow rows[] = {
      {0x140, false, &UserCmdLayerCmdExecutor::cmdCreateUserCmdLayer},
      {0x141, false, &UserCmdLayerCmdExecutor::cmdDeleteUserCmdLayers},
      {0, false, nullptr},
  };
  return rows;
}

void UserCmdLayerCmdExecutor::cmdCreateUserCmdLayer() {
  std::optional<std::int32_t> id, parent;
  std::u16string onName, offName;
  std::int32_t tooltip = -1, tipX = 0, tipY = 0, tipZ = -1;
  AttributeValues values;
  const AttributeTagOptions others{values, kCount};
  // Tags 2 and 4 both fill offName; tags not listed go to the attribute values.
  readOptions(*reader_, {{0, id},
                         {1, parent},
                         {2, offName},
                         {3, onName},
                         {4, offName},
                         {5, tooltip},
                         {6, tipX},
                         {7, tipY},
                         {8, tipZ},
                         CommandOption::otherTags(others)});
  // Without an id nothing is created.
  if (!id) return;
  const auto layer = std::dynamic_pointer_cast<UserCmdLayer>(layers_.createLayer(UserCmdLayer::kTypeName));
  if (!layer) {
    stopScenario(0);
    return;
  }
  fillCommonDefaults(values, *id);
  for (const auto& [index, v] : values) layer->setValue(index, v);
  // Two names make a toggle, one makes a plain button. Set before the binding below, whose
  // refreshState calls depend on it.
  layer->setToggle(!onName.empty() && !offName.empty());
  layer->refreshState();
  layer->setUserCmd(onName);
  layer->setOffUserCmd(offName);
  // A TOOLTIP attribute among the values is still pending at this point and replaces this image in
  // applyValues.
  layer->setToolTipImage(tooltip);
  layer->setToolTipPlacement(tipX, tipY, tipZ);
  layer->applyValues();
  // The old layer goes only after the new one is fully set up, and before addLayer, so that the id
  // is free. If addLayer fails, the new button is released on return.
  layers_.eraseNonSystemLayer(*id);
  if (!layers_.addLayer(*id, layer)) return;
  // A button without a parent is attached nowhere (-2, the message window, is no default).
  if (parent) layers_.attachToLayer(layer.get(), *parent);
}

void UserCmdLayerCmdExecutor::cmdDeleteUserCmdLayers() {
  // Deletes by id without checking the layer's type here, whereas the other option is limited to
  // this type.
  const auto deleteOne = [&](CodeReader& r) { layers_.deleteLayer(r.readInt()); };
  const auto deleteAll = [&](CodeReader& r) {
    // The flag is read even when it is false, since the reader must move past it.
    if (r.readBool()) layers_.deleteAllLayers(UserCmdLayer::kTypeName);
  };
  readOptions(*reader_, {{0, deleteOne}, {1, deleteAll}});
}

}  // namespace kiv
