/*
 * Gives scripts access to image resources through two commands and one native function, all built
 * on loadImageResource(). The commands read their options from the code stream, then store results
 * through variable references; the check command can also move the reader to another code address.
 */
#include "engine/script/decoder_commands.h"

#include <optional>

#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_image_resource.h"
#include "engine/script/variable_manager.h"
#include "framework/image/image.h"

namespace kiv {

// ---- ImageResourceCmdExecutor

const ImageResourceCmdExecutor::CommandRow* ImageResourceCmdExecutor::commandTable() {
  // The row with the null handler ends the table.
  static const CommandRow rows[] = {
      {0x34, false, &ImageResourceCmdExecutor::cmdCheckImages},
      {0x35, false, &ImageResourceCmdExecutor::cmdImageInfo},
      {0, false, nullptr},
  };
  return rows;
}

void ImageResourceCmdExecutor::cmdCheckImages() {
  std::int32_t loaded = 0, failed = 0;
  tolvex::VariableRef loadedVar, failedVar;
  std::optional<CodeAddress> okAddress, failAddress;
  // Each image is loaded as its option comes and let go at once: only the count matters.
  const auto check = [&](CodeReader& r) {
    if (loadImageResource(r.readInt(), scenario_)) {
      ++loaded;
    } else {
      ++failed;
    }
  };
  // check runs for each option 0, so the counts are complete only when this returns.
  readOptions(*reader_, {{0, check}, {1, loadedVar}, {2, failedVar}, {3, okAddress}, {4, failAddress}});
  setVariableInt(loadedVar, loaded);
  setVariableInt(failedVar, failed);
  // An absent address is fine, but a given invalid one fails the command even if its branch would
  // not be taken; the counts are stored by then.
  const auto bad = [](const std::optional<CodeAddress>& a) { return a && !a->valid; };
  if (bad(okAddress) || bad(failAddress)) {
    failCommand();
    return;
  }
  // With 2 loaded and 1 failed the fail address is taken; with no images at all, the ok address.
  // Without a matching address the reader stays behind the options.
  if (failed == 0 && okAddress) reader_->setPosition(okAddress->offset);
  if (failed != 0 && failAddress) reader_->setPosition(failAddress->offset);
}

void ImageResourceCmdExecutor::cmdImageInfo() {
  std::int32_t index = -1;
  // Indexed by option number, so vars[0] stays unused.
  tolvex::VariableRef vars[6];
  readOptions(*reader_, {{0, index}, {1, vars[1]}, {2, vars[2]}, {3, vars[3]}, {4, vars[4]}, {5, vars[5]}});
  const SecImagePtr image = loadImageResource(index, scenario_);
  // An image that does not load is no command failure: the script gets false and four zeros.
  setVariableBool(vars[1], image != nullptr);
  setVariableInt(vars[2], image ? image->width() : 0);
  setVariableInt(vars[3], image ? image->height() : 0);
  setVariableInt(vars[4], image ? image->originX() : 0);
  setVariableInt(vars[5], image ? image->originY() : 0);
}

// The lambda keeps a reference to the scenario, which must outlive the registered function.
void initImageResourceFunctions(NativeFunctionManager& natives, const SecReader& scenario) {
  natives.addFunction(0x1C609885, 0xBA7B, 0x4B03, {0xBA, 0xE7, 0x92, 0xFC, 0xCC, 0xE3, 0x84, 0xB3},
                      [&scenario](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 1);
                        const std::int32_t index = call.int32Arg(0);
                        call.returnInt32(loadImageResource(index, scenario) ? 1 : 0);
                      });
}

}  // namespace kiv
