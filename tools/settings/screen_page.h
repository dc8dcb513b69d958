#pragma once
// The settings tool's one page, "画面表示": how the game shows itself in full screen (changing
// the monitor's mode and to which resolution, depth and rate; stretching the picture and how)
// and whether its window can be resized. The values come from the game's settings key when the
// page opens and go back to it, in a fixed order, when the sheet is closed with OK.
//
// Controls and the values behind them:
//   1007 check  "全画面化時にモニタモードを切り替える。"        change mode ("NoChangeDisplayMode", stored inverted)
//   1002 list   resolutions, 1003 depths, 1004 rates ("自動" is 0) "FullscreenWidth"/"Height", "Bits", "Freq"
//   1005 check  "全画面化時にゲーム画面の大きさを伸縮させる。 "  fit ("FitScreenInFullscreenMode")
//   1008/1010/1009 radios                                  stretch method 0/1/2 ("FullscreenStretchMethod")
//   1011 check  "ウィンドウサイズを変えられるようにする。"        resizable ("WindowResizable")
// 1002-1004 and their labels (1014-1017) are usable only while 1007 is checked, the radios only
// while 1005 is; disabled radios keep their check.
#include <string>
#include <vector>

#include "tools/settings/app_info.h"
#include "tools/settings/display_modes.h"

namespace proptool {

class CKivScreenPropertyPage {
 public:
  explicit CKivScreenPropertyPage(const AppInfo& info);  // kept by reference
  explicit CKivScreenPropertyPage(const AppInfo&&) = delete;

  struct Values {
    bool changeMode = false;
    int width = 0;
    int height = 0;
    int bits = 0;
    int frequency = 0;
    bool fit = true;
    int stretchMethod = 0;  // 0 keep the aspect and fit, 1 keep the aspect and cover, 2 fill
    bool resizable = false;
    bool operator==(const Values&) const = default;
  };

  // What the controls show.
  struct Controls {
    bool changeModeChecked = false;  // 1007
    int resolution = -1;             // selected entry of 1002; -1 none
    int depth = -1;                  // 1003
    int rate = -1;                   // 1004
    bool fitChecked = false;         // 1005
    bool keepFitChecked = false;     // 1008 (method 0)
    bool keepCoverChecked = false;   // 1010 (method 1)
    bool fillChecked = false;        // 1009 (method 2)
    bool resizableChecked = false;   // 1011
    bool modeControlsEnabled = false;
    bool radiosEnabled = false;
    bool operator==(const Controls&) const = default;
  };

  void applyDefaults();
  void loadSettings();
  void fillDisplayModeLists();
  Controls updateControls() const;
  void collectControls(const Controls& controls);
  // Writes the values in the game's order; false when the key cannot be written (nothing is
  // written then) or a write failed.
  bool saveSettings();
  // The sheet's reset: the defaults shown, without reading the key or rebuilding the lists.
  Controls reloadDefaults();

  // Opening (WM_INITDIALOG): the stored values, the lists, the controls.
  Controls initialize();
  // A click on 1007 or 1005: the enabling follows the checks.
  static Controls enableByChecks(Controls controls);

  const Values& values() const { return values_; }
  const std::vector<Resolution>& resolutions() const { return resolutions_; }
  const std::vector<int>& depths() const { return depths_; }
  const std::vector<int>& rates() const { return rates_; }
  // The entries of the three lists as shown.
  std::vector<std::u16string> resolutionTexts() const;
  std::vector<std::u16string> depthTexts() const;
  std::vector<std::u16string> rateTexts() const;

  static constexpr int kMinDepth = 16;
  static constexpr int kMinRate = 30;

 private:
  const AppInfo& info_;
  Values values_;
  std::vector<Resolution> resolutions_;
  std::vector<int> depths_;
  std::vector<int> rates_;
};

}  // namespace proptool
