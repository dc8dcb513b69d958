/*
 * Hands each tagged option to the first row that lists its tag, else to the otherTags row; what
 * neither takes is evaluated and dropped.
 */
#include "engine/script/command_options.h"

namespace kiv {

void CommandOption::apply(CodeReader& reader, std::uint8_t tag) const {
  if (!custom_) {
    store_(reader, place_, tag);
    return;
  }
  const std::uint32_t at = reader.position();
  store_(reader, place_, tag);
  // A callback that took nothing leaves the option unevaluated.
  if (reader.position() == at) reader.skipExpression();
}

void readOptions(CodeReader& reader, std::span<const CommandOption> rows) {
  const CommandOption* others = nullptr;
  for (const CommandOption& row : rows) {
    if (row.others_) {
      others = &row;
      break;
    }
  }
  for (std::uint8_t tag; (tag = reader.readTag()) != CodeReader::kEndOfOptions;) {
    const CommandOption* match = others;
    for (const CommandOption& row : rows) {
      // An otherTags row is built with tag 0, so without the others_ test it could take tag 0 from
      // a row that lists it.
      if (!row.others_ && row.tag_ == tag) {
        match = &row;
        break;
      }
    }
    if (match) {
      match->apply(reader, tag);
    } else {
      reader.evalVoid();
    }
  }
}

}  // namespace kiv
