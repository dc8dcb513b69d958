// A command's options read into places by tag: every kind of place, defaults, given options,
// repeated tags, collected lists, custom rows, unknown tags and broken option lists.
#include "engine/script/command_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "engine/script/vm_exception.h"
#include "tests/support/runner_harness.h"

namespace interptest {
namespace {

namespace gv = vell::testsupport::gv;
namespace interp = vell::testsupport::interp;
using kiv::CodeAddress;
using kiv::CommandOption;
using kiv::OptionBlock;
using kiv::readOptions;

using OptionList = std::vector<std::pair<std::uint8_t, Expr>>;

// The options as a command carries them, at label "options", with or without the end tag; the
// label "after" follows them.
CodeBuilder optionBytes(const OptionList& options, bool endTag = true) {
  CodeBuilder c;
  c.label("options");
  for (const auto& [tag, e] : options) c.u8(tag).append(e.expression());
  if (endTag) c.u8(0xFF);
  c.label("after");
  return c;
}

Expr narrow(std::u16string_view t) { return value::string(interp::kI8, t, 65001); }
// A statement that stores v into game variable k and yields nothing.
Expr store(std::uint32_t k, std::int32_t v) { return setInt(k, v); }
// An expression that fails: an addition on an empty stack.
Expr failing() { return Expr().i32(1).op(op::add32).halt(); }

class CommandOptionsTest : public RunnerTest {
 protected:
  // The reader on the options of `code`.
  kiv::CodeReader& over(const CodeBuilder& code) {
    play(StreamBuilder().raw(code));
    kiv::CodeReader& r = run->decoder->reader();
    r.setPosition(code.offsetOf("options"));
    return r;
  }
};

TEST_F(CommandOptionsTest, EachKindOfPlaceTakesItsValue) {
  CodeBuilder code = optionBytes({{0, value::integer(-7)},
                                  {1, value::boolean(true)},
                                  {2, value::real(2.5)},
                                  {3, narrow(u"h\u00e9")},
                                  {4, narrow(u"h\u00e9")},
                                  {5, ref(3)},
                                  {6, narrow(u"x")},
                                  {7, value::address("there")},
                                  {8, store(4, 9)}});
  code.label("there");
  kiv::CodeReader& r = over(code);
  std::int32_t i = 0;
  bool b = false;
  double d = 0;
  std::string s;
  std::u16string w;
  tolvex::VariableRef var;
  tolvex::ObjectRef object;
  CodeAddress address;
  std::optional<OptionBlock> block;
  readOptions(r, {{0, i}, {1, b}, {2, d}, {3, s}, {4, w}, {5, var}, {6, object}, {7, address}, {8, block}});

  EXPECT_EQ(i, -7);
  EXPECT_TRUE(b);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(s, "h\xC3\xA9") << "bytes in the string code page";
  EXPECT_EQ(w, u"h\u00e9");
  kiv::setVariableInt(var, 11);
  EXPECT_EQ(run->intVar(3), 11) << "the reference names game variable 3";
  EXPECT_TRUE(object != nullptr);
  EXPECT_TRUE(address.valid);
  EXPECT_EQ(address.offset, code.offsetOf("there"));
  EXPECT_EQ(r.position(), code.offsetOf("after"));
  EXPECT_TRUE(reports->lines.empty());

  // The block was stepped over, not run; run later, it does what it says.
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(run->intVar(4), 0);
  EXPECT_EQ(block->length, store(4, 9).size());
  r.evalVoidAt(block->at, nullptr);
  EXPECT_EQ(run->intVar(4), 9);
}

TEST_F(CommandOptionsTest, DefaultsGivenOptionsRepeatedTagsAndLists) {
  kiv::CodeReader& r = over(optionBytes({{1, value::integer(1)},
                                         {2, value::integer(10)},
                                         {1, value::integer(2)},
                                         {3, value::integer(20)},
                                         {2, value::integer(30)},
                                         {5, value::integer(5)},
                                         {5, value::integer(6)}}));
  std::int32_t missing = 42, repeated = 0;
  std::optional<std::int32_t> given, notGiven;
  std::vector<std::int32_t> list;
  std::vector<std::int32_t> order;
  auto seen = [&](kiv::CodeReader& reader, std::uint8_t tag) { order.push_back(tag * 100 + reader.readInt()); };
  readOptions(r, {{0, missing}, {1, repeated}, {2, list}, {3, list}, {4, notGiven}, {5, given}, {6, seen}});
  EXPECT_EQ(missing, 42) << "an absent tag keeps the default";
  EXPECT_EQ(repeated, 2) << "the last occurrence wins";
  EXPECT_EQ(list, (std::vector<std::int32_t>{10, 20, 30})) << "lists collect in option order, across tags";
  EXPECT_FALSE(notGiven.has_value());
  EXPECT_EQ(given, 6);
  EXPECT_TRUE(order.empty());

  // A custom row acts as its options come, each time.
  kiv::CodeReader& r2 = over(optionBytes({{6, value::integer(1)}, {0, store(0, 5)}, {6, value::integer(2)}}));
  readOptions(r2, {{6, seen}});
  EXPECT_EQ(order, (std::vector<std::int32_t>{601, 602}));
  EXPECT_EQ(run->intVar(0), 5);
}

TEST_F(CommandOptionsTest, UnknownTagsAreEvaluatedOrGoToTheOtherTagsRow) {
  const OptionList options = {{7, store(0, 1)}, {0, value::integer(3)}, {9, store(1, 2)}};
  {
    kiv::CodeReader& r = over(optionBytes(options));
    std::int32_t v = 0;
    readOptions(r, {{0, v}});
    EXPECT_EQ(v, 3);
    EXPECT_EQ(run->intVar(0), 1) << "an unknown tag runs for its effects";
    EXPECT_EQ(run->intVar(1), 2);
    EXPECT_EQ(r.position(), optionBytes(options).offsetOf("after"));
  }
  {
    // The other-tags row takes them instead; reading nothing steps over them unevaluated.
    kiv::CodeReader& r = over(optionBytes(options));
    std::vector<std::uint8_t> tags;
    std::int32_t v = 0;
    const auto other = [&](kiv::CodeReader& reader, std::uint8_t tag) {
      tags.push_back(tag);
      if (tag == 9) reader.evalVoid();
    };
    readOptions(r, {{0, v}, CommandOption::otherTags(other)});
    EXPECT_EQ(v, 3);
    EXPECT_EQ(tags, (std::vector<std::uint8_t>{7, 9}));
    EXPECT_EQ(run->intVar(0), 0) << "skipped, not run";
    EXPECT_EQ(run->intVar(1), 2);
    EXPECT_EQ(r.position(), optionBytes(options).offsetOf("after"));
  }
}

TEST_F(CommandOptionsTest, BrokenListsAndFailedEvaluations) {
  struct Case {
    const char* what;
    CodeBuilder code;
    std::int32_t value;        // tag 0, default 42
    std::optional<bool> flag;  // tag 1
    bool addressValid;         // tag 2, when given
    std::size_t reports;
    bool toTheEnd;  // the list ends at the end of the code, else after its end tag
  };
  // A length that runs past the code: what is there is run and fails at its end.
  CodeBuilder pastTheEnd = optionBytes({{1, value::boolean(true)}}, false);
  pastTheEnd.u8(0).u16(40).bytes({0x13, 0x05});
  const Case cases[] = {
      {"no end tag: the code's end ends the list", optionBytes({{0, value::integer(5)}, {1, value::boolean(true)}}, false),
       5, true, true, 0, true},
      {"failed evaluations give the readers' defaults and count as given",
       optionBytes({{0, failing()}, {1, failing()}, {2, value::integer(3)}}), 0, false, false, 3, false},
      {"a body past the end of the code", pastTheEnd, 0, true, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports->lines.clear();
    kiv::CodeReader& r = over(c.code);
    std::int32_t value = 42;
    std::optional<bool> flag;
    std::optional<CodeAddress> address;
    readOptions(r, {{0, value}, {1, flag}, {2, address}});
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(flag, c.flag);
    if (address) {
      EXPECT_EQ(address->valid, c.addressValid);
    }
    EXPECT_EQ(reports->lines.size(), c.reports);
    ASSERT_EQ(r.codeLength(), c.code.size());
    EXPECT_EQ(r.position(), c.toTheEnd ? r.codeLength() : c.code.offsetOf("after"));
  }

  // A length field cut off by the end of the code raises out of the reader; what came before
  // is stored.
  CodeBuilder cut = optionBytes({{1, value::boolean(true)}}, false);
  cut.u8(0).u8(0x05);
  kiv::CodeReader& r = over(cut);
  std::int32_t value = 42;
  std::optional<bool> flag;
  EXPECT_THROW(readOptions(r, {{0, value}, {1, flag}}), tolvex::VMException);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(flag, true);
}

}  // namespace
}  // namespace interptest
