/*
 * Gives the scene a picture area whose layer changes can be animated, and executes the script
 * commands that change it. A command with a transition reads its options, lets beginTransition
 * freeze the current picture in the shared effector, changes the layers, and hands over to
 * startTransition, which captures the result and animates or ends the command. That order matters,
 * since the before picture has to be taken while the old layers still stand. The effector's target
 * alone decides who holds it, and waiting_ ties a held command to the finish callback so that it
 * is ended once.
 */
#include "engine/layers/graph_area.h"

#include <algorithm>
#include <cmath>

#include "engine/events/exec_speed.h"
#include "engine/layers/color_layer.h"
#include "engine/layers/image_effector.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/layer_manager.h"
#include "engine/layers/screen_area.h"
#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/sec_image_resource.h"
#include "framework/core/saturate.h"
#include "framework/image/image.h"
#include "framework/io/stream.h"

namespace kiv {

namespace {
constexpr std::int32_t kFirstGraphId = 0, kLastGraphId = 99;
constexpr std::int32_t kGraphAreaId = -3;

bool isGraphId(std::int32_t id) { return id >= kFirstGraphId && id <= kLastGraphId; }
}  // namespace

// ---- GraphArea

GraphArea::GraphArea(const SecReader* resources, ImageEffector* effector) : resources_(resources), effector_(effector) {}

// The release restores the area's opaque flag and child visibility, but neither stops the timer
// nor runs the finish callback. A running transition therefore has to go through the effector's
// finish first.
void GraphArea::endEffect() { effector_->release(this); }

// An idle run state alone would not tell, because the effector is also idle while nobody holds it.
bool GraphArea::isChangePrepared() const {
  return effector_->target() == this && effector_->isFromCaptured() && !effector_->isToCaptured() &&
         effector_->runState() == ImageEffector::kIdle;
}

void GraphArea::paint(vell::imagecompo::Canvas& canvas) {
  canvas.clearDepthUnder(*this);
  paintTransitionFrame(*effector_, *this, canvas);
}

// A value set but not yet applied wins over the current one, so a caller reads back what it has
// just written. Attributes the area has no value for answer neutral defaults: -1 for the images, 1
// from kOpacity to kSY, otherwise 0.
double GraphArea::getValue(std::int32_t index) {
  if (index < 0 || index >= kValueCount) return 0;
  if (pending_[static_cast<std::size_t>(index)]) return *pending_[static_cast<std::size_t>(index)];
  if (const std::optional<double> v = getCommonLayerValue(index, this)) return *v;
  if (index == attr::kImage || index == attr::kHitImage) return -1;
  if (index >= attr::kOpacity && index <= attr::kSY) return 1;
  return 0;
}

void GraphArea::setValue(std::int32_t index, double value) {
  if (index < 0 || index >= kValueCount || !isStorableValue(value)) return;
  pending_[static_cast<std::size_t>(index)] = value;
}

// X and Y take effect together; if one of them is pending, the other keeps its current coordinate.
// The remaining pending values are dropped here, so getValue falls back to its defaults for them.
void GraphArea::applyValues() {
  const auto& x = pending_[attr::kX];
  const auto& y = pending_[attr::kY];
  if (x || y) setPendingPosition(x ? floorToInt32(*x) : getX(), y ? floorToInt32(*y) : getY());
  commitPendingChanges();
  pending_.fill(std::nullopt);
}

bool GraphArea::clear() {
  // finish covers a running transition and returns at once when idle; endEffect then covers a
  // merely prepared change, which finish leaves attached. Both calls are needed to free the
  // effector in either state.
  if (effector_->target() == this) effector_->finish();
  endEffect();
  setPositionAndSize(0, 0, 0, 0);
  return true;
}

void GraphArea::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeInt32(out, getX());
  vell::io::writeInt32(out, getY());
  vell::io::writeInt32(out, getRect().width);
  vell::io::writeInt32(out, getRect().height);
  out.writeByte(isChangePrepared() ? 1 : 0);
}

