#include "engine/script/decoder_commands.h"

#include "engine/script/code_reader.h"
#include "engine/script/decoder.h"

namespace kiv {

namespace {
constexpr std::uint8_t kEnd = CodeReader::kEndOfOptions;
}

// ---- DecoderCmdExecutor

const DecoderCmdExecutor::CommandRow* DecoderCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x01, true, &DecoderCmdExecutor::cmdEnd},        {0x02, false, &DecoderCmdExecutor::cmdJump},
      {0x03, false, &DecoderCmdExecutor::cmdCall},      {0x04, false, &DecoderCmdExecutor::cmdReturn},
      {0x05, false, &DecoderCmdExecutor::cmdPushReturn}, {0x06, true, &DecoderCmdExecutor::cmdDropReturn},
      {0x07, false, &DecoderCmdExecutor::cmdPace},      {0, false, nullptr},
  };
  return rows;
}

void DecoderCmdExecutor::cmdEnd() { stopScenario(1); }

bool DecoderCmdExecutor::readBranch(bool& condition, bool& hasTarget, std::uint32_t& target) {
  CodeReader& r = *reader_;
  condition = true;
  hasTarget = false;
  bool addressFailed = false;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    switch (tag) {
      case 0:
        condition = r.readBool();
        break;
      case 1:
        hasTarget = true;
        // A target that did not evaluate must not become address 0 (the scenario's start).
        addressFailed = !r.readCodeAddressChecked(target);
        break;
      default:
        r.evalVoid();
    }
  }
  if (hasTarget && addressFailed) {
    failCommand();
    return false;
  }
  return true;
}

void DecoderCmdExecutor::cmdJump() {
  bool condition, hasTarget;
  std::uint32_t target = 0;
  if (!readBranch(condition, hasTarget, target)) return;
  if (hasTarget && condition) reader_->setPosition(target);
}

void DecoderCmdExecutor::cmdCall() {
  bool condition, hasTarget;
  std::uint32_t target = 0;
  if (!readBranch(condition, hasTarget, target)) return;
  if (hasTarget && condition) reader_->call(target);
}

void DecoderCmdExecutor::cmdReturn() {
  CodeReader& r = *reader_;
  bool condition = true;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag == 0) {
      condition = r.readBool();
    } else {
      r.evalVoid();
    }
  }
  if (!condition) return;
  std::uint32_t back = 0;
  if (r.popReturn(back)) {
    r.setPosition(back);
  } else {
    failCommand();
  }
}

void DecoderCmdExecutor::cmdPushReturn() {
  CodeReader& r = *reader_;
  bool failed = false;
  std::vector<std::uint32_t> addresses;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag == 0) {
      std::uint32_t a = 0;
      if (r.readCodeAddressChecked(a)) {
        addresses.push_back(a);
      } else {
        failed = true;
      }
    } else {
      r.evalVoid();
    }
  }
  if (failed) {
    failCommand();
    return;
  }
  for (std::uint32_t a : addresses) r.pushReturn(a);
}

void DecoderCmdExecutor::cmdDropReturn() { reader_->dropReturn(); }

void DecoderCmdExecutor::cmdPace() {
  CodeReader& r = *reader_;
  bool hasFlag = false, flag = false, hasSlice = false;
  std::int32_t slice = 0;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    switch (tag) {
      case 0:
        hasFlag = true;
        flag = r.readBool();
        break;
      case 1:
        hasSlice = true;
        slice = r.readInt();
        break;
      default:
        r.evalVoid();
    }
  }
  if (hasFlag) decoder_->setContinuous(flag);
  if (hasSlice) decoder_->setTimeSlice(static_cast<std::uint32_t>(slice));
}

}  // namespace kiv
