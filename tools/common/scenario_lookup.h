#pragma once
// Which scenario file a companion tool serves, and the game identity it reads from it. Both
// tools find the scenario the same way: every argument is a candidate, whatever its extension;
// without arguments, the ".sec5" files beside the program are. One candidate is the scenario;
// several are offered in the choice dialog; none is reported.
#include <optional>
#include <string>
#include <vector>

#include "tools/common/tool_ui.h"

namespace kiv {
class SecReader;
}

namespace kivtools {

// The texts of one tool's lookup.
struct LookupTexts {
  std::u16string notFound;        // the box when there is no candidate
  std::u16string errorCaption;    // its caption
  std::u16string chooserCaption;  // the choice dialog's caption
};

// The entries of `folder` whose extension is exactly ".sec5" (case-sensitive), as full paths in
// name order; "." and ".." never count.
std::vector<std::u16string> listScenarioFiles(const std::u16string& folder);

// The scenario file: the one candidate, or the one chosen among several; empty when there is
// none (after the box) or the choice was cancelled (without a box).
std::u16string findScenarioFile(const std::vector<std::u16string>& arguments, const std::u16string& programFolder,
                                const LookupTexts& texts, ToolUi& ui);

// What both tools read from the scenario (the option getters the game uses).
struct GameIdentity {
  std::u16string title;              // "Title"
  std::u16string globalAppId;        // the game's single-instance name (kiv::makeGlobalAppId)
  std::u16string manufacturer;       // the map "Registry"
  std::u16string application;
  std::u16string category;
  std::u16string programFolder;      // the scenario's folder, with its trailing separator
};
GameIdentity readGameIdentity(const kiv::SecReader& reader);

}  // namespace kivtools