bool GraphArea::read(vell::io::InputStream& in) {
  if (effector_->target() == this) effector_->finish();
  endEffect();
  // By now any effect of the area has been ended, even if the tag turns out to be foreign; the
  // position is still untouched.
  if (vell::io::readUInt32(in) != kTag) return false;
  const std::int32_t x = vell::io::readInt32(in);
  const std::int32_t y = vell::io::readInt32(in);
  const std::int32_t w = vell::io::readInt32(in);
  const std::int32_t h = vell::io::readInt32(in);
  setPositionAndSize(x, y, w, h);
  if (vell::io::readUInt8(in) == 1 && effector_->attach(this)) {
    // The before picture itself is not saved: black stands in until the next transition.
    const auto& before = effector_->fromImage();
    before->setClipRect(vell::Rect(0, 0, before->width(), before->height()));
    before->setRect(0, 0, before->width(), before->height(), 0xFF000000);
    // The mark has to come before copyFromToWork, which copies nothing while no before picture
    // counts as captured. begin then hides the children, so the black work picture is what gets
    // painted.
    effector_->markFromCaptured();
    effector_->copyFromToWork();
    effector_->begin();
  }
  return true;
}

// ---- GraphCmdExecutor

// The options of one graph command: the layer options as attribute values (withdrawable), the
// common options, and the rest by tag.
struct GraphCmdExecutor::Options {
  // An empty entry means that the script did not give the option, which differs from giving 0:
  // only filled entries reach attributes() and differs().
  std::array<std::optional<double>, GraphArea::kValueCount> values;
  std::optional<std::int32_t> colour;
  std::optional<std::int32_t> id;
  std::int32_t type = 0;
  bool noWait = false;
  std::int32_t time = 100;
  bool always = false;

  // The attribute index of a layer option tag, or -1.
  static int attributeOf(int tag) {
    switch (tag) {
      case 0: return attr::kImage;
      case 3: return attr::kX;
      case 4: return attr::kY;
      case 7: return attr::kZ;
      case 9: return attr::kVisible;
      // Tags 10 to 16 are used directly as attribute indices, so those attribute numbers must stay
      // equal to the script's tags.
      default: return tag >= 10 && tag <= 16 ? tag : -1;
    }
  }
  bool has(int index) const { return values[static_cast<std::size_t>(index)].has_value(); }
  LayerAttributeSet attributes() const {
    LayerAttributeSet set;
    for (int i = 0; i < GraphArea::kValueCount; ++i) {
      if (values[static_cast<std::size_t>(i)]) set.set(i, *values[static_cast<std::size_t>(i)]);
    }
    return set;
  }

  // Layer options, common options and (for 0xA5) the withdrawals; others are evaluated.
  void read(CodeReader& r, bool modify) {
    const auto take = [&](CodeReader& c, std::uint8_t tag) {
      const int index = attributeOf(tag);
      if (index == attr::kVisible) {
        values[attr::kVisible] = c.readBool() ? 1.0 : 0.0;
      } else if (index == attr::kOpacity || index == attr::kSX || index == attr::kSY || index == attr::kAngle ||
                 index == attr::kHitOpacity) {
        values[static_cast<std::size_t>(index)] = c.readDouble();
      } else if (index >= 0) {
        values[static_cast<std::size_t>(index)] = c.readInt();
      } else if (tag == 1) {
        type = c.readInt();
      } else if (tag == 2) {
        noWait = c.readBool();
      } else if (tag == 5) {
        id = c.readInt();
      } else if (tag == 6) {
        time = c.readInt();
      } else if (tag == 17) {
        colour = c.readInt();
      } else if (modify && tag == 18) {
        always = c.readBool();
      } else if (modify && tag == 145) {
        // Tag 145 is 128 + 17, the withdrawal of the colour. A withdrawal works on what has been
        // read so far, so an option that follows it counts again.
        if (c.readBool()) colour.reset();
      } else if (modify && tag >= 128 && attributeOf(tag - 128) >= 0) {
        // A withdrawal tag is the option's tag plus 128: 131 with a true value clears X (tag 3),
        // while a false value leaves it as it was.
        if (c.readBool()) values[static_cast<std::size_t>(attributeOf(tag - 128))].reset();
      } else {
        // The value of an ignored tag still has to be evaluated, or the reader would stand in the
        // middle of it when the next tag is read.
        c.evalVoid();
      }
    };
    readOptions(r, {CommandOption::otherTags(take)});
  }
};

