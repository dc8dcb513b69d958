/*
 * Assembles command streams for the script interpreter and wraps them in a scenario that can be
 * loaded. StreamBuilder appends text, commands and labels to one code buffer and returns itself
 * for chaining, encoding in its own text code page. The cmd functions make the Command values it
 * takes, with jump targets given as label names. interpScenario then joins the finished code with
 * types, variables and options, filling in defaults where the plan leaves members out.
 */
#include "tests/support/command_builder.h"

#include <stdexcept>

namespace vell::testsupport {

StreamBuilder& StreamBuilder::text(std::u16string_view text) {
  code_.raw(encodeText(text, textCodePage_));
  return *this;
}

// Writes one code unit, low byte first, in the width of the text code page: 0x3042 becomes 42 30
// under 1200, and 42 30 00 00 under 12000. Under other pages only the low byte is kept.
StreamBuilder& StreamBuilder::unit(std::uint32_t value) {
  const std::uint32_t size = textCodePage_ == 1200 ? 2 : textCodePage_ == 12000 ? 4 : 1;
  for (std::uint32_t i = 0; i < size; ++i) code_.u8(static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

StreamBuilder& StreamBuilder::command(const Command& c) {
  code_.append(c.code(textCodePage_));
  return *this;
}

StreamBuilder& StreamBuilder::label(const std::string& name) {
  code_.label(name);
  return *this;
}

StreamBuilder& StreamBuilder::raw(const CodeBuilder& code) {
  code_.append(code);
  return *this;
}

// The part runs at once on this same builder, so its output lands at this point of the stream. The
// version must match exactly; otherwise nothing is added.
StreamBuilder& StreamBuilder::onlyIn(int version, const std::function<void(StreamBuilder&)>& part) {
  if (version == version_) part(*this);
  return *this;
}

namespace cmd {
// The target is in option 1 even with no condition; option 0 is left unset, and jumpIf puts the
// condition there. call and callIf share this layout.
Command jump(const std::string& target) { return Command(0x02).option(1, value::address(target)); }
Command jumpIf(const Expr& condition, const std::string& target) {
  return Command(0x02).option(0, condition).option(1, value::address(target));
}
Command call(const std::string& target) { return Command(0x03).option(1, value::address(target)); }
Command callIf(const Expr& condition, const std::string& target) {
  return Command(0x03).option(0, condition).option(1, value::address(target));
}
Command ret() { return Command(0x04); }
Command retIf(const Expr& condition) { return Command(0x04).option(0, condition); }
Command pace(bool continuous, std::int32_t sliceMs) {
  return Command(0x07).option(0, value::boolean(continuous)).option(1, value::integer(sliceMs));
}
Command statement(const Expr& statement) { return Command(0x10).option(1, statement); }
}  // namespace cmd

std::vector<std::pair<std::string, Opt>> gameOptions(std::u16string title, std::u16string application,
                                                     std::u16string category, std::int32_t width, std::int32_t height) {
  // interpScenario adds no CODE_CMD_EXTENSION_VER itself, so a plan has one only if its
  // extraOptions bring it.
  return {{"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
          {"Title", Opt::str(std::move(title))},
          {"Registry", Opt::map({{"Manufacturer", Opt::str(u"Vell")},
                                 {"Application", Opt::str(std::move(application))},
                                 {"Category", Opt::str(std::move(category))}})},
          {"MainWindow", Opt::map({{"ClientWidth", Opt::integer(width)}, {"ClientHeight", Opt::integer(height)}})}};
}

SecWriter interpScenario(const StreamBuilder& stream, const InterpScenarioPlan& plan) {
  // The defaults apply only to an empty list: a plan that names a single game member loses v0 to
  // v15, d, s and b. The system and frame members work the same way.
  std::vector<TypeDesc::Member> game = plan.gameMembers;
  if (game.empty()) {
    for (int i = 0; i < 16; ++i) game.emplace_back("v" + std::to_string(i), TypeDesc::prim(2));
    game.emplace_back("d", TypeDesc::prim(5));
    game.emplace_back("s", TypeDesc::prim(6));
    game.emplace_back("b", TypeDesc::prim(0));
  }
  std::vector<TypeDesc::Member> system = plan.systemMembers;
  if (system.empty()) system.emplace_back("seen", TypeDesc::prim(2));
  std::vector<TypeDesc::Member> frame = plan.frameMembers;
  if (frame.empty()) {
    frame.emplace_back("a", TypeDesc::prim(2));
    frame.emplace_back("b", TypeDesc::prim(2));
  }
  // Types are referred to by position, so the order matters: Game is at 5, System at 6 and Frame
  // at 7, and interp::kGameType and interp::kSystemType must agree with it. The plan's extra types
  // start at 8.
  std::vector<TypeDesc::Member> types = {
      {"i8", TypeDesc::prim(0)},          {"i16", TypeDesc::prim(1)},          {"i32", TypeDesc::prim(2)},
      {"f64", TypeDesc::prim(5)},         {"obj", TypeDesc::prim(6)},          {"Game", TypeDesc::record(game)},
      {"System", TypeDesc::record(system)}, {"Frame", TypeDesc::record(frame)},
  };
  types.insert(types.end(), plan.extraTypes.begin(), plan.extraTypes.end());

  std::vector<Opt::Entry> options = {
      {"CODE_CMD_SYSTEM_NAME", Opt::str(u"tessaro09sys")},
      {"CODE_CMD_COMPATIBLE_VER", Opt::integer(0)},
  };
  // Without imports the option is left out altogether, not written as an empty tuple.
  if (!plan.imports.empty()) {
    std::vector<Opt> ids;
    for (const std::string& g : plan.imports) ids.push_back(Opt::guid(g));
    options.emplace_back("IMPORT_FUNS", Opt::tuple(std::move(ids)));
  }
  // Added last and without a check for names already present, so a repeated key stays in the list
  // twice.
  for (const auto& o : plan.extraOptions) options.push_back(o);

  SecWriter w;
  // The declared text code page comes from the plan, while the stream was encoded with its
  // builder's own; the caller must keep the two equal.
  w.charset(65001, plan.textCodePage, plan.stringCodePage).options(Opt::map(std::move(options)));
  if (!plan.resources.empty()) w.resources(plan.resources);
  w.types(std::move(types)).variables(interp::kGameType, interp::kSystemType).code(stream.code());
  if (!plan.zones.empty()) w.zones(plan.zones);
  return w;
}

}  // namespace vell::testsupport
