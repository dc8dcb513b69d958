/*
 * Splits, normalizes and joins UTF-16 paths, writing '/' wherever it adds a separator. One
 * function finds where the last component begins, and the name, directory and extension functions
 * cut there, so directory part plus file name gives the path back. Full paths are worked out on
 * the text, starting from the current directory for relative input, without resolving links. The
 * last two functions query and change the file system.
 */
#include "framework/io/path.h"

#include <vector>

#include "framework/platform/file.h"

namespace vell::io {

// "a/b.txt" gives 2, and "a/b/" gives its length 4, meaning an empty name.
std::size_t getFileNameStart(std::u16string_view path) {
  const std::size_t n = path.size();
  std::size_t start = 0;
  bool anySeparator = false;
  for (std::size_t i = n; i-- > 0;) {
    if (isPathSeparator(path[i])) {
      start = i + 1;
      anySeparator = true;
      break;
    }
  }
  if (start >= n) return n;
  // Two leading separators with none after them, as in "//host", count as part of the name. Below,
  // "c:name" splits after the colon, while a bare "c:" is all name.
  if (anySeparator && start == 2 && isPathSeparator(path[0])) return 0;
  if (!anySeparator && n > 2 && path[1] == u':') return 2;
  return start;
}

std::u16string getFileName(std::u16string_view path) { return std::u16string(path.substr(getFileNameStart(path))); }

std::u16string getDirectoryPart(std::u16string_view path) {
  return std::u16string(path.substr(0, getFileNameStart(path)));
}

bool hasTrailingSeparator(std::u16string_view path) {
  const std::size_t n = path.size();
  // A lone "/" and the separator in "c:/" are not trailing ones: removing them would turn a root
  // into something else.
  if (n < 2 || !isPathSeparator(path[n - 1])) return false;
  return path[n - 2] != u':' && path[n - 2] != u'?';
}

std::u16string removeTrailingSeparator(std::u16string_view path) {
  if (hasTrailingSeparator(path)) path.remove_suffix(1);
  return std::u16string(path);
}

namespace {
// Where the extension of a last component begins; npos when it has none.
std::size_t extensionStart(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return std::u16string_view::npos;
  // The last dot counts: "a.tar.gz" has ".gz", and ".profile" is all extension with an empty stem.
  return name.rfind(u'.');
}
}  // namespace

std::u16string getExtension(std::u16string_view path) {
  const std::u16string_view name = path.substr(getFileNameStart(path));
  const std::size_t dot = extensionStart(name);
  return dot == std::u16string_view::npos ? std::u16string() : std::u16string(name.substr(dot));
}

std::u16string getFileNameWithoutExtension(std::u16string_view path) {
  const std::u16string_view name = path.substr(getFileNameStart(path));
  return std::u16string(name.substr(0, extensionStart(name)));
}

// With the current directory "/home", "a/../b/" becomes "/home/b/". An empty result means failure.
std::u16string getFullPath(std::u16string_view path) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return {};
  std::u16string whole;
  if (!isPathSeparator(path[0])) {
    whole = platform::getCurrentDirectory();
    if (whole.empty()) return {};
    whole += u'/';
  }
  whole += path;
  std::vector<std::u16string_view> parts;
  // The parts are views into `whole`, which must not change from here on.
  const std::u16string_view all(whole);
  std::size_t pos = 0;
  while (pos <= all.size()) {
    std::size_t end = pos;
    while (end < all.size() && !isPathSeparator(all[end])) ++end;
    const std::u16string_view part = all.substr(pos, end - pos);
    if (part == u"..") {
      // A ".." at the root is dropped, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::u16string out;
  for (const auto& part : parts) {
    out += u'/';
    out += part;
  }
  // No parts left means the root, and a trailing separator in the input is kept because
  // getFullPathDirectory reads it as a directory.
  if (out.empty() || isPathSeparator(path.back())) out += u'/';
  if (out.size() >= kMaxPath) return {};
  return out;
}

std::u16string getFullPathDirectory(std::u16string_view path) {
  std::u16string full = getFullPath(path);
  if (full.empty() || isPathSeparator(full.back())) return full;
  // A full path starts with '/', so rfind finds one: "/a/b" is cut to "/a/".
  full.resize(full.rfind(u'/') + 1);
  return full;
}

// Accepts a name only if it stays one component directly below its directory, hence no separators,
// "." or "..".
bool isPlainPathComponent(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (const char16_t c : name) {
    if (c < 0x20 || c == 0x7F || c == u':' || isPathSeparator(c)) return false;
  }
  return true;
}

std::u16string joinPath(std::u16string_view directory, std::u16string_view name) {
  std::u16string out = removeTrailingSeparator(directory);
  // An empty directory gives the name alone, and a root that kept its separator gets no second
  // one.
  if (!out.empty() && !isPathSeparator(out.back())) out += u'/';
  out += name;
  return out;
}

std::u16string makeSubdirectory(std::u16string_view directory, std::u16string_view name) {
  // The component check comes before any file system call, so a name like ".." cannot lead outside
  // the directory.
  if (directory.empty() || name.empty() || !isPlainPathComponent(name)) return {};
  std::u16string path = joinPath(directory, name);
  if (platform::getPathKind(path) == platform::PathKind::Directory) return path;
  // A concurrent creator counts as success; a file of that name does not.
  if (!platform::createDirectory(path) &&
      platform::getPathKind(path) != platform::PathKind::Directory) {
    return {};
  }
  return path;
}

bool removeFileOrDirectory(std::u16string_view path) {
  // Directories need their own call; whatever is not reported as one goes to deleteFile.
  if (platform::getPathKind(path) == platform::PathKind::Directory) return platform::removeDirectory(path);
  return platform::deleteFile(path);
}

}  // namespace vell::io
