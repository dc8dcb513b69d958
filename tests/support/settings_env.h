#pragma once
// A test's own settings store, data folder and home: every XDG folder points into a fresh
// temporary folder, and the platform's debug output (where the warnings go) is captured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_shell.h"
#include "tests/support/temp_folder.h"

namespace vell::io::testing {

class SettingsEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", (root.path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root.path() / "machine").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    std::filesystem::create_directories(root.path() / "home");
    platform::headless::resetShell();
    platform::headless::clearDebugOutput();
    platform::headless::captureDebugOutput(true);
  }
  void TearDown() override {
    platform::headless::captureDebugOutput(false);
    platform::headless::resetShell();
  }
  // The warnings reported so far, one per line.
  std::string warnings() const {
    std::string all;
    for (const auto& line : platform::headless::debugOutput()) all += line;
    return all;
  }
  // The store file of a key path below the user's store ("SOFTWARE/Maker/Game").
  std::filesystem::path storeFile(const std::string& key) const {
    return root.path() / "config" / "vell-registry" / key / ".values";
  }

  TempFolder root;
};

}  // namespace vell::io::testing
