#pragma once
// The objects whose saved blocks the play-state fuzz targets read: a scenario with check-point
// zones, the check list and the fast-forward state over it, two user commands with the
// scenario's disabled list and a command group, and the screen and graph areas over one
// effector. Seeders and targets share it, so the seeds are blocks these very objects wrote.
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/events/cpm_check_list.h"
#include "engine/events/exec_speed.h"
#include "engine/events/user_cmd.h"
#include "engine/events/user_cmd_commands.h"
#include "engine/layers/graph_area.h"
#include "engine/layers/image_effector.h"
#include "engine/layers/screen_area.h"
#include "engine/script/sec_reader.h"
#include "framework/platform/platform.h"
#include "framework/io/stream_memory.h"
#include "framework/screen/component.h"
#include "tests/support/sec_writer.h"

namespace playstatefuzz {

struct NamedCmd : kiv::UserCmd {
  using UserCmd::UserCmd;
  void execute() override { finish(1); }
};

struct Scene {
  Scene() {
    using vell::testsupport::Opt;
    std::vector<Opt> zones;
    for (auto [name, lower, upper] : {std::tuple{u"A", 0, 10}, {u"B", 10, 30}, {u"C", 30, 33}}) {
      zones.push_back(Opt::map({{"Name", Opt::str(name)}, {"IdLower", Opt::integer(lower)}, {"IdUpper", Opt::integer(upper)}}));
    }
    const auto file = vell::testsupport::SecWriter()
                          .charset(65001, 65001, 65001)
                          .options(Opt::map({{"CPM_COUNT", Opt::integer(40)}, {"CPM_ZONES", Opt::tuple(zones)}}))
                          .bytes();
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
    reader.open(in, u"/tmp/vell-fuzz/game.sec5");
    checks = std::make_unique<kiv::CpmCheckList>(&reader);
    speed = std::make_unique<kiv::ExecSpeed>(checks.get());
    manager.add(std::make_shared<NamedCmd>(u"Save"));
    manager.add(std::make_shared<NamedCmd>(u"Load"));
    disabled = std::make_unique<kiv::UserCmdCmdExecutor::DisabledUserCmdContainer>(manager);
    group.add(manager.find(u"Save"));
    screenArea = vell::imagecompo::makeComponent<kiv::ScreenArea>(&effector);
    screenArea->setRect(vell::Rect(0, 0, 16, 12));
    screenArea->setVisible(true);
    graphArea = vell::imagecompo::makeComponent<kiv::GraphArea>(&reader, &effector);
    graphArea->setVisible(true);
    screenArea->addChild(graphArea.get());
  }

  kiv::SecReader reader;
  std::unique_ptr<kiv::CpmCheckList> checks;
  std::unique_ptr<kiv::ExecSpeed> speed;
  kiv::UserCmdManager manager;
  std::unique_ptr<kiv::UserCmdCmdExecutor::DisabledUserCmdContainer> disabled;
  kiv::UserCmdEnabled group;
  kiv::ImageEffector effector{16, 12};
  boost::intrusive_ptr<kiv::ScreenArea> screenArea;
  boost::intrusive_ptr<kiv::GraphArea> graphArea;
};

// The one scene of a process, on the headless platform, built at the first call.
inline Scene& sharedScene() {
  static Scene* s = [] {
    vell::platform::selectHeadless();
    vell::platform::initialize();
    return new Scene();
  }();
  return *s;
}

}  // namespace playstatefuzz
