#pragma once
// The scenario's command stream for tests: text units in the text code page, commands with
// their options (every command ends with the 0xFF tag, also one without options), labels,
// filler and end units. Built on the CODE builder and the expression builder.
//
//   StreamBuilder s;
//   s.text(u"Hello").command(Command(0x60)).label("loop")
//    .command(Command(0x02).option(1, value::address("loop"))).end();
//   SecWriter w = interpScenario(s);
//
// A scenario can be built in two versions that differ by inserted code, for saves taken in one
// build and loaded into the next:
//
//   auto body = [](int version) {
//     StreamBuilder s(65001, version);
//     s.onlyIn(2, [](StreamBuilder& b) { b.text(u"new line"); });
//     ...
//   };
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/expr_builder.h"
#include "tests/support/sec_writer.h"

namespace vell::testsupport {

class StreamBuilder {
 public:
  explicit StreamBuilder(std::uint32_t textCodePage = 65001, int version = 1)
      : textCodePage_(textCodePage), version_(version) {}

  // Text units of the text code page (1200: 16-bit, 12000: 32-bit, else the text's bytes).
  StreamBuilder& text(std::u16string_view text);
  // One unit of any value (0 filler, 26 end, 27 a command's start, others text).
  StreamBuilder& unit(std::uint32_t value);
  StreamBuilder& filler() { return unit(0); }
  StreamBuilder& end() { return unit(26); }
  StreamBuilder& command(const Command& c);
  // A command without options: its code and the end tag.
  StreamBuilder& command(std::uint16_t code) { return command(Command(code)); }
  StreamBuilder& label(const std::string& name);
  StreamBuilder& raw(const CodeBuilder& code);
  // The part is added only when building that version.
  StreamBuilder& onlyIn(int version, const std::function<void(StreamBuilder&)>& part);

  int version() const { return version_; }
  std::uint32_t textCodePage() const { return textCodePage_; }
  const CodeBuilder& code() const { return code_; }
  std::uint32_t offsetOf(const std::string& name) const { return code_.offsetOf(name); }

 private:
  std::uint32_t textCodePage_;
  int version_;
  CodeBuilder code_;
};

// Commands of the interpreter by their options.
namespace cmd {
Command jump(const std::string& target);
Command jumpIf(const Expr& condition, const std::string& target);
Command call(const std::string& target);
Command callIf(const Expr& condition, const std::string& target);
Command ret();
Command retIf(const Expr& condition);
Command pace(bool continuous, std::int32_t sliceMs);
// 0x10 with one statement option (tag 1).
Command statement(const Expr& statement);
}  // namespace cmd

// The type table of the interpreter scenarios: the primitives of script strings and numbers at
// fixed indexes, then the game and system variable records.
namespace interp {
inline constexpr std::uint32_t kI8 = 0, kI16 = 1, kI32 = 2, kF64 = 3, kObject = 4;
inline constexpr std::uint32_t kGameType = 5, kSystemType = 6, kFrameType = 7;
}  // namespace interp

struct InterpScenarioPlan {
  std::uint32_t textCodePage = 65001;
  std::uint32_t stringCodePage = 65001;
  // Members of the game-variable record (after the fixed primitives); the default is sixteen
  // int32 members "v0".."v15", a double "d", a string "s" and a flag "b".
  std::vector<TypeDesc::Member> gameMembers;
  std::vector<TypeDesc::Member> systemMembers;  // default: one int32 "seen"
  std::vector<TypeDesc::Member> frameMembers;   // the auto-variable frame type; default two int32
  std::vector<TypeDesc::Member> extraTypes;     // appended after the frame type
  std::vector<std::pair<std::string, Opt>> extraOptions;
  std::vector<ResEntry> resources;
  std::vector<std::string> imports;  // GUID texts of IMPORT_FUNS, in import-index order
  std::vector<ZonePlan> zones;
};

// Member indexes of the default game-variable record.
namespace gv {
inline constexpr std::uint32_t kV0 = 0, kD = 16, kS = 17, kB = 18;
}

// The options a game of the title's program opens with: its extension level, its window's title,
// where its settings are kept (maker "Vell", then the application and the category) and its
// window's client size. The rest of a game's options go after them.
std::vector<std::pair<std::string, Opt>> gameOptions(std::u16string title, std::u16string application,
                                                     std::u16string category, std::int32_t width, std::int32_t height);

// The option tag of layer attribute `index` in the layer commands: attributes are tags 16 and up.
inline std::uint8_t attrTag(int index) { return static_cast<std::uint8_t>(index + 16); }

// A whole scenario around the stream.
SecWriter interpScenario(const StreamBuilder& stream, const InterpScenarioPlan& plan = {});

}  // namespace vell::testsupport
