#pragma once
// A layer that draws nothing and stands for one sound of the audio manager, so that the layer
// machinery (attribute commands, animations, the saved layer tree) can drive a sound. It
// controls an existing sound by id; the sound commands create the sound.
//
// Attributes beside the common 0-17 (which have no effect here): 24 AUDIO_ID (integer), 25
// PLAY_COUNT (integer: a change to 1 or more plays the sound from its start, a change to 0 or
// less stops it at once), 26 VOLUME, 27 PAN, 28 PITCH (real; floored). Values are committed by
// applyValues in the order id, volume, pan, pitch, play count; a volume, pan or pitch for a
// sound that does not exist is dropped.
//
// State block "AuLy": tag, u32 version 0, then 26 doubles (getValue 0 to 25). Volume, pan and
// pitch stay with the sound, which the audio manager saves. A foreign tag or version loads no
// layer; short data raises IOFormatException. Loading never starts or stops the sound.
//
// Commands 0x100 (create, replacing a non-system layer of the id) and 0x101 (change an audio
// layer), both with tag 0 the layer id and tags 16-44 attributes 0-28; without an id nothing
// happens.
#include <cstdint>
#include <memory>

#include "engine/layers/layer_attributes.h"
#include "engine/layers/managed_layer.h"
#include "engine/script/code_cmd_executor.h"
#include "framework/screen/animation.h"

namespace kiv {

class AudioManager;
class LayerManager;

namespace attr {
inline constexpr int kAudioId = 24, kPlayCount = 25, kVolume = 26, kPan = 27, kPitch = 28;
inline constexpr int kAudioLayerSaved = 26;  // 0-25
}  // namespace attr

class AudioLayer final : public vell::animation::AnimationTargetElement, public ManagedLayer {
 public:
  static constexpr const char* kTypeName = "AudioLayer";
  static constexpr std::uint32_t kTag = 0x794C7541;  // "AuLy"

  // The manager may be null: the layer then keeps its id and play count only.
  explicit AudioLayer(AudioManager* manager) : manager_(manager) {}

  // ---- AnimationTargetElement
  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  void applyValues() override;

  // ---- ManagedLayer
  const char* getTypeName() const override { return kTypeName; }
  vell::imagecompo::Component* getComponent() override { return nullptr; }
  vell::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
  void save(vell::io::OutputStream& out) override;
  const LayerAttributeInfo* getAttributeInfo(int index) override;

  std::int32_t audioId() const { return audioId_; }
  std::int32_t playCount() const { return playCount_; }

 private:
  friend class AudioLayerType;

  BasicLayerAttributeSet pending_;
  AudioManager* manager_;
  std::int32_t audioId_ = 0;
  std::int32_t playCount_ = 0;
};

class AudioLayerType final : public ManagedLayerType {
 public:
  explicit AudioLayerType(AudioManager* manager) : manager_(manager) {}
  std::shared_ptr<ManagedLayer> create() override;
  std::shared_ptr<ManagedLayer> load(vell::io::InputStream& in) override;
  const char* getTypeName() const override { return AudioLayer::kTypeName; }

 private:
  AudioManager* manager_;
};

// A new "AudioLayer" with the attributes applied, put under the id in place of a non-system layer
// there; null when the type is not registered or the id is taken by a system layer.
std::shared_ptr<AudioLayer> createAudioLayer(LayerManager& layers, std::int32_t id,
                                             const BasicLayerAttributeSet& attributes);

class AudioLayerCmdExecutor final : public NoBlockCodeCmdExecutorImpl<AudioLayerCmdExecutor> {
 public:
  explicit AudioLayerCmdExecutor(LayerManager& layers) : layers_(layers) {}
  static const CommandRow* commandTable();

  void cmdCreate();  // 0x100
  void cmdModify();  // 0x101

 private:
  LayerManager& layers_;
};

}  // namespace kiv
