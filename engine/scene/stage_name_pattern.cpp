#include "engine/scene/stage_name_pattern.h"

#include <algorithm>

#include <boost/xpressive/xpressive_dynamic.hpp>

namespace kiv5stage {

namespace {

// The regular-expression compiler descends once per group; a pattern nested deeper than this
// (from a corrupt system context, say) would exhaust the stack instead of being refused.
constexpr int kMaxGroupDepth = 256;

// Why the compiler cannot be given the pattern, or null. Besides deep nesting, it mishandles
// what it should report as errors: a counted repetition ("{m}", "{m,}", "{m,n}") of at most zero
// fails an internal check, long counts overflow its count reading, an empty quote ("\Q\E")
// fails a check, a comment ("(?#...)") holding '*', '+' or '?' never ends its reading, a
// class that does not close is read past its end, an empty class name after a
// negation ("[:^:]") fails a check, and a back-reference to a group the pattern lacks reads
// past its groups when matched (the compiler is given each of these in
// tests/engine/scene/stage_name_compiler_test.cpp). Escapes, quotes and character classes are
// passed over as the compiler reads them.
const char* refusal(const std::string& p) {
  const std::size_t n = p.size();
  // Digits from j on (moving j past them), saturated above the limit; false when there are none.
  const auto number = [&](std::size_t& j, std::uint32_t& value) {
    const std::size_t from = j;
    value = 0;
    for (; j < n && p[j] >= '0' && p[j] <= '9'; ++j)
      value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(p[j] - '0'),
                                      StageNamePattern::kMaxRepetition + 1);
    return j > from;
  };
  // Looked for everywhere, whatever the scan below takes for a class or a quote, where the
  // compiler may read them otherwise: an empty negated class name, empty quotes, counts and
  // comments.
  if (p.find("[:^:]") != std::string::npos) return "an empty class name";
  if (p.find("\\Q\\E") != std::string::npos || (n >= 2 && p.compare(n - 2, 2, "\\Q") == 0)) return "an empty quote";
  for (std::size_t at = p.find('{'); at != std::string::npos; at = p.find('{', at + 1)) {
    // The compiler reads the counts whether or not a '}' follows.
    std::size_t j = at + 1;
    std::uint32_t least = 0, most = 0;
    if (!number(j, least)) continue;
    bool bounded = true;
    if (j < n && p[j] == ',') {
      ++j;
      bounded = number(j, most);
    } else {
      most = least;
    }
    if (least > StageNamePattern::kMaxRepetition || (bounded && most > StageNamePattern::kMaxRepetition))
      return "a repetition count over its limit";
    if (j < n && p[j] == '}' && bounded && most == 0) return "a repetition of at most zero";
  }
  for (std::size_t at = p.find("(?#"); at != std::string::npos; at = p.find("(?#", at + 1)) {
    // A comment runs to the first ')' not escaped; the compiler never ends one that holds a
    // quantifier character, where its reading stops moving (one without a ')' it reports).
    for (std::size_t j = at + 3; j < n && p[j] != ')'; ++j) {
      if (p[j] == '*' || p[j] == '+' || p[j] == '?') return "a comment holding a quantifier";
      if (p[j] == '\\') ++j;
    }
  }
  int depth = 0;
  std::uint32_t groups = 0, highestReference = 0;
  bool inClass = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= n) break;
      const char e = p[i + 1];
      if (e == 'Q' && !inClass) {
        // A quote runs to "\E" or to the end; what it holds is literal.
        const std::size_t close = p.find("\\E", i + 2);
        if (close == std::string::npos) break;
        i = close + 1;
      } else if (e >= '1' && e <= '9') {
        // Counted inside classes too, where it is no reference: a refusal too many is harmless.
        std::size_t j = i + 1;
        std::uint32_t reference = 0;
        number(j, reference);
        highestReference = std::max(highestReference, reference);
        i = j - 1;
      } else {
        ++i;
      }
    } else if (inClass) {
      if (c == ']') {
        inClass = false;
      } else if (c == '[' && i + 1 < n && (p[i + 1] == ':' || p[i + 1] == '=' || p[i + 1] == '.')) {
        // A named class inside ("[:alpha:]") is passed over whole.
        const char closing[] = {p[i + 1], ']', '\0'};
        const std::size_t close = p.find(closing, i + 2);
        if (close != std::string::npos) i = close + 1;
      }
    } else if (c == '[') {
      inClass = true;
      // A ']' right after the opening (or after its negation) is a member, not the end.
      if (i + 1 < n && p[i + 1] == '^') ++i;
      if (i + 1 < n && p[i + 1] == ']') ++i;
    } else if (p.compare(i, 3, "(?#") == 0) {
      // A comment (checked above) holds no group.
      std::size_t j = i + 3;
      for (; j < n && p[j] != ')'; ++j)
        if (p[j] == '\\') ++j;
      i = j;
    } else if (c == '(') {
      if (++depth > kMaxGroupDepth) return "groups nested too deeply";
      if (i + 1 >= n || p[i + 1] != '?' || p.compare(i + 1, 3, "?P<") == 0) ++groups;
    } else if (c == ')' && depth > 0) {
      --depth;
    }
  }
  // The compiler reads past the end of a class that does not close.
  if (inClass) return "an unterminated class";
  if (highestReference > groups) return "a back-reference to a group the pattern lacks";
  return nullptr;
}

}  // namespace

struct StageNamePattern::Compiled {
  boost::xpressive::sregex regex;
};

StageNamePattern::StageNamePattern(std::string pattern) : text_(std::move(pattern)) {
  if (const char* why = refusal(text_)) throw StageNamePatternError(why);
  auto compiled = std::make_shared<Compiled>();
  try {
    compiled->regex = boost::xpressive::sregex::compile(text_, boost::xpressive::regex_constants::ECMAScript);
  } catch (const boost::xpressive::regex_error& e) {
    throw StageNamePatternError(e.what());
  }
  compiled_ = std::move(compiled);
}

bool StageNamePattern::matches(const std::string& name) const {
  try {
    return boost::xpressive::regex_match(name, compiled_->regex);
  } catch (const boost::xpressive::regex_error&) {
    // A match that outgrows the matcher's limits (deep backtracking) counts as no match.
    return false;
  }
}

}  // namespace kiv5stage
