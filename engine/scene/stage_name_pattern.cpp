#include "engine/scene/stage_name_pattern.h"

#include <algorithm>

#include <boost/xpressive/xpressive_dynamic.hpp>

namespace kiv5stage {

namespace {

// The regular-expression compiler descends once per group; a pattern nested deeper than this
// (from a corrupt system context, say) would exhaust the stack instead of being refused.
constexpr int kMaxGroupDepth = 256;

int groupDepth(const std::string& pattern) {
  int depth = 0, deepest = 0;
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (inClass) {
      inClass = c != ']';
    } else if (c == '[') {
      inClass = true;
    } else if (c == '(') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ')' && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// True when a counted repetition allows at most zero ("{0}", "{0,0}"): the compiler fails an
// internal check on it instead of reporting an error, so such a pattern is refused first.
bool hasZeroRepetition(const std::string& pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') continue;
    std::size_t j = i + 1;
    const auto zeros = [&] {
      const std::size_t from = j;
      while (j < pattern.size() && pattern[j] == '0') ++j;
      return j > from && (j >= pattern.size() || pattern[j] < '0' || pattern[j] > '9');
    };
    if (!zeros()) continue;
    if (j < pattern.size() && pattern[j] == '}') return true;
    if (j < pattern.size() && pattern[j] == ',') {
      ++j;
      if (zeros() && j < pattern.size() && pattern[j] == '}') return true;
    }
  }
  return false;
}

}  // namespace

struct StageNamePattern::Compiled {
  boost::xpressive::sregex regex;
};

StageNamePattern::StageNamePattern(std::string pattern) : text_(std::move(pattern)) {
  if (groupDepth(text_) > kMaxGroupDepth) throw StageNamePatternError("groups nested too deeply");
  if (hasZeroRepetition(text_)) throw StageNamePatternError("a repetition of at most zero");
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
