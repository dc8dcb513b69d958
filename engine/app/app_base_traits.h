#pragma once
// The engine assembly record: every engine object of the running game, held in a fixed member
// order (the teardown releases them in the reverse order). The scenario check fills the
// scenario reader before anything else is built.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class SecReader;
class AppBase;

struct AppBaseTraits {
  AppBase* application = nullptr;      // not owned
  std::shared_ptr<SecReader> secReader;

  // Reads the scenario; on success it becomes the record's reader, else the record is left as
  // it was.
  bool openScenario(const std::u16string& path);
  // The scenario was made for this program (name, compatible version, highest extension
  // version). False without a scenario.
  bool checkScenarioIdentity(const std::u16string& applicationName, std::int32_t compatibleVersion,
                             std::int32_t extensionVersion) const;
  // Every required file is a file that exists. Missing ones are added to `missing` (when given)
  // as "<name as written> (<resolved path>)", all of them, in scenario order.
  bool checkRequiredFiles(std::vector<std::u16string>* missing) const;
};

}  // namespace kiv
