/*
 * Recursive-descent parser that turns the token stream into rules for a style sheet, resolving
 * constants and building objects on the way. parse() runs the outermost block; a block opens a
 * scope for constants and holds nested blocks, constant definitions and rules. Tokens pass through
 * a two-slot look-ahead, so a reference from peek() goes stale at the next take(). Errors are
 * thrown as ParseError and unwind the whole recursion until parseStyleSheet() turns them into a
 * false return.
 */
#include "framework/ui/wsty_parser.h"

#include <utility>

#include "framework/io/stream.h"

namespace vell::wul::wsty {

Parser::Parser(io::InputStream& in, StyleSheet& sheet, ParserObjectFactory& factory, int codePage)
    : tokenizer_(in, codePage), sheet_(sheet), factory_(factory) {}

// `ahead` may be 0 or 1, as the buffer has two slots.
const Token& Parser::peek(int ahead) {
  while (aheadCount_ <= ahead) ahead_[aheadCount_++] = tokenizer_.next();
  return ahead_[ahead];
}

// The second slot moves down even when it holds no token; aheadCount_ alone says which slots are
// valid.
Token Parser::take() {
  peek();
  Token t = std::move(ahead_[0]);
  ahead_[0] = std::move(ahead_[1]);
  --aheadCount_;
  return t;
}

bool Parser::skipSpace() {
  bool skipped = false;
  while (peek().kind == Space || peek().kind == Comment) {
    take();
    skipped = true;
  }
  return skipped;
}

// Spaces are not skipped here, so a caller that allows them must call skipSpace() first.
void Parser::expect(char punct) {
  if (!peek().isPunct(punct)) syntaxError(peek());
  take();
}

void Parser::fail(const std::string& message, const Token& at) {
  throw ParseError{message, at.column, at.line};
}

// Blocks and objects share this counter: 256 levels of any mix pass, the 257th is an error.
// Callers lower it again after a normal return.
void Parser::enterNesting(const Token& at) {
  if (++nesting_ > kMaxNesting) syntaxError(at);
}

void Parser::parse() {
  depth_ = 0;
  nesting_ = 0;
  parseBlock();
}

// depth_ is 1 in the outermost block. Only there may the input end, and only deeper does '}' close
// a block, so a stray '}' or an unclosed block is a syntax error. Blocks limit constants, not
// rules: a rule goes to the sheet without its block.
void Parser::parseBlock() {
  ++depth_;
  scopes_.emplace_back();
  for (;;) {
    skipSpace();
    const Token& t = peek();
    if (t.isPunct('{')) {
      enterNesting(t);
      take();
      parseBlock();
      --nesting_;
    } else if (t.kind == Identifier) {
      Token name = take();
      // Looking for '=' means skipping the space behind the name. The flag remembers it, because
      // "a .b" and "a.b" are different selectors.
      const bool spaced = skipSpace();
      if (peek().isPunct('=')) {
        parseConstant(name.text);
      } else {
        parseRule(std::move(name), spaced);
      }
    } else if (t.isPunct('.') || t.isPunct('#')) {
      parseRule(take(), false);
    } else if (t.isPunct('}') && depth_ > 1) {
      take();
      break;
    } else if (t.kind == End && depth_ == 1) {
      break;
    } else {
      syntaxError(t);
    }
  }
  scopes_.pop_back();
  --depth_;
}

void Parser::parseConstant(const std::string& name) {
  expect('=');
  skipSpace();
  // The value is parsed before the name is defined, so "x = x;" in an inner block copies the outer
  // x.
  StyleValue value = parseValue();
  defineConstant(name, std::move(value), peek());
  skipSpace();
  expect(';');
}

void Parser::defineConstant(const std::string& name, StyleValue value, const Token& at) {
  // Only the innermost scope is checked: a nested block may hide an outer constant, but one block
  // cannot define a name twice.
  auto& scope = scopes_.back();
  if (scope.count(name)) fail("Duplicate constant symbol '" + name + "'.", at);
  scope.emplace(name, std::move(value));
}

StyleValue Parser::lookupConstant(const std::string& name, const Token& at) {
  // Searches from the innermost scope outwards, so a hiding constant wins. A constant has to be
  // defined before its first use.
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
    auto found = it->find(name);
    if (found != it->end()) return found->second;
  }
  fail("Undefined constant symbol '" + name + "'.", at);
}

// Space may stand before the unit, so "10 px" equals "10px". Any other token stays unread and the
// number has no unit.
StyleValue Parser::parseUnit(std::int32_t number) {
  skipSpace();
  if (peek().isPunct('%')) {
    take();
    return LayoutProperty{LayoutProperty::Percent, number};
  }
  if (peek().kind == Identifier && peek().text == "px") {
    take();
    return LayoutProperty{LayoutProperty::Pixels, number};
  }
  return LayoutProperty{LayoutProperty::Number, number};
}

