/*
 * Runs short style sheet texts through the tokenizer and the parser and checks tokens, rules,
 * error messages and positions. The helpers wrap a string in a memory stream; parseInto adds a
 * factory that records the objects it is asked to make, so nested values can be read back from the
 * finished rules. Tokenizer tests compare kinds, values and places, and parser tests look at a
 * StyleSheet filled by the call. Several tables are run with both LF and CRLF line ends, which
 * must give the same lines and columns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/io/stream_memory.h"
#include "framework/ui/wsty_parser.h"

namespace vell::wul::wsty {
namespace {

// What the test factory makes: the type name and the properties it was given.
struct TestObject {
  std::string type;
  PropertyMap properties;
};

// Accepts every type name but "Refused", which lets the malformed sheets bring about the parser's
// "Cannot create" error.
class TestFactory : public ParserObjectFactory {
 public:
  bool create(const std::string& typeName, const PropertyMap& properties, StyleValue& result) override {
    if (typeName == "Refused") return false;
    // The value is stored as exactly shared_ptr<const TestObject>, and the tests must name that
    // same type in styleValueAs to get it back.
    result = std::make_shared<const TestObject>(TestObject{typeName, properties});
    return true;
  }
};

// Gives nullopt on success and the error otherwise, so an ASSERT_FALSE around it means that the
// text was accepted. Rules go into the caller's sheet even if a later one fails.
std::optional<ParseError> parseInto(const std::string& text, StyleSheet& sheet) {
  io::MemoryInputStream in(text.data(), text.data() + text.size());
  TestFactory factory;
  ParseError error;
  if (parseStyleSheet(in, &error, sheet, factory)) return std::nullopt;
  return error;
}

// The End token is kept as the last element, so the result is never empty and "1e" counts as three
// tokens.
std::vector<Token> tokenize(const std::string& text) {
  io::MemoryInputStream in(text.data(), text.data() + text.size());
  // Code page 932 is the Japanese double-byte one: 0x82 is a lead byte and takes the byte after it
  // into the same character.
  Tokenizer tokenizer(in, 932);
  std::vector<Token> out;
  for (;;) {
    out.push_back(tokenizer.next());
    if (out.back().kind == End) return out;
  }
}

// Puts a CR before each LF. The input should have bare LF ends, or the CR would be doubled.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Tells two failures apart in the test output: -1 for a property that is not there, -2 for one
// that holds something other than a LayoutProperty.
LayoutProperty prop(const StyleRule& rule, const std::string& name) {
  auto it = rule.properties.find(name);
  if (it == rule.properties.end()) return {-1, -1};
  const auto* p = styleValueAs<LayoutProperty>(it->second);
  return p ? *p : LayoutProperty{-2, -2};
}

TEST(WstyTokenizer, EveryTokenKindWithPositions) {
  const std::string text =
      "@auto @none @position-relative @position-absolute @bogus\n"
      "name _x -name 42 -7 #1F -#10 ff # - / \"s t\" ; // note\n"
      "\t{\n";
  struct Expected {
    int kind, value;
    const char* text;
    int line, column;
  };
  // A minus starts a number before a digit or "#", a name before a letter, and is punctuation
  // otherwise. A tab counts as one column. The comment takes its line end with it, so the next
  // Space is the tab at 3,1, and the last line end puts End at 4,1.
  const Expected expected[] = {
      {Auto, 0, "", 1, 1},       {Space, 0, "", 1, 6},        {None, 0, "", 1, 7},
      {Space, 0, "", 1, 12},     {Position, 0, "", 1, 13},    {Space, 0, "", 1, 31},
      {Position, 1, "", 1, 32},  {Space, 0, "", 1, 50},       {Invalid, 0, "", 1, 51},
      {Space, 0, "", 1, 57},     {Identifier, 0, "name", 2, 1}, {Space, 0, "", 2, 5},
      {Identifier, 0, "_x", 2, 6}, {Space, 0, "", 2, 8},      {Identifier, 0, "-name", 2, 9},
      {Space, 0, "", 2, 14},     {Number, 42, "", 2, 15},     {Space, 0, "", 2, 17},
      {Number, -7, "", 2, 18},   {Space, 0, "", 2, 20},       {Number, 0x1F, "", 2, 21},
      {Space, 0, "", 2, 24},     {Number, -16, "", 2, 25},    {Space, 0, "", 2, 29},
      {Identifier, 0, "ff", 2, 30}, {Space, 0, "", 2, 32},    {Punct, '#', "", 2, 33},
      {Space, 0, "", 2, 34},     {Punct, '-', "", 2, 35},     {Space, 0, "", 2, 36},
      {Punct, '/', "", 2, 37},   {Space, 0, "", 2, 38},       {String, 0, "s t", 2, 39},
      {Space, 0, "", 2, 44},     {Punct, ';', "", 2, 45},     {Space, 0, "", 2, 46},
      {Comment, 0, "", 2, 47},   {Space, 0, "", 3, 1},        {Punct, '{', "", 3, 2},
      {Space, 0, "", 3, 3},      {End, 0, "", 4, 1},
  };
  // The CR must add neither a token nor a column, so one table serves both forms.
  for (const std::string& input : {text, crlf(text)}) {
    const auto tokens = tokenize(input);
    // Must stop the test on a mismatch, because the loop indexes the table by token number.
    ASSERT_EQ(tokens.size(), std::size(expected));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].kind, expected[i].kind) << i;
      EXPECT_EQ(tokens[i].value, expected[i].value) << i;
      EXPECT_EQ(tokens[i].text, expected[i].text) << i;
      EXPECT_EQ(tokens[i].line, expected[i].line) << i;
      EXPECT_EQ(tokens[i].column, expected[i].column) << i;
    }
  }
}

TEST(WstyTokenizer, NumbersAndStrings) {
  struct Case {
    const char* text;
    int kind, value;
  };
  // Decimals must fit a signed 32-bit value, while hex may fill all 32 bits: 0x9FFFFFFF is kept as
  // -1610612737. The value decides and not the number of digits, so "#0000000001" is 1 but
  // "#100000000" is refused. In a string, the quote 0x22 cannot be the second byte of a character,
  // so a lead byte right before it makes the token invalid.
  const Case cases[] = {
      {"2147483647", Number, 2147483647},
      {"-2147483648", Number, INT32_MIN},
      {"2147483648", Invalid, 0},       // would wrap
      {"4294967296", Invalid, 0},       // would wrap to 0
      {"12345678901", Invalid, 0},      // 11 digits
      {"#9FFFFFFF", Number, static_cast<std::int32_t>(0x9FFFFFFFu)},  // colours use all 32 bits
      {"#FFFFFFFF", Punct, '#'},        // a letter after "#" is a name
      {"#80000000", Number, INT32_MIN},
      {"#100000000", Invalid, 0},       // 9 hex digits over 32 bits
      {"#0000000001", Number, 1},
      {"-#", Invalid, 0},
      {"\"abc", Invalid, 0},            // unterminated at the end of the input
      {"\"a\nb\"", Invalid, 0},         // a line end inside
      {"\"a\tb\"", String, 0},
      {"\"a\x7F\"", Invalid, 0},       // DEL is a control byte too
      {"\"\x82\xA0\"", String, 0},      // a double-byte character
      {"\"\x82\"\"", Invalid, 0},       // a lead byte before the closing quote
      {"\"\x82", Invalid, 0},           // a lead byte at the end of the input
      {"\"\x82\x22\x41\"", Invalid, 0},
  };
  for (const auto& c : cases) {
    const auto tokens = tokenize(c.text);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens[0].kind, c.kind) << c.text;
    // An Invalid token is only known by its kind; its value is left open.
    if (c.kind != Invalid) {
      EXPECT_EQ(tokens[0].value, c.value) << c.text;
    }
  }
  // Letters are no decimal digits: "1e" is the number 1 and the name "e".
  const auto oneE = tokenize("1e");
  // The number, the name and End.
  ASSERT_EQ(oneE.size(), 3u);
  EXPECT_EQ(oneE[0].value, 1);
  EXPECT_EQ(oneE[1].text, "e");
  // The text keeps the two bytes as they were read, with no conversion to Unicode.
  EXPECT_EQ(tokenize("\"\x82\xA0\"")[0].text, "\x82\xA0");
  // A byte 128-255 outside a string is punctuation.
  EXPECT_EQ(tokenize("\xE0")[0].kind, Punct);
  // The value is 224 and not a negative number, so the byte is taken as unsigned even where char
  // is signed.
  EXPECT_EQ(tokenize("\xE0")[0].value, 0xE0);
}

// A sheet with every construct; the values are checked through the rules it adds.
const char* const kFullSheet = R"(// comment line
base = 10px;
wide = 50 %;
colour = #80FF0000;
name = ")" "\x82\xA0" R"( text";
{
  base = 3;            // hides the outer one in this block only
  inner = base;
  Frame { a: inner; b: base; c: colour; }
  {
    deep = -4 px;
    Frame > Panel#body { d: deep; e: wide; }
  }
}
Frame { a: base; }
Frame.box { w: @auto; n: @none; p: @position-absolute; q: @position-relative; }
#main { s: name; h: #8abc; k: #ff px; }
.box { }
Frame Panel .x #y { t: Obj { inset: Insets { size: 4; }; l: 1; }; }
PushButton.kiv-mainmenu-item-button#buttonConfig { m: -#10; }
A#i.c.d { u: 1; }
)";

TEST(WstyParser, FullSheetBuildsRulesInOrder) {
  StyleSheet sheet;
  ASSERT_FALSE(parseInto(kFullSheet, sheet).has_value());
  // Blocks and constants add no rule of their own; the nine are the selectors with braces, the
  // empty ".box" among them.
  ASSERT_EQ(sheet.size(), 9u);
  // Rules in cascade order: by ids, then classes, then types; equal ones in added order.
  auto find = [&](auto pred) -> const StyleRule* {
    // Walks in cascade order and returns the first match. The pointers reach into the sheet and
    // hold because nothing is added to it after the parse.
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      if (pred(sheet.rule(i))) return &sheet.rule(i);
    }
    return nullptr;
  };
  const StyleRule* innerFrame = find([](const StyleRule& r) { return r.properties.count("b"); });
  ASSERT_NE(innerFrame, nullptr);
  // "inner = base" was worked out where base is 3, so both properties are the plain number 3 and
  // not the outer 10px.
  EXPECT_EQ(prop(*innerFrame, "a"), (LayoutProperty{LayoutProperty::Number, 3}));
  EXPECT_EQ(prop(*innerFrame, "b"), (LayoutProperty{LayoutProperty::Number, 3}));
  // 0x80FF0000 does not fit a positive int32, so the expected value is cast to the same bit
  // pattern.
  EXPECT_EQ(prop(*innerFrame, "c"), (LayoutProperty{LayoutProperty::Number, static_cast<std::int32_t>(0x80FF0000u)}));

  const StyleRule* child = find([](const StyleRule& r) { return r.properties.count("d"); });
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(child->selector.parts.size(), 2u);
  EXPECT_EQ(child->selector.parts[0], (SelectorPart{"Frame", "", ""}));
  EXPECT_EQ(child->selector.parts[1], (SelectorPart{"Panel", "body", ""}));
  // One combinator fewer than parts: each stands between two neighbours.
  EXPECT_EQ(child->selector.combinators, std::vector<std::int32_t>{Selector::kChild});
  // "deep" comes from the same block, and the blank before "px" does not matter. "wide" on the
  // next line is found in the outermost scope, two blocks further out.
  EXPECT_EQ(prop(*child, "d"), (LayoutProperty{LayoutProperty::Pixels, -4}));
  EXPECT_EQ(prop(*child, "e"), (LayoutProperty{LayoutProperty::Percent, 50}));

  // Both plain Frame rules have "a", so the lack of "b" picks the outer one.
  const StyleRule* outerFrame = find([](const StyleRule& r) { return r.properties.count("a") && !r.properties.count("b"); });
  ASSERT_NE(outerFrame, nullptr);
  EXPECT_EQ(prop(*outerFrame, "a"), (LayoutProperty{LayoutProperty::Pixels, 10}));

  const StyleRule* keywords = find([](const StyleRule& r) { return r.properties.count("w"); });
  ASSERT_NE(keywords, nullptr);
  EXPECT_EQ(keywords->selector.parts[0], (SelectorPart{"Frame", "", "box"}));
  EXPECT_EQ(prop(*keywords, "w"), (LayoutProperty{LayoutProperty::Auto, 0}));
  EXPECT_EQ(prop(*keywords, "n"), (LayoutProperty{LayoutProperty::None, 0}));
  EXPECT_EQ(prop(*keywords, "p"), (LayoutProperty{LayoutProperty::Position, 1}));
  EXPECT_EQ(prop(*keywords, "q"), (LayoutProperty{LayoutProperty::Position, 0}));

  const StyleRule* idRule = find([](const StyleRule& r) { return r.properties.count("s"); });
  ASSERT_NE(idRule, nullptr);
  EXPECT_EQ(idRule->selector.parts[0], (SelectorPart{"", "main", ""}));
  // The sheet's raw literal is broken off around these two bytes, since escapes are not read
  // inside a raw string.
  EXPECT_EQ(*styleValueAs<std::string>(idRule->properties.at("s")), "\x82\xA0 text");
  EXPECT_EQ(prop(*idRule, "h"), (LayoutProperty{LayoutProperty::Number, 0x8abc}));
  // A hex number can carry a unit as well: "#ff px" is 255 pixels.
  EXPECT_EQ(prop(*idRule, "k"), (LayoutProperty{LayoutProperty::Pixels, 0xff}));

  // A rule without properties is still kept in the sheet.
  const StyleRule* empty = find([](const StyleRule& r) { return r.properties.empty(); });
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->selector.parts[0], (SelectorPart{"", "", "box"}));

  const StyleRule* descendants = find([](const StyleRule& r) { return r.properties.count("t"); });
  ASSERT_NE(descendants, nullptr);
  EXPECT_EQ(descendants->selector.parts,
            (std::vector<SelectorPart>{{"Frame", "", ""}, {"Panel", "", ""}, {"", "", "x"}, {"", "y", ""}}));
  // Four parts parted by blanks give three equal combinators.
  EXPECT_EQ(descendants->selector.combinators, (std::vector<std::int32_t>{1, 1, 1}));
  const auto* object = styleValueAs<std::shared_ptr<const TestObject>>(descendants->properties.at("t"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ((*object)->type, "Obj");
  EXPECT_EQ((*object)->properties.size(), 2u);
  // The inner object is made first, since it is handed to the factory as one of the outer object's
  // properties.
  const auto* inset = styleValueAs<std::shared_ptr<const TestObject>>((*object)->properties.at("inset"));
  ASSERT_NE(inset, nullptr);
  EXPECT_EQ((*inset)->type, "Insets");

  const StyleRule* all3 = find([](const StyleRule& r) { return r.properties.count("m"); });
  ASSERT_NE(all3, nullptr);
  // The fields are type, id and class in that order, although the sheet writes the class before
  // the id.
  EXPECT_EQ(all3->selector.parts,
            (std::vector<SelectorPart>{{"PushButton", "buttonConfig", "kiv-mainmenu-item-button"}}));
  EXPECT_EQ(prop(*all3, "m"), (LayoutProperty{LayoutProperty::Number, -16}));

  // Two suffixes at most: a third starts a new part joined as a descendant.
  const StyleRule* third = find([](const StyleRule& r) { return r.properties.count("u"); });
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->selector.parts, (std::vector<SelectorPart>{{"A", "i", "c"}, {"", "", "d"}}));
  EXPECT_EQ(third->selector.combinators, std::vector<std::int32_t>{Selector::kDescendant});

  // The order: the two id-free, class-free Frame rules first, the id rules last.
  EXPECT_EQ(&sheet.rule(0), innerFrame);
  // These two weigh the same, so the order of the text decides, and the one in the block was
  // written first.
  EXPECT_EQ(&sheet.rule(1), outerFrame);
  // One id, two classes and a type: both parts count together, which puts it above the other rules
  // with one id.
  EXPECT_EQ(&sheet.rule(8), third);
}

TEST(WstyParser, AcceptedForms) {
  struct Case {
    const char* text;
    std::size_t rules;
  };
  // The rule counts show what leaves no trace, such as comments, empty blocks and constants, and
  // that blanks around ">" and before ";" are optional. A property given twice is no error, unlike
  // a constant given twice in one scope.
  const Case cases[] = {
      {"", 0},
      {"  \n\t// only a comment\n// and one more", 0},
      {"// comment at the end without a line end", 0},
      {"A{}", 1},
      {"A { }\nB{x:1;}", 2},
      {"{ { } }", 0},
      {"A>B{}", 1},
      {"A > B > C { x : 1 ; }", 1},
      {"c = 1; { c = 2; } A { v: c; }", 1},
      {"A { x: 1; x: 2px; }", 1},
  };
  for (const auto& c : cases) {
    StyleSheet sheet;
    const auto error = parseInto(c.text, sheet);
    EXPECT_FALSE(error.has_value()) << c.text << ": " << (error ? error->message : "");
    EXPECT_EQ(sheet.size(), c.rules) << c.text;
  }
  // The toolkit's own part classes begin with "-wul-".
  StyleSheet parts;
  ASSERT_FALSE(parseInto("ScrollBar > PushButton.-wul-thumb { }", parts));
  EXPECT_EQ(parts.rule(0).selector.parts[1], (SelectorPart{"PushButton", "", "-wul-thumb"}));
  // "10 px" is "10px"; a later entry of the same name replaces the earlier one.
  StyleSheet sheet;
  ASSERT_FALSE(parseInto("a = 10 px; b = 10px; A { x: a; y: b; z: 1; z: 2; }", sheet));
  // Two missing properties would compare equal too, so the next line pins the value itself.
  EXPECT_EQ(prop(sheet.rule(0), "x"), prop(sheet.rule(0), "y"));
  EXPECT_EQ(prop(sheet.rule(0), "x"), (LayoutProperty{LayoutProperty::Pixels, 10}));
  EXPECT_EQ(prop(sheet.rule(0), "z"), (LayoutProperty{LayoutProperty::Number, 2}));
}

TEST(WstyParser, ShadowedConstantIsSeenInItsBlockOnly) {
  StyleSheet sheet;
  ASSERT_FALSE(parseInto("c = 1;\n{ c = 2; In { v: c; } }\nOut { v: c; }", sheet));
  ASSERT_EQ(sheet.size(), 2u);
  // Each selector is a single type name, so the two rules weigh the same and stay in the order of
  // the text.
  EXPECT_EQ(sheet.rule(0).selector.parts[0].typeName, "In");
  EXPECT_EQ(prop(sheet.rule(0), "v").value, 2);
  EXPECT_EQ(prop(sheet.rule(1), "v").value, 1);
  // A constant of an inner block is gone after it.
  StyleSheet other;
  const auto error = parseInto("{ c = 2; }\nOut { v: c; }", other);
  ASSERT_TRUE(error);
  // The name must not resolve to the closed block's 2; the parse fails instead.
  EXPECT_EQ(error->message, "Undefined constant symbol 'c'.");
}

// One bad sheet with the error it must give. Lines and columns start at 1 and mark where the
// parser noticed the problem, which can be after its cause: "A { x: 1 }" is reported at the "}" in
// column 10, where ";" was due, and a duplicate constant at the ";" that ends it. A refused object
// is reported at the token after its closing brace, be it a ";" or a line end.
struct Malformed {
  const char* text;
  const char* message;
  int line, column;
};

// One row per message, and the errors the edge cases call for.
const Malformed kMalformed[] = {
    {"A { x: 1; };", "syntax error.", 1, 12},
    {"A { x: 1 }", "syntax error.", 1, 10},
    {"}", "syntax error.", 1, 1},
    {";", "syntax error.", 1, 1},
    {"A {", "syntax error.", 1, 4},
    {"{\n  A { }\n", "syntax error.", 3, 1},
    {"A { x: 12345678901; }", "syntax error.", 1, 8},
    {"A { x: 4294967296; }", "syntax error.", 1, 8},
    {"A { x: #123456789; }", "syntax error.", 1, 8},
    {"A { x: 1e; }", "syntax error.", 1, 9},
    {"A { x: \"open; }", "syntax error.", 1, 8},
    {"A { x: \"\x82\"; }", "syntax error.", 1, 8},
    {"A { x: \"\x82", "syntax error.", 1, 8},
    {"A { x: @big; }", "syntax error.", 1, 8},
    {"A { x: # ff; }", "syntax error.", 1, 9},
    {"#1a { }", "syntax error.", 1, 1},
    {"A > { }", "syntax error.", 1, 5},
    {"A. b { }", "syntax error.", 1, 3},
    {"A { 1: 2; }", "syntax error.", 1, 5},
    {"A { x: y z; }", "syntax error.", 1, 10},
    {"c = #ffzz;", "Cannot convert 'ffzz' to hexadecimal number.", 1, 6},
    {"A {\n  x: #ffffffff1;\n}", "Cannot convert 'ffffffff1' to hexadecimal number.", 2, 7},
    {"A {\n  x: #1ffffffff;\n}", "syntax error.", 2, 6},
    {"\nA\n+ B { }", "Unsupported selector '+' detected.", 3, 1},
    {"A#x#y { }", "Duplicate ID selector.", 1, 5},
    {"#x.c#y { }", "Duplicate ID selector.", 1, 6},
    {".a.b { }", "Duplicate class selector.", 1, 4},
    {"c = 1;\nc = 2;", "Duplicate constant symbol 'c'.", 2, 6},
    {"c = \"s\";\n{ d = 1; }\nc = 2 ;", "Duplicate constant symbol 'c'.", 3, 7},
    {"\n\nA {\n  x: y;\n}", "Undefined constant symbol 'y'.", 4, 7},
    {"A { x: Refused { a: 1; }; }",
     "Cannot create a type 'Refused' object. Undefined type name or invalid creation properties.", 1, 25},
    {"A { x: Ok {\n  y: Refused { }\n  ; }; }",
     "Cannot create a type 'Refused' object. Undefined type name or invalid creation properties.", 2, 17},
};

TEST(WstyParser, MalformedSnippetsReportMessageLineAndColumn) {
  for (const auto& row : kMalformed) {
    // With CRLF ends the same line and column are expected, so the CR must not shift them.
    for (const std::string& text : {std::string(row.text), crlf(row.text)}) {
      StyleSheet sheet;
      const auto error = parseInto(text, sheet);
      // Stops here if the bad text was accepted, as the lines below read the error.
      ASSERT_TRUE(error.has_value()) << row.text;
      EXPECT_EQ(error->message, row.message) << row.text;
      EXPECT_EQ(error->line, row.line) << row.text;
      EXPECT_EQ(error->column, row.column) << row.text;
    }
  }
}

// A rule goes into the sheet once it is complete and is not taken back: A and B stay, while C
// fails at the ";" with no value before it.
TEST(WstyParser, RulesBeforeAnErrorStayAndNullErrorIsAllowed) {
  StyleSheet sheet;
  const std::string text = "A { } B { } C { x: ; }";
  io::MemoryInputStream in(text.data(), text.data() + text.size());
  TestFactory factory;
  // Called directly, because parseInto always passes a place for the error.
  EXPECT_FALSE(parseStyleSheet(in, nullptr, sheet, factory));
  EXPECT_EQ(sheet.size(), 2u);
}

TEST(WstyParser, DeepNestingIsAnErrorNotACrash) {
  // Deep enough that one stack frame per level could use up the stack; the parser has to stop at
  // its limit long before the end of the text.
  const int n = 100000;
  struct Case {
    std::string text;
    int column;
  };
  std::string objects = "A { x: ";
  for (int i = 0; i < n; ++i) objects += "O { x: ";
  // The first text takes one column per level, so the first brace over the limit is at the limit +
  // 1. In the second, "A { x: " and each "O { x: " take 7 columns, and the refused brace is the
  // third character of the next object. With a limit of 2 that would be 7 + 14 + 3 = 24. The
  // rule's own brace does not count as a level.
  const Case cases[] = {
      {std::string(n, '{'), Parser::kMaxNesting + 1},
      {objects, 7 + 7 * Parser::kMaxNesting + 3},
  };
  for (const auto& c : cases) {
    StyleSheet sheet;
    const auto error = parseInto(c.text, sheet);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "syntax error.");
    EXPECT_EQ(error->line, 1);
    EXPECT_EQ(error->column, c.column);
  }
  // Up to the limit the nesting is accepted.
  StyleSheet sheet;
  const int ok = Parser::kMaxNesting;
  // Round brackets pick the string constructor with a count and a character. The balanced blocks
  // hold no rule, so only the depth is tested.
  EXPECT_FALSE(parseInto(std::string(ok, '{') + std::string(ok, '}'), sheet).has_value());
}

}  // namespace
}  // namespace vell::wul::wsty
