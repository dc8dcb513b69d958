/*
 * Lets a layer control one sound of the audio manager through layer attributes. setValue only
 * parks a value in pending_; applyValues later passes the parked values on to the sound and
 * empties the set. The layer itself keeps just the sound id and the play count, while volume, pan
 * and pitch live in the manager and are fetched by that id. Creating, modifying and loading a
 * layer all go through applyValues.
 */
#include "engine/media/audio_layer.h"

#include <optional>

#include "engine/layers/layer_manager.h"
#include "engine/media/audio_manager.h"
#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "framework/io/stream.h"

namespace kiv {
namespace {

// Looked up by index minus attr::kAudioId, so the rows must stay in the order of the attribute
// indexes.
constexpr LayerAttributeInfo kAudioAttributes[] = {
    {"AUDIO_ID", 1, 0, 1}, {"PLAY_COUNT", 1, 0, 1}, {"VOLUME", 0, 0, 1}, {"PAN", 0, 0, 1}, {"PITCH", 0, 0, 1},
};

constexpr std::uint8_t kFirstAttributeTag = 16;
constexpr std::uint8_t kLastAttributeTag = kFirstAttributeTag + attr::kBasicCount - 1;  // 44

}  // namespace

const LayerAttributeInfo* AudioLayer::getAttributeInfo(int index) {
  if (index >= attr::kAudioId && index <= attr::kPitch) return &kAudioAttributes[index - attr::kAudioId];
  return getCommonAttributeInfo(index);
}

double AudioLayer::getValue(std::int32_t index) {
  if (index < 0 || index >= attr::kBasicCount) return 0;
  // A parked value wins, so a reader sees what was last set even before it is applied.
  if (pending_.has(index)) return pending_.get(index);
  switch (index) {
    case attr::kAudioId:
      return audioId_;
    case attr::kPlayCount:
      return playCount_;
    case attr::kVolume:
      return manager_ ? manager_->getVolume(audioId_) : 0;
    case attr::kPan:
      return manager_ ? manager_->getPan(audioId_) : 0;
    case attr::kPitch:
      return manager_ ? manager_->getPitch(audioId_) : 0;
    default:
      return 0;
  }
}

void AudioLayer::setValue(std::int32_t index, double value) { pending_.set(index, value); }

void AudioLayer::applyValues() {
  const BasicLayerAttributeSet& p = pending_;
  // The id comes first, so the other values of the same batch reach the newly chosen sound and not
  // the previous one.
  if (p.has(attr::kAudioId)) audioId_ = floorToInt32(p.get(attr::kAudioId));
  if (manager_) {
    // If no such sound exists, volume, pan and pitch of this batch are lost: the set is cleared
    // below either way.
    if (Sound* sound = manager_->findSound(audioId_)) {
      if (p.has(attr::kVolume)) {
        const std::int32_t v = floorToInt32(p.get(attr::kVolume));
        // An unchanged value is not sent again; a changed one takes effect without a fade.
        if (v != sound->volume()) sound->setVolume(v, 0);
      }
      if (p.has(attr::kPan)) {
        const std::int32_t v = floorToInt32(p.get(attr::kPan));
        if (v != sound->pan()) sound->setPan(v);
      }
      if (p.has(attr::kPitch)) {
        const std::int32_t v = floorToInt32(p.get(attr::kPitch));
        if (v != sound->pitch()) sound->setPitch(v);
      }
    }
  }
  if (p.has(attr::kPlayCount)) {
    const std::int32_t n = floorToInt32(p.get(attr::kPlayCount));
    // Only a change of the count acts. Going from 0 to 1 or from 1 to 2 plays the sound from its
    // start, setting 1 again does nothing, and any change to a value below 1 stops it. A value of
    // 0.5 is floored to 0 first.
    if (manager_ && n != playCount_) {
      if (n < 1)
        manager_->stopSound(audioId_, 0);
      else
        manager_->playSound(audioId_, true, false);
    }
    playCount_ = n;
  }
  pending_.clear();
}

void AudioLayer::save(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeUInt32(out, 0);
  // Written through getValue, so values set but not yet applied are saved too. The loader reads
  // the same indexes in the same order.
  for (int i = 0; i < attr::kAudioLayerSaved; ++i) vell::io::writeFloat64(out, getValue(i));
}

std::shared_ptr<ManagedLayer> AudioLayerType::create() { return std::make_shared<AudioLayer>(manager_); }

std::shared_ptr<ManagedLayer> AudioLayerType::load(vell::io::InputStream& in) {
  const std::uint32_t tag = vell::io::readUInt32(in);
  const std::uint32_t version = vell::io::readUInt32(in);
  // Another tag or version gives null before any layer is made.
  if (tag != AudioLayer::kTag || version != 0) return nullptr;
  auto layer = std::make_shared<AudioLayer>(manager_);
  for (int i = 0; i < attr::kAudioLayerSaved; ++i) {
    const double v = vell::io::readFloat64(in);
    layer->setValue(i, v);
    // Already standing at the saved count as applying reads it (floored: a truncated count below
    // zero would differ from it and stop the sound), so applying neither plays nor stops it.
    if (i == attr::kPlayCount) layer->playCount_ = floorToInt32(v);
  }
  // Saved sound settings take effect only if the manager already holds the sound at this point.
  layer->applyValues();
  return layer;
}

std::shared_ptr<AudioLayer> createAudioLayer(LayerManager& layers, std::int32_t id,
                                             const BasicLayerAttributeSet& attributes) {
  auto layer = std::dynamic_pointer_cast<AudioLayer>(layers.createLayer(AudioLayer::kTypeName));
  // A null or foreign layer type returns before the erase below, so the layer standing under the
  // id survives.
  if (!layer) return nullptr;
  applyBasicLayerAttributes(layer.get(), attributes);
  // The values are applied before the old layer is replaced, so a play count of 1 or more starts
  // the sound at this point.
  layer->applyValues();
  layers.eraseNonSystemLayer(id);
  if (!layers.addLayer(id, layer)) return nullptr;
  return layer;
}

const AudioLayerCmdExecutor::CommandRow* AudioLayerCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x100, false, &AudioLayerCmdExecutor::cmdCreate},
      {0x101, false, &AudioLayerCmdExecutor::cmdModify},
      {0, false, nullptr},
  };
  return rows;
}

