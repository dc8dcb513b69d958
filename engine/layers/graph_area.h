#pragma once
// The graph area: the part of the scene that shows the scenario's pictures (system layer -3,
// child of the screen area at Z 1000, the default parent of script layers), and the graph
// commands 0xA0-0xA8 that manage its layers 0 to 99 and show every change through a transition
// of the shared effector with the area as target: the picture before the change is frozen, the
// change is made, and the effector animates to the picture after it while the command holds the
// Decoder. A negative transition type only freezes the picture, so that later layer commands are
// shown together by the next graph command's transition.
//
// Times are given in 10 ms units: ms = ((speed x t x 10) / 100 x effectRate) / 100, computed in
// 64 bits and saturated.
//
// Saved block of the area (game context): tag "Grph" (u32 0x68707247), i32 x, y, width, height,
// u8 1 when a change is prepared (the area holds the effector with its before picture and no
// transition runs), else 0. A foreign tag answers false; short data raises IOFormatException. A
// prepared change loads as a black before picture, shown until the next transition.
// Saved block of the executor (game context, no tag): i32 speed.
#include <array>
#include <cstdint>
#include <optional>

#include "engine/layers/layer_attributes.h"
#include "engine/layers/managed_layer.h"
#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"
#include "framework/screen/animation.h"
#include "framework/screen/input_component.h"

namespace kiv {

class ExecSpeed;
class ImageEffector;
class LayerManager;
class SecReader;

class GraphArea final : public vell::imagecompo::InputableComponent,
                        public ContextHolder,
                        public vell::animation::AnimationTargetElement,
                        public ManagedLayer {
 public:
  static constexpr const char* kTypeName = "GraphArea";
  static constexpr std::uint32_t kTag = 0x68707247;  // "Grph"
  static constexpr std::int32_t kValueCount = 24;

  GraphArea(const SecReader* resources, ImageEffector* effector);

  // The area is given up by the effector without a transition.
  void endEffect();
  // The area holds the effector with its before picture and no transition runs.
  bool isChangePrepared() const;

  void paint(vell::imagecompo::Canvas& canvas) override;

  // ---- ManagedLayer
  const char* getTypeName() const override { return kTypeName; }
  vell::imagecompo::Component* getComponent() override { return this; }
  vell::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
  void save(vell::io::OutputStream&) override {}

  // ---- AnimationTargetElement: only X and Y move the area.
  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  void applyValues() override;

  // ---- ContextHolder
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

  ImageEffector* effector() const { return effector_; }
  const SecReader* resources() const { return resources_; }

 private:
  const SecReader* resources_;
  ImageEffector* effector_;
  std::array<std::optional<double>, kValueCount> pending_;
};

class GraphCmdExecutor final : public CodeCmdExecutorImpl<GraphCmdExecutor>, public ContextHolder {
 public:
  GraphCmdExecutor(GraphArea& area, ExecSpeed& speed, const SecReader* resources, LayerManager& layers);
  static const CommandRow* commandTable();

  void resetArea();          // 0xA0
  void showBackground();     // 0xA1
  void clearAll();           // 0xA2
  void showImage();          // 0xA3
  void removeImage();        // 0xA4
  void modifyImage();        // 0xA5
  void transition();         // 0xA6
  void waitTransition();     // 0xA7
  void specialTransition();  // 0xA8

  // A time in 10 ms units as milliseconds at the current speed.
  std::int32_t convertTime(std::int64_t units) const;
  // The largest id from 99 down to 0 that holds a layer, or -1.
  std::int32_t highestGraphId() const;

  void pause() override;
  void resume() override;
  void skipFeed() override;
  void abort() override { skipFeed(); }
  void writeState(vell::io::OutputStream& out) override;
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

  // The setting "VisualEffect" writes these.
  bool effectsEnabled = true;
  bool skippable = true;
  std::int32_t speed = 100;
  std::int32_t effectRate = 100;
  bool isWaiting() const { return waiting_; }

 private:
  struct Options;
  void beginTransition(std::int32_t type);
  void startTransition(std::int32_t type, std::int32_t timeMs, bool noWait, std::int32_t mask, std::int32_t vague);
  void onTransitionFinished();
  bool ownsEffector() const;
  void createGraphLayer(std::int32_t id, const Options& o);
  void modifyGraphLayer(std::int32_t id, const Options& o);
  bool differs(std::int32_t id, const Options& o) const;

  GraphArea& area_;
  ExecSpeed& execSpeed_;
  const SecReader* resources_;
  LayerManager& layers_;
  bool waiting_ = false;
};

}  // namespace kiv
