/*
 * Asks the player where to save. The public function clears the reason and hands the request to
 * the backend; the detail function chooses a dialog program, builds its argument vector, runs it
 * and takes the path from its output. An empty result with an empty reason is a cancel, while
 * `fail` pairs an empty result with a reason.
 */
#include "framework/platform/dialog.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "framework/platform/backend.h"
#include "framework/platform/file.h"
#include "framework/platform/shell.h"
#include "framework/platform/utf.h"

namespace vell::platform {

std::u16string askSaveFilePath(const SaveFileRequest& request, std::u16string* whyNot) {
  if (whyNot) whyNot->clear();
  return detail::backend().askSaveFilePath(request, whyNot);
}

namespace detail {
namespace {

enum class DialogProgram { Zenity, Kdialog };

struct FoundProgram {
  DialogProgram kind;
  std::string path;
};

// kdialog is taken on a KDE desktop or when it is the only one found, otherwise zenity. The
// variable can list several desktops, so it is searched, not compared.
std::optional<FoundProgram> chooseProgram() {
  const auto zenity = findProgram("zenity");
  const auto kdialog = findProgram("kdialog");
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const bool kde = desktop && std::string(desktop).find("KDE") != std::string::npos;
  if (kdialog && (kde || !zenity)) return FoundProgram{DialogProgram::Kdialog, *kdialog};
  if (zenity) return FoundProgram{DialogProgram::Zenity, *zenity};
  return std::nullopt;
}

// The initial name as an absolute path, so that no argument begins with "-" and the dialog
// opens in the folder a relative name means.
std::string initialPath(const std::u16string& name) {
  // The name ends at its first NUL, if there is one.
  std::string p = utf16ToUtf8(name.substr(0, name.find(u'\0')));
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (p.empty() || p[0] != '/') {
    std::string cwd = utf16ToUtf8(getCurrentDirectory());
    // Without a known current folder the root stands in, so the result still begins with "/". In
    // "/games", the name "save\a.dat" becomes "/games/save/a.dat".
    if (cwd.empty()) cwd.push_back('/');
    if (cwd.back() != '/') cwd += '/';
    p = cwd + p;
  }
  return p;
}

// Text for one argument: no NUL (it would cut the argument), no "|" in a filter name (zenity
// splits the filter there).
std::string argumentText(const std::u16string& text, bool filterName) {
  std::string s = utf16ToUtf8(text.substr(0, text.find(u'\0')));
  if (filterName) {
    for (char& c : s) {
      if (c == '|') c = '/';
    }
  }
  return s;
}

// Only the last component counts: "/my.games/slot1" has no extension, "/games/slot1.sav" has one.
bool hasExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  return name.find('.') != std::string::npos && name != "." && name != "..";
}

}  // namespace

std::u16string askSaveFilePathThroughProgram(const SaveFileRequest& request, unsigned long ownerWindowId,
                                             void (*whileWaiting)(), std::u16string* whyNot) {
  auto fail = [&](const std::u16string& reason) {
    if (whyNot) *whyNot = reason;
    return std::u16string();
  };
  const auto program = chooseProgram();
  if (!program) return fail(u"neither zenity nor kdialog is installed");
  const std::string ext = argumentText(request.extension, false);
  const std::string title = argumentText(request.title, false);
  const std::string filter = argumentText(request.filterName, true);
  const std::string start = initialPath(request.initialName);
  std::vector<std::string> argv;
  if (program->kind == DialogProgram::Zenity) {
    argv = {program->path, "--file-selection", "--save", "--confirm-overwrite", "--title=" + title,
            "--filename=" + start, "--file-filter=" + filter + " | *." + ext};
  } else {
    // kdialog wants the pattern before the name, as in "*.sav|Saved games", where zenity takes the
    // name first.
    argv = {program->path, "--title=" + title, "--getsavefilename", start, "*." + ext + "|" + filter};
  }
  // Goes right behind the program path, ahead of the positional arguments.
  if (ownerWindowId != 0) argv.insert(argv.begin() + 1, "--attach=" + std::to_string(ownerWindowId));
  const ProgramResult r = runProgram(argv, whileWaiting ? std::function<void()>(whileWaiting) : std::function<void()>());
  const std::u16string name = program->kind == DialogProgram::Zenity ? u"zenity" : u"kdialog";
  if (!r.started) return fail(name + u" could not be started");
  if (r.exitCode == 1) return {};  // the player cancelled
  if (r.exitCode != 0) {
    // The program's own message is cut to 500 bytes to keep the reason short.
    std::string err = r.errorOutput.substr(0, 500);
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    return fail(name + u" failed" + (err.empty() ? u"" : u": " + utf8ToUtf16(err)));
  }
  std::string path = r.output;
  // The program ends its answer with a newline, which is not part of the path.
  const std::size_t nl = path.find('\n');
  if (nl != std::string::npos) path.resize(nl);
  if (path.empty()) return {};
  // With extension "sav", "/games/slot1" becomes "/games/slot1.sav", but "/games/slot1.old" stays
  // as typed.
  if (!ext.empty() && !hasExtension(path)) path += "." + ext;
  return utf8ToUtf16(path);
}

}  // namespace detail
}  // namespace vell::platform
