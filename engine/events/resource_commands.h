#pragma once
// Scenario commands and natives over the marks of seen resources (0x30-0x32) and over the
// fast-forward state (0x38-0x3B). Each command completes at once.
#include <cstdint>

#include "engine/script/code_cmd_executor.h"

namespace kiv {

class ExecSpeed;
class NativeFunctionManager;
class ResourceReadCheckList;

class ResourceCmdExecutor final : public NoBlockCodeCmdExecutorImpl<ResourceCmdExecutor> {
 public:
  explicit ResourceCmdExecutor(ResourceReadCheckList& marks) : marks_(marks) {}
  static const CommandRow* commandTable();

  void cmdCountSeen();  // 0x30
  void cmdBranchSeen(); // 0x31
  void cmdMarkSeen();   // 0x32

 private:
  ResourceReadCheckList& marks_;
};

class ExecSpeedCmdExecutor final : public NoBlockCodeCmdExecutorImpl<ExecSpeedCmdExecutor> {
 public:
  explicit ExecSpeedCmdExecutor(ExecSpeed& speed) : speed_(speed) {}
  static const CommandRow* commandTable();

  void cmdEnable();          // 0x38
  void cmdSetCheckPoint();   // 0x39
  void cmdQueryOn();         // 0x3A
  void cmdQueryRead();       // 0x3B

 private:
  ExecSpeed& speed_;
};

// Three identifiers of one native: whether the resource of an index was seen.
void initResourceFunctions(NativeFunctionManager& natives, ResourceReadCheckList& marks);
// {B25A1C84-8602-4244-B884-7961126A32A5}: whether fast-forward is on.
void initExecSpeedFunctions(NativeFunctionManager& natives, ExecSpeed& speed);

}  // namespace kiv
