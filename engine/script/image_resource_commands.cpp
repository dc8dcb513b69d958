#include "engine/script/code_reader.h"
#include "engine/script/decoder_commands.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_image_resource.h"
#include "engine/script/variable_manager.h"
#include "framework/image/image.h"

namespace kiv {

namespace {
constexpr std::uint8_t kEnd = CodeReader::kEndOfOptions;
}

// ---- ImageResourceCmdExecutor

const ImageResourceCmdExecutor::CommandRow* ImageResourceCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x34, false, &ImageResourceCmdExecutor::cmdCheckImages},
      {0x35, false, &ImageResourceCmdExecutor::cmdImageInfo},
      {0, false, nullptr},
  };
  return rows;
}

void ImageResourceCmdExecutor::cmdCheckImages() {
  CodeReader& r = *reader_;
  std::int32_t loaded = 0, failed = 0;
  tolvex::VariableRef loadedVar, failedVar;
  bool hasOk = false, hasFail = false, badAddress = false;
  std::uint32_t okAddress = 0, failAddress = 0;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    switch (tag) {
      case 0:
        // Loaded and let go at once: only the count matters.
        if (loadImageResource(r.readInt(), scenario_)) {
          ++loaded;
        } else {
          ++failed;
        }
        break;
      case 1:
        loadedVar = r.readVariableRef();
        break;
      case 2:
        failedVar = r.readVariableRef();
        break;
      case 3:
        hasOk = true;
        badAddress |= !r.readCodeAddressChecked(okAddress);
        break;
      case 4:
        hasFail = true;
        badAddress |= !r.readCodeAddressChecked(failAddress);
        break;
      default:
        r.evalVoid();
    }
  }
  setVariableInt(loadedVar, loaded);
  setVariableInt(failedVar, failed);
  if (badAddress) {
    failCommand();
    return;
  }
  if (failed == 0 && hasOk) r.setPosition(okAddress);
  if (failed != 0 && hasFail) r.setPosition(failAddress);
}

void ImageResourceCmdExecutor::cmdImageInfo() {
  CodeReader& r = *reader_;
  std::int32_t index = -1;
  tolvex::VariableRef vars[6];
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag == 0) {
      index = r.readInt();
    } else if (tag >= 1 && tag <= 5) {
      vars[tag] = r.readVariableRef();
    } else {
      r.evalVoid();
    }
  }
  const SecImagePtr image = loadImageResource(index, scenario_);
  setVariableBool(vars[1], image != nullptr);
  setVariableInt(vars[2], image ? image->width() : 0);
  setVariableInt(vars[3], image ? image->height() : 0);
  setVariableInt(vars[4], image ? image->originX() : 0);
  setVariableInt(vars[5], image ? image->originY() : 0);
}

void initImageResourceFunctions(NativeFunctionManager& natives, const SecReader& scenario) {
  natives.addFunction(0x1C609885, 0xBA7B, 0x4B03, {0xBA, 0xE7, 0x92, 0xFC, 0xCC, 0xE3, 0x84, 0xB3},
                      [&scenario](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 1);
                        const std::int32_t index = call.int32Arg(0);
                        call.returnInt32(loadImageResource(index, scenario) ? 1 : 0);
                      });
}

}  // namespace kiv