GraphCmdExecutor::GraphCmdExecutor(GraphArea& area, ExecSpeed& speed, const SecReader* resources, LayerManager& layers)
    : area_(area), execSpeed_(speed), resources_(resources), layers_(layers) {}

const GraphCmdExecutor::CommandRow* GraphCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0xA0, false, &GraphCmdExecutor::resetArea},     {0xA1, false, &GraphCmdExecutor::showBackground},
      {0xA2, false, &GraphCmdExecutor::clearAll},      {0xA3, false, &GraphCmdExecutor::showImage},
      {0xA4, false, &GraphCmdExecutor::removeImage},   {0xA5, false, &GraphCmdExecutor::modifyImage},
      {0xA6, false, &GraphCmdExecutor::transition},    {0xA7, false, &GraphCmdExecutor::waitTransition},
      {0xA8, false, &GraphCmdExecutor::specialTransition}, {0, false, nullptr},
  };
  return rows;
}

// At speed 100 and rate 100, 100 units give 100 x 100 x 10 / 100 = 1000, then 1000 ms; speed 50
// gives 500 ms. Both divisions truncate.
std::int32_t GraphCmdExecutor::convertTime(std::int64_t units) const {
  const std::int64_t ms = (static_cast<std::int64_t>(speed) * units * 10) / 100 * effectRate / 100;
  return vell::saturateToInt32(ms);
}

std::int32_t GraphCmdExecutor::highestGraphId() const {
  for (std::int32_t id = kLastGraphId; id >= kFirstGraphId; --id) {
    if (layers_.getLayer(id)) return id;
  }
  return -1;
}

bool GraphCmdExecutor::ownsEffector() const { return area_.effector()->target() == &area_; }

void GraphCmdExecutor::beginTransition(std::int32_t type) {
  ImageEffector& e = *area_.effector();
  // Ending the running transition releases the area and shows its children again, so the capture
  // below starts from the finished state.
  if (ownsEffector() && e.runState() != ImageEffector::kIdle) e.finish();
  // If the area still holds the effector here, a change has been prepared earlier. Its before
  // picture is kept, so all changes since then are shown by one transition.
  if (type == 0 || ownsEffector()) return;
  if (!e.attach(&area_)) return;
  e.capture(ImageEffector::kBefore);
  e.copyFromToWork();
  e.begin();
}

void GraphCmdExecutor::startTransition(std::int32_t type, std::int32_t timeMs, bool noWait, std::int32_t mask,
                                       std::int32_t vague) {
  ImageEffector& e = *area_.effector();
  // A negative type leaves the frozen picture in place and ends the command. The same exit serves
  // when the effector is held by another target or was not attached for type 0.
  if (type < 0 || !ownsEffector()) {
    endBlockingCommand();
    return;
  }
  // Without an animation the area must still be released, since a prepared change would otherwise
  // go on showing the frozen picture over the new layers.
  if ((execSpeed_.isOn() && skippable) || !effectsEnabled || type == 0 || timeMs <= 0) {
    area_.endEffect();
    endBlockingCommand();
    return;
  }
  e.capture(ImageEffector::kAfter);
  // The rule must be set before start, which draws the first step immediately. A mask that cannot
  // be loaded leaves the transition without a rule picture.
  if (mask != -1 && resources_) {
    if (const SecImagePtr rule = loadImageResource(mask, *resources_)) e.setRuleImage(rule, vague);
  }
  e.start(type, timeMs);
  // start can finish at once, for example with a type of zero steps, and the area then no longer
  // holds the effector. The check keeps the command from waiting for a callback that would not
  // come.
  if (!noWait && ownsEffector() && e.runState() != ImageEffector::kIdle) {
    waiting_ = true;
    e.setOnFinished([this] { onTransitionFinished(); });
    return;
  }
  endBlockingCommand();
}