namespace {

// The whole text as an unsigned 32-bit hexadecimal number.
bool parseHexName(const std::string& text, std::uint32_t& value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + static_cast<unsigned>(d);
    // Testing after each digit keeps v under 2^36, so the 64-bit sum cannot overflow; a ninth "f"
    // is refused here.
    if (v > 0xFFFFFFFFull) return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

StyleValue Parser::parseValue() {
  if (peek().kind != Identifier) return parseLiteral();
  const Token name = take();
  skipSpace();
  if (peek().isPunct('{')) {
    enterNesting(peek());
    PropertyMap properties = parsePropertyList();
    --nesting_;
    return createObject(name.text, properties, peek());
  }
  // A constant must be the whole value: with only ';' allowed behind it, it cannot be given a
  // unit.
  if (peek().isPunct(';')) return lookupConstant(name.text, peek());
  syntaxError(peek());
}

StyleValue Parser::parseLiteral() {
  const Token& t = peek();
  switch (t.kind) {
    case Number: {
      // take() changes the token that t refers to, so the number is read from the returned copy.
      const std::int32_t n = take().value;
      return parseUnit(n);
    }
    case String: return StyleValue(take().text);
    case Auto: take(); return LayoutProperty{LayoutProperty::Auto, 0};
    case None: take(); return LayoutProperty{LayoutProperty::None, 0};
    case Position: return LayoutProperty{LayoutProperty::Position, take().value};
    case Punct:
      // A colour starting with a letter, such as "#ff8000", arrives as '#' and a name; "#00ff00"
      // is already a Number token.
      if (t.isPunct('#')) {
        take();
        if (peek().kind != Identifier) syntaxError(peek());
        const Token name = take();
        std::uint32_t bits = 0;
        if (!parseHexName(name.text, bits)) {
          fail("Cannot convert '" + name.text + "' to hexadecimal number.", name);
        }
        return parseUnit(static_cast<std::int32_t>(bits));
      }
      break;
    default: break;
  }
  syntaxError(t);
}

// `at` is the token after the object's closing brace, and errors report that position.
StyleValue Parser::createObject(const std::string& typeName, const PropertyMap& properties, const Token& at) {
  StyleValue result;
  if (!factory_.create(typeName, properties, result)) {
    fail("Cannot create a type '" + typeName + "' object. Undefined type name or invalid creation properties.", at);
  }
  return result;
}

void Parser::parseRule(Token first, bool spaceAfterFirst) {
  Selector selector = parseSelector(std::move(first), spaceAfterFirst);
  PropertyMap properties = parsePropertyList();
  sheet_.addRule(std::move(selector), std::move(properties));
}

// There is one combinator fewer than parts: combinators[i] joins parts[i] and parts[i + 1]. "a > b
// c" gives three parts with kChild, then kDescendant.
Selector Parser::parseSelector(Token first, bool spaceAfterFirst) {
  Selector selector;
  selector.parts.push_back(parseSelectorPart(std::move(first), spaceAfterFirst));
  for (;;) {
    skipSpace();
    const Token& t = peek();
    if (t.isPunct('{')) break;
    if (t.isPunct('+')) fail("Unsupported selector '+' detected.", t);
    if (t.isPunct('>')) {
      take();
      skipSpace();
      selector.combinators.push_back(Selector::kChild);
      selector.parts.push_back(parseSelectorPart(take(), false));
    } else if (t.kind == Identifier || t.isPunct('#') || t.isPunct('.')) {
      selector.combinators.push_back(Selector::kDescendant);
      selector.parts.push_back(parseSelectorPart(take(), false));
    } else {
      syntaxError(t);
    }
  }
  return selector;
}

SelectorPart Parser::parseSelectorPart(Token first, bool spaceAfterFirst) {
  SelectorPart part;
  if (first.kind == Identifier) {
    part.typeName = first.text;
    // The space ended this part, so a following ".b" becomes a descendant part in parseSelector().
    if (spaceAfterFirst) return part;
  } else if (first.isPunct('#') || first.isPunct('.')) {
    if (peek().kind != Identifier) syntaxError(peek());
    (first.isPunct('#') ? part.id : part.className) = take().text;
  } else {
    syntaxError(first);
  }
  for (int suffix = 0; suffix < 2; ++suffix) {
    const bool isId = peek().isPunct('#');
    // The second look-ahead slot is needed here: '#' or '.' counts as a suffix only with a name
    // right behind it. "a#b.c" fills type, id and class.
    if (!(isId || peek().isPunct('.')) || peek(1).kind != Identifier) break;
    take();
    const Token name = take();
    std::string& slot = isId ? part.id : part.className;
    if (!slot.empty()) fail(isId ? "Duplicate ID selector." : "Duplicate class selector.", name);
    slot = name.text;
  }
  return part;
}

// Serves rules and objects alike. A property value may be an object, which leads back here through
// parseValue(); enterNesting() bounds that recursion.
PropertyMap Parser::parsePropertyList() {
  expect('{');
  PropertyMap properties;
  for (;;) {
    skipSpace();
    if (peek().isPunct('}')) {
      take();
      return properties;
    }
    parseProperty(properties);
  }
}

void Parser::parseProperty(PropertyMap& properties) {
  if (peek().kind != Identifier) syntaxError(peek());
  std::string name = take().text;
  skipSpace();
  expect(':');
  skipSpace();
  properties[name] = parseValue();
  skipSpace();
  // The ';' is required after the last property too.
  expect(';');
}

// Only ParseError becomes false; an exception of another type passes through to the caller.
bool parseStyleSheet(io::InputStream& in, ParseError* error, StyleSheet& sheet, ParserObjectFactory& factory) {
  try {
    Parser parser(in, sheet, factory);
    parser.parse();
    return true;
  } catch (const ParseError& e) {
    if (error) *error = e;
    return false;
  }
}

}  // namespace vell::wul::wsty
