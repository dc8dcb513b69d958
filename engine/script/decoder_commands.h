#pragma once
// The scenario's control flow (end, jumps, subroutine calls and returns, the decoder's pace)
// and the image-resource queries. Both complete every command at once.
#include <cstdint>
#include <optional>

#include "engine/script/code_cmd_executor.h"

namespace kiv {

class NativeFunctionManager;
class SecReader;

class DecoderCmdExecutor final : public NoBlockCodeCmdExecutorImpl<DecoderCmdExecutor> {
 public:
  static const CommandRow* commandTable();

  void cmdEnd();          // 0x01
  void cmdJump();         // 0x02
  void cmdCall();         // 0x03
  void cmdReturn();       // 0x04
  void cmdPushReturn();   // 0x05
  void cmdDropReturn();   // 0x06
  void cmdPace();         // 0x07

 private:
  // Reads {0: condition (default true), 1: target}: the target to go to, none when no target
  // was given or the condition is false. A target that gave no address fails the command.
  std::optional<std::uint32_t> readBranch();
};

class ImageResourceCmdExecutor final : public NoBlockCodeCmdExecutorImpl<ImageResourceCmdExecutor> {
 public:
  explicit ImageResourceCmdExecutor(const SecReader& scenario) : scenario_(scenario) {}
  static const CommandRow* commandTable();

  void cmdCheckImages();  // 0x34
  void cmdImageInfo();    // 0x35

 private:
  const SecReader& scenario_;
};

// {1C609885-BA7B-4B03-BAE7-92FCCCE384B3}: whether an image resource loads.
void initImageResourceFunctions(NativeFunctionManager& natives, const SecReader& scenario);

}  // namespace kiv