void GraphCmdExecutor::onTransitionFinished() {
  // A callback that arrives when no command waits is ignored, so endBlockingCommand is not called
  // for a command that has already ended.
  if (!waiting_) return;
  waiting_ = false;
  endBlockingCommand();
}

// An image option wins over a colour. With neither, or with an id outside 0 to 99, nothing is
// created and the caller's transition still runs.
void GraphCmdExecutor::createGraphLayer(std::int32_t id, const Options& o) {
  if (!isGraphId(id)) return;
  if (o.has(attr::kImage)) {
    createImageLayer(layers_, id, kGraphAreaId, o.attributes());
    return;
  }
  if (!o.colour) return;
  auto layer = std::make_shared<ColorLayer>();
  LayerAttributeSet set = o.attributes();
  set.fillCommonDefaults(-static_cast<double>(id));
  applyLayerAttributes(layer.get(), set);
  const std::uint32_t c = static_cast<std::uint32_t>(*o.colour);
  // The colour layer takes the size the area has now. The colour is split as 0xRRGGBB: 0xFF8040
  // gives 255, 128 and 64.
  layer->setValue(attr::kWidth, area_.getRect().width);
  layer->setValue(attr::kHeight, area_.getRect().height);
  layer->setValue(attr::kRed, (c >> 16) & 0xFF);
  layer->setValue(attr::kGreen, (c >> 8) & 0xFF);
  layer->setValue(attr::kBlue, c & 0xFF);
  layer->applyValues();
  // The id is vacated before the new layer is added, and the layer gets its parent only if adding
  // succeeded.
  layers_.eraseNonSystemLayer(id);
  if (layers_.addLayer(id, layer)) layers_.attachToLayer(layer.get(), kGraphAreaId);
}

// Only image and colour layers are changed; an id that is empty or holds another kind is left
// alone. A colour of -1 keeps the present one, and a colour given for an image layer is ignored.
void GraphCmdExecutor::modifyGraphLayer(std::int32_t id, const Options& o) {
  const std::shared_ptr<ManagedLayer> layer = layers_.getLayer(id);
  vell::animation::AnimationTargetElement* target = layer ? layer->getAnimationTarget() : nullptr;
  if (!target) return;
  const bool colourLayer = std::dynamic_pointer_cast<ColorLayer>(layer) != nullptr;
  if (!colourLayer && !std::dynamic_pointer_cast<ImageLayer>(layer)) return;
  applyLayerAttributes(layer.get(), o.attributes());
  if (o.colour && *o.colour != -1 && colourLayer) {
    const std::uint32_t c = static_cast<std::uint32_t>(*o.colour);
    target->setValue(attr::kRed, (c >> 16) & 0xFF);
    target->setValue(attr::kGreen, (c >> 8) & 0xFF);
    target->setValue(attr::kBlue, c & 0xFF);
  }
  target->applyValues();
}

