#include "engine/scene/stage_name_pattern.h"

#include <boost/xpressive/xpressive_dynamic.hpp>

namespace kiv5stage {

struct StageNamePattern::Compiled {
  boost::xpressive::sregex regex;
};

StageNamePattern::StageNamePattern(std::string pattern) : text_(std::move(pattern)) {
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
