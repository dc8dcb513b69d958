#pragma once
// The scenario's control flow (end, jumps, subroutine calls and returns, the decoder's pace)
// and the image-resource queries. Both complete every command at once.
#include <cstdint>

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
  // Reads {0: condition, 1: target}; false when the command had to fail.
  bool readBranch(bool& condition, bool& hasTarget, std::uint32_t& target);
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