// Compares the given options with the layer's current values. A missing layer or one of another
// kind counts as different, so modifyImage still runs its transition then.
bool GraphCmdExecutor::differs(std::int32_t id, const Options& o) const {
  const std::shared_ptr<ManagedLayer> layer = layers_.getLayer(id);
  vell::animation::AnimationTargetElement* target = layer ? layer->getAnimationTarget() : nullptr;
  if (!target) return true;
  const bool colourLayer = std::dynamic_pointer_cast<ColorLayer>(layer) != nullptr;
  if (!colourLayer && !std::dynamic_pointer_cast<ImageLayer>(layer)) return true;
  for (int i = 0; i < GraphArea::kValueCount; ++i) {
    if (o.has(i) && target->getValue(i) != *o.values[static_cast<std::size_t>(i)]) return true;
  }
  if (o.colour && colourLayer) {
    const std::uint32_t c = static_cast<std::uint32_t>(*o.colour);
    const std::pair<int, std::uint32_t> channels[] = {
        {attr::kRed, (c >> 16) & 0xFF}, {attr::kGreen, (c >> 8) & 0xFF}, {attr::kBlue, c & 0xFF}};
    for (const auto& [index, byte] : channels) {
      const LayerAttributeInfo* info = layer->getAttributeInfo(index);
      // The script gives bytes while getValue answers in the attribute's scaled unit, so the byte
      // is divided first: with a scale of 255, 255 is compared as 1. A missing or zero scale
      // counts as 1.
      const double scale = info && info->scale ? info->scale : 1;
      if (static_cast<double>(byte) / scale != target->getValue(index)) return true;
    }
  }
  return false;
}

// ---- the commands

void GraphCmdExecutor::resetArea() {
  std::int32_t x = -1, y = -1, w = -1, h = -1;
  std::optional<std::int32_t> newSpeed;
  readOptions(*reader_, {{0, x}, {1, y}, {2, w}, {3, h}, {4, newSpeed}});
  if (newSpeed) speed = *newSpeed;
  layers_.deleteLayers(kFirstGraphId, kLastGraphId);
  // The rectangle is taken as a whole: one missing or negative part leaves the area where it is,
  // though its layers are already deleted.
  if (x >= 0 && y >= 0 && w >= 0 && h >= 0) area_.setPositionAndSize(x, y, w, h);
  endBlockingCommand();
}

void GraphCmdExecutor::showBackground() {
  Options o;
  o.read(*reader_, false);
  beginTransition(o.type);
  layers_.deleteLayers(kFirstGraphId, kLastGraphId);
  createGraphLayer(o.id.value_or(0), o);
  startTransition(o.type, convertTime(o.time), o.noWait, -1, 0);
}

void GraphCmdExecutor::clearAll() {
  std::int32_t n = 0, time = 100;
  bool noWait = false;
  readOptions(*reader_, {{0, n}, {1, time}, {2, noWait}});
  // The 100 range holds the types that take the old picture away: 4 becomes 104. A negative number
  // stays as it is and only prepares the change.
  const std::int32_t type = n < 0 ? n : 100 + n;
  beginTransition(type);
  layers_.deleteLayers(kFirstGraphId, kLastGraphId);
  startTransition(type, convertTime(time), noWait, -1, 0);
}

void GraphCmdExecutor::showImage() {
  Options o;
  o.read(*reader_, false);
  beginTransition(o.type);
  // Without an id the picture goes above the highest used one: with layers 0 and 4 it gets 5. If
  // 99 is taken the result is 100, which createGraphLayer rejects.
  createGraphLayer(o.id.value_or(highestGraphId() + 1), o);
  startTransition(o.type, convertTime(o.time), o.noWait, -1, 0);
}

void GraphCmdExecutor::removeImage() {
  std::int32_t type = 0, id = -1, time = 100;
  bool noWait = false;
  readOptions(*reader_, {{0, type}, {1, id}, {2, time}, {3, noWait}});
  beginTransition(type);
  // A negative id means the topmost graph layer. With none present the target is -1 and nothing is
  // erased.
  const std::int32_t target = id >= 0 ? id : highestGraphId();
  if (isGraphId(target)) layers_.eraseNonSystemLayer(target);
  startTransition(type, convertTime(time), noWait, -1, 0);
}

