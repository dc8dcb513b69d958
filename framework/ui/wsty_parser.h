#pragma once
// The parser of the wsty style-sheet language: constants in nested blocks, rules (a selector and
// its properties) handed to a StyleSheet, and objects built by a ParserObjectFactory.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/ui/style_sheet.h"
#include "framework/ui/style_value.h"
#include "framework/ui/wsty_tokenizer.h"

namespace vell::io {
class InputStream;
}

namespace vell::wul::wsty {

struct ParseError {
  std::string message;
  std::int32_t column = 0;
  std::int32_t line = 0;
};

class ParserObjectFactory {
 public:
  virtual ~ParserObjectFactory() = default;
  // True with the new object in `result`; false for an unknown type name or properties that
  // cannot make one.
  virtual bool create(const std::string& typeName, const PropertyMap& properties, StyleValue& result) = 0;
};

class Parser {
 public:
  // Blocks and objects nested deeper than this are refused, so a sheet cannot exhaust the stack.
  static constexpr int kMaxNesting = 256;

  Parser(io::InputStream& in, StyleSheet& sheet, ParserObjectFactory& factory, int codePage = 0);
  // The whole input as the outermost block; throws ParseError.
  void parse();

 private:
  const Token& peek(int ahead = 0);
  Token take();
  bool skipSpace();
  void expect(char punct);
  [[noreturn]] void fail(const std::string& message, const Token& at);
  [[noreturn]] void syntaxError(const Token& at) { fail("syntax error.", at); }
  void enterNesting(const Token& at);

  void parseBlock();
  void parseConstant(const std::string& name);
  void defineConstant(const std::string& name, StyleValue value, const Token& at);
  StyleValue lookupConstant(const std::string& name, const Token& at);
  // An object, a constant reference, or a literal.
  StyleValue parseValue();
  // A number or "#" colour with its unit, a string, or a keyword.
  StyleValue parseLiteral();
  StyleValue parseUnit(std::int32_t number);
  StyleValue createObject(const std::string& typeName, const PropertyMap& properties, const Token& at);
  void parseRule(Token first, bool spaceAfterFirst);
  Selector parseSelector(Token first, bool spaceAfterFirst);
  SelectorPart parseSelectorPart(Token first, bool spaceAfterFirst);
  PropertyMap parsePropertyList();
  // One "name: value;" into the list; a later name replaces an earlier one.
  void parseProperty(PropertyMap& properties);

  Tokenizer tokenizer_;
  Token ahead_[2];
  int aheadCount_ = 0;
  int depth_ = 0;
  int nesting_ = 0;
  std::vector<PropertyMap> scopes_;
  StyleSheet& sheet_;
  ParserObjectFactory& factory_;
};

// Parses the whole stream into `sheet` (rules are added as they complete and stay after an
// error). False on the first error, reported in `error` when it is not null.
bool parseStyleSheet(io::InputStream& in, ParseError* error, StyleSheet& sheet, ParserObjectFactory& factory);

}  // namespace vell::wul::wsty
