#pragma once
// The stage's scenario commands 0x280-0x28D: actors and their layers, name rules and image
// geometry, queries of points and rectangles, and the placement of message windows. Every
// command completes in its handler.
//
// A script error met while a command acts (reading actor names out of a variable that holds no
// array, an index beyond its end) and a pattern that does not compile are reported in the log
// and end that command only: nothing of it is applied and the scenario goes on.
#include <cstdint>
#include <memory>

#include "engine/script/code_cmd_executor.h"

namespace kiv {
class VariableManager;
}

namespace kiv5stage {

class Stage;

class StageCmdExecutor final : public kiv::NoBlockCodeCmdExecutorImpl<StageCmdExecutor> {
 public:
  StageCmdExecutor(std::shared_ptr<Stage> stage, kiv::VariableManager* variables)
      : stage_(std::move(stage)), variables_(variables) {}
  static const CommandRow* commandTable();

  void defineActorLayer();  // 0x280
  void createActor();       // 0x281
  void setActor();          // 0x282
  void bindActor();         // 0x283
  void removeActors();      // 0x284
  void queryActor();        // 0x285
  void addNameRule();       // 0x286
  void actorNameOfImage();  // 0x287
  void addImageInfo();      // 0x288
  void placeWindow();       // 0x289
  void setStageDefaults();  // 0x28A
  void getActorPoint();     // 0x28B
  void getActorRect();      // 0x28C
  void resetStageInfo();    // 0x28D

 private:
  std::shared_ptr<Stage> stage_;
  kiv::VariableManager* variables_;
};

}  // namespace kiv5stage