void GraphCmdExecutor::modifyImage() {
  Options o;
  o.read(*reader_, true);
  // An unchanged layer would animate to an identical picture, so the command ends at once. A
  // prepared change still has to be shown, and the always option forces the transition.
  const bool prepared = ownsEffector() && area_.effector()->runState() == ImageEffector::kIdle;
  if (!o.always && !prepared && !(o.id && differs(*o.id, o))) {
    endBlockingCommand();
    return;
  }
  beginTransition(o.type);
  if (o.id) modifyGraphLayer(*o.id, o);
  startTransition(o.type, convertTime(o.time), o.noWait, -1, 0);
}

void GraphCmdExecutor::transition() {
  std::int32_t type = 0, mask = -1, vague = 0;
  bool noWait = false;
  // The default and tag 1 are scaled by speed and rate, while tag 5 gives plain milliseconds. Both
  // write the same variable, so the one read last counts.
  std::int32_t time = convertTime(100);
  const auto units = [&](CodeReader& r) { time = convertTime(r.readInt()); };
  const auto ms = [&](CodeReader& r) { time = r.readInt(); };
  readOptions(*reader_, {{0, type}, {1, units}, {2, mask}, {3, vague}, {4, noWait}, {5, ms}});
  // A mask without a type selects the rule transition; with type 0 startTransition would drop the
  // effect.
  if (type == 0 && mask != -1) type = 300;
  beginTransition(type);
  startTransition(type, time, noWait, mask, vague);
}

void GraphCmdExecutor::waitTransition() {
  bool finishNow = false;
  readOptions(*reader_, {{0, finishNow}});
  ImageEffector& e = *area_.effector();
  if (ownsEffector() && e.runState() != ImageEffector::kIdle) {
    if (!finishNow) {
      // The transition may have been started with noWait by an earlier command; this one now waits
      // for it and is ended by the callback.
      waiting_ = true;
      e.setOnFinished([this] { onTransitionFinished(); });
      return;
    }
    e.finish();
  }
  endBlockingCommand();
}

void GraphCmdExecutor::specialTransition() {
  std::int32_t n = 0, time = 100;
  bool noWait = false;
  readOptions(*reader_, {{0, n}, {1, time}, {2, noWait}});
  // The special effects start at 200, so 3 becomes 203; a negative number again only prepares.
  const std::int32_t type = n < 0 ? n : 200 + n;
  beginTransition(type);
  startTransition(type, convertTime(time), noWait, -1, 0);
}

// ---- protocol of a running command

void GraphCmdExecutor::pause() {
  if (ownsEffector()) area_.effector()->pause();
}

void GraphCmdExecutor::resume() {
  if (ownsEffector()) area_.effector()->resume();
}

// Finishing runs the callback, which ends a waiting command.
void GraphCmdExecutor::skipFeed() {
  if (ownsEffector()) area_.effector()->finish();
}

// A command can be saved only while it waits for a transition. Nothing is written, as there is no
// progress to restore.
void GraphCmdExecutor::writeState(vell::io::OutputStream&) {
  if (!waiting_) throw vell::io::IOException();
}

// The transition is not continued after loading: the command is attached to its reader and decoder
// and then ended, so the script goes on behind it.
void GraphCmdExecutor::readState(vell::io::InputStream&, std::int32_t, CodeReader& reader, Decoder& decoder, bool) {
  waiting_ = false;
  attach(reader, decoder);
  endBlockingCommand();
}

// Only the speed belongs to the saved context; the effect settings keep their values.
bool GraphCmdExecutor::clear() {
  speed = 100;
  return true;
}

void GraphCmdExecutor::write(vell::io::OutputStream& out) { vell::io::writeInt32(out, speed); }

bool GraphCmdExecutor::read(vell::io::InputStream& in) {
  speed = vell::io::readInt32(in);
  return true;
}

}  // namespace kiv
