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

}  // namespace

struct StageNamePattern::Compiled {
  boost::xpressive::sregex regex;
};

StageNamePattern::StageNamePattern(std::string pattern) : text_(std::move(pattern)) {
  if (groupDepth(text_) > kMaxGroupDepth) throw StageNamePatternError("groups nested too deeply");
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
