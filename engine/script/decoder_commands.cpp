/*
 * Carries out the scenario's control flow: each handler reads all its options first and only then
 * changes the reader or the decoder. Jump and call share readBranch for their condition and
 * target. An address that did not evaluate, or a return with no address to go back to, fails the
 * command.
 */
#include "engine/script/decoder_commands.h"

#include <vector>

#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/decoder.h"

namespace kiv {

// ---- DecoderCmdExecutor

const DecoderCmdExecutor::CommandRow* DecoderCmdExecutor::commandTable() {
  // The flag is true in just the two rows whose handlers never call readOptions.
  static const CommandRow rows[] = {
      {0x01, true, &DecoderCmdExecutor::cmdEnd},        {0x02, false, &DecoderCmdExecutor::cmdJump},
      {0x03, false, &DecoderCmdExecutor::cmdCall},      {0x04, false, &DecoderCmdExecutor::cmdReturn},
      {0x05, false, &DecoderCmdExecutor::cmdPushReturn}, {0x06, true, &DecoderCmdExecutor::cmdDropReturn},
      {0x07, false, &DecoderCmdExecutor::cmdPace},      {0, false, nullptr},
  };
  return rows;
}

void DecoderCmdExecutor::cmdEnd() { stopScenario(1); }

std::optional<std::uint32_t> DecoderCmdExecutor::readBranch() {
  bool condition = true;
  std::optional<CodeAddress> target;
  readOptions(*reader_, {{0, condition}, {1, target}});
  // A target that did not evaluate must not become address 0 (the scenario's start).
  if (target && !target->valid) {
    // Tested before the condition, so a bad target fails the command even when the condition is
    // false.
    failCommand();
    return std::nullopt;
  }
  if (!target || !condition) return std::nullopt;
  return target->offset;
}

void DecoderCmdExecutor::cmdJump() {
  if (const std::optional<std::uint32_t> target = readBranch()) reader_->setPosition(*target);
}

void DecoderCmdExecutor::cmdCall() {
  if (const std::optional<std::uint32_t> target = readBranch()) reader_->call(*target);
}

void DecoderCmdExecutor::cmdReturn() {
  CodeReader& r = *reader_;
  bool condition = true;
  readOptions(r, {{0, condition}});
  // A false condition takes no return address, and the script goes on behind this command.
  if (!condition) return;
  std::uint32_t back = 0;
  if (r.popReturn(back)) {
    r.setPosition(back);
  } else {
    failCommand();
  }
}

void DecoderCmdExecutor::cmdPushReturn() {
  std::vector<CodeAddress> addresses;
  readOptions(*reader_, {{0, addresses}});
  // All addresses are checked before the first push, so a bad second one does not leave the first
  // behind.
  for (const CodeAddress& a : addresses) {
    if (!a.valid) {
      failCommand();
      return;
    }
  }
  for (const CodeAddress& a : addresses) reader_->pushReturn(a.offset);
}

void DecoderCmdExecutor::cmdDropReturn() { reader_->dropReturn(); }

void DecoderCmdExecutor::cmdPace() {
  std::optional<bool> continuous;
  std::optional<std::int32_t> slice;
  readOptions(*reader_, {{0, continuous}, {1, slice}});
  if (continuous) decoder_->setContinuous(*continuous);
  if (slice) decoder_->setTimeSlice(static_cast<std::uint32_t>(*slice));
}

}  // namespace kiv
