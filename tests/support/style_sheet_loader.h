#pragma once
// Style sheets for the toolkit tests, loaded into the process-wide sheet the components read
// their styles from.
#include <gtest/gtest.h>

#include <string>

#include "framework/io/stream_memory.h"
#include "framework/ui/style_factory.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/wsty_parser.h"

namespace vell::wul {

// Replaces the process-wide sheet with `text`, its objects made by `factory`; a parse error
// fails the test and names its place.
inline void loadTestStyleSheet(const std::string& text, StyleSheetObjectFactory& factory) {
  getStyleSheet().clear();
  io::MemoryInputStream in(text.data(), text.data() + text.size());
  wsty::ParseError error;
  ASSERT_TRUE(wsty::parseStyleSheet(in, &error, getStyleSheet(), factory))
      << error.message << " at " << error.line << ":" << error.column;
}

}  // namespace vell::wul
