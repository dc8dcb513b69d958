#include "engine/events/resource_commands.h"

#include <vector>

#include "engine/events/exec_speed.h"
#include "engine/events/resource_read_check_list.h"
#include "engine/script/code_reader.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/variable_manager.h"

namespace kiv {

namespace {
constexpr std::uint8_t kEnd = CodeReader::kEndOfOptions;
}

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

void ResourceCmdExecutor::cmdCountSeen() {
  CodeReader& r = *reader_;
  tolvex::VariableRef var;
  std::int32_t seen = 0;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag == 0) {
      var = r.readVariableRef();
    } else if (tag >= 1 && tag <= 3) {
      if (marks_.isRead(r.readInt())) ++seen;
    } else {
      r.evalVoid();
    }
  }
  setVariableInt(var, seen);
}

void ResourceCmdExecutor::cmdBranchSeen() {
  CodeReader& r = *reader_;
  bool hasA = false, hasB = false, badAddress = false, allSeen = true;
  std::uint32_t a = 0, b = 0;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    switch (tag) {
      case 0:
        hasA = true;
        badAddress |= !r.readCodeAddressChecked(a);
        break;
      case 1:
        hasB = true;
        badAddress |= !r.readCodeAddressChecked(b);
        break;
      case 2:
      case 3:
      case 4:
        allSeen &= marks_.isRead(r.readInt());
        break;
      default:
        r.evalVoid();
    }
  }
  if (badAddress) {
    failCommand();
    return;
  }
  if (allSeen) {
    if (hasA) r.setPosition(a);
  } else if (hasB) {
    r.setPosition(b);
  }
}

void ResourceCmdExecutor::cmdMarkSeen() {
  CodeReader& r = *reader_;
  std::vector<std::int32_t> indexes;
  bool all = false;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag <= 2) {
      indexes.push_back(r.readInt());
    } else if (tag == 3) {
      all = r.readBool();
    } else {
      r.evalVoid();
    }
  }
  for (std::int32_t i : indexes) marks_.markRead(i);
  if (all) marks_.markAllRead();
}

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
  CodeReader& r = *reader_;
  bool has = false, value = false;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag == 0) {
      has = true;
      value = r.readBool();
    } else {
      r.evalVoid();
    }
  }
  if (has) speed_.setEnabled(value);
}

void ExecSpeedCmdExecutor::cmdSetCheckPoint() {
  CodeReader& r = *reader_;
  std::int32_t id = -1;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag == 0) {
      id = r.readInt();
    } else {
      r.evalVoid();
    }
  }
  if (id != -1) speed_.setCheckPoint(static_cast<std::uint32_t>(id));
}

void ExecSpeedCmdExecutor::cmdQueryOn() {
  CodeReader& r = *reader_;
  tolvex::VariableRef var;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag == 0) {
      var = r.readVariableRef();
    } else {
      r.evalVoid();
    }
  }
  setVariableBool(var, speed_.isOn());
}

void ExecSpeedCmdExecutor::cmdQueryRead() {
  CodeReader& r = *reader_;
  tolvex::VariableRef var;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag == 0) {
      var = r.readVariableRef();
    } else {
      r.evalVoid();
    }
  }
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
