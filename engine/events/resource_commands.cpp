/*
 * Answers script questions about which resources have been seen and whether fast-forward is on,
 * and lets scripts change both. Each executor maps command codes to methods through a table closed
 * by a row with a null method. A method first reads its options from the reader, then acts on the
 * marks or speed object that the executor holds by reference. The native functions give the same
 * kind of answer as an integer, 0 or 1.
 */
#include "engine/events/resource_commands.h"

#include <optional>
#include <vector>

#include "engine/events/exec_speed.h"
#include "engine/events/resource_read_check_list.h"
#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/variable_manager.h"

namespace kiv {

// ---- ResourceCmdExecutor

const ResourceCmdExecutor::CommandRow* ResourceCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x30, false, &ResourceCmdExecutor::cmdCountSeen},
      {0x31, false, &ResourceCmdExecutor::cmdBranchSeen},
      {0x32, false, &ResourceCmdExecutor::cmdMarkSeen},
      {0, false, nullptr},
  };
  return rows;
}

// Each index option adds one when its resource is marked, so a repeated index counts twice: with
// only 4 marked, indexes 4, 9 and 4 give 2. An index outside the table counts as unseen.
void ResourceCmdExecutor::cmdCountSeen() {
  tolvex::VariableRef var;
  std::int32_t seen = 0;
  const auto count = [&](CodeReader& r) {
    if (marks_.isRead(r.readInt())) ++seen;
  };
  readOptions(*reader_, {{0, var}, {1, count}, {2, count}, {3, count}});
  setVariableInt(var, seen);
}

// With no index given, allSeen stays true and a is taken. When the address for the outcome is
// absent, the position stays where the options ended.
void ResourceCmdExecutor::cmdBranchSeen() {
  std::optional<CodeAddress> a, b;
  bool allSeen = true;
  // The &= evaluates its right side even after an unseen index, so the operand is still consumed
  // from the code; a short-circuiting && would leave it unread.
  const auto check = [&](CodeReader& r) { allSeen &= marks_.isRead(r.readInt()); };
  readOptions(*reader_, {{0, a}, {1, b}, {2, check}, {3, check}, {4, check}});
  // Both addresses are checked before the outcome is looked at, so an invalid one fails the
  // command even on the branch not taken.
  if ((a && !a->valid) || (b && !b->valid)) {
    failCommand();
    return;
  }
  if (allSeen) {
    if (a) reader_->setPosition(a->offset);
  } else if (b) {
    reader_->setPosition(b->offset);
  }
}

void ResourceCmdExecutor::cmdMarkSeen() {
  std::vector<std::int32_t> indexes;
  bool all = false;
  readOptions(*reader_, {{0, indexes}, {1, indexes}, {2, indexes}, {3, all}});
  for (std::int32_t i : indexes) marks_.markRead(i);
  if (all) marks_.markAllRead();
}

// The lambda keeps a reference to marks, so the list must outlive the registered functions.
void initResourceFunctions(NativeFunctionManager& natives, ResourceReadCheckList& marks) {
  auto isSeen = [&marks](tolvex::ExecutionContext& c) {
    tolvex::NativeCall call(c, 1);
    call.returnInt32(marks.isRead(call.int32Arg(0)) ? 1 : 0);
  };
  natives.addFunction(0xC6649D54, 0xA341, 0x459F, {0xBD, 0x5B, 0x9F, 0x78, 0x82, 0x5E, 0x33, 0x3A}, isSeen);
  natives.addFunction(0x8AC87D14, 0x5FC2, 0x4BB9, {0xB4, 0x02, 0x9F, 0xB6, 0x70, 0x84, 0xF9, 0x49}, isSeen);
  natives.addFunction(0xF481CDC6, 0xCB9D, 0x4B51, {0x89, 0xD7, 0x03, 0xF7, 0xF6, 0xB8, 0x44, 0xD7}, isSeen);
}

// ---- ExecSpeedCmdExecutor

const ExecSpeedCmdExecutor::CommandRow* ExecSpeedCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x38, false, &ExecSpeedCmdExecutor::cmdEnable},
      {0x39, false, &ExecSpeedCmdExecutor::cmdSetCheckPoint},
      {0x3A, false, &ExecSpeedCmdExecutor::cmdQueryOn},
      {0x3B, false, &ExecSpeedCmdExecutor::cmdQueryRead},
      {0, false, nullptr},
  };
  return rows;
}

void ExecSpeedCmdExecutor::cmdEnable() {
  // The optional tells an absent option, which changes nothing, from an explicit false.
  std::optional<bool> enable;
  readOptions(*reader_, {{0, enable}});
  if (enable) speed_.setEnabled(*enable);
}

void ExecSpeedCmdExecutor::cmdSetCheckPoint() {
  // -1 doubles as "not given", so passing -1 explicitly sets no check point either.
  std::int32_t id = -1;
  readOptions(*reader_, {{0, id}});
  if (id != -1) speed_.setCheckPoint(static_cast<std::uint32_t>(id));
}

void ExecSpeedCmdExecutor::cmdQueryOn() {
  tolvex::VariableRef var;
  readOptions(*reader_, {{0, var}});
  setVariableBool(var, speed_.isOn());
}

void ExecSpeedCmdExecutor::cmdQueryRead() {
  tolvex::VariableRef var;
  readOptions(*reader_, {{0, var}});
  setVariableBool(var, speed_.isCheckPointRead());
}

void initExecSpeedFunctions(NativeFunctionManager& natives, ExecSpeed& speed) {
  natives.addFunction(0xB25A1C84, 0x8602, 0x4244, {0xB8, 0x84, 0x79, 0x61, 0x12, 0x6A, 0x32, 0xA5},
                      [&speed](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 0);
                        call.returnInt32(speed.isOn() ? 1 : 0);
                      });
}

}  // namespace kiv