namespace {

// Tag 0 the layer id, tags 16-44 the attributes 0-28; other tags are evaluated and dropped.
std::optional<std::int32_t> readLayerOptions(CodeReader& reader, BasicLayerAttributeSet& attributes) {
  std::optional<std::int32_t> id;
  const auto attribute = [&attributes](CodeReader& r, std::uint8_t tag) {
    // Tag 20, for example, sets attribute 4. Evaluating the other tags keeps the reader in step
    // with the script.
    if (tag >= kFirstAttributeTag && tag <= kLastAttributeTag)
      attributes.set(tag - kFirstAttributeTag, r.readDouble());
    else
      r.evalVoid();
  };
  readOptions(reader, {{0, id}, CommandOption::otherTags(attribute)});
  return id;
}

}  // namespace

void AudioLayerCmdExecutor::cmdCreate() {
  BasicLayerAttributeSet attributes;
  // Without a layer id the options are still read in full, but no layer is made.
  if (const auto id = readLayerOptions(*reader_, attributes)) createAudioLayer(layers_, *id, attributes);
}

void AudioLayerCmdExecutor::cmdModify() {
  BasicLayerAttributeSet attributes;
  const auto id = readLayerOptions(*reader_, attributes);
  if (!id) return;
  // A missing layer, or one of another type under this id, is left alone. On a match, attributes
  // the command does not name keep their values.
  const auto layer = std::dynamic_pointer_cast<AudioLayer>(layers_.getLayer(*id));
  if (!layer) return;
  applyBasicLayerAttributes(layer.get(), attributes);
  layer->applyValues();
}

}  // namespace kiv
