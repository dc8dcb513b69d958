#pragma once
// Path functions on wide strings. "\\" and "/" both separate (scenario paths are written with
// "\\"); paths this code builds are joined with "/", the system's separator, and the file layer
// accepts both. Results are new strings; nothing here throws: failures answer empty strings.
#include <cstddef>
#include <string>
#include <string_view>

namespace vell::io {

constexpr bool isPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Index where the last component begins: the length when the path ends in a separator; 0 for a
// path that begins with two separators and has no other ("\\\\host"); 2 after a drive prefix
// without separator ("C:name").
std::size_t getFileNameStart(std::u16string_view path);
std::u16string getFileName(std::u16string_view path);
// The path before the last component, with its separator.
std::u16string getDirectoryPart(std::u16string_view path);
// True when the path ends in a separator that follows a character other than ":" and "?", so a
// drive root, a lone separator and a long-path prefix keep theirs.
bool hasTrailingSeparator(std::u16string_view path);
// The path less one trailing separator when hasTrailingSeparator, else the path.
std::u16string removeTrailingSeparator(std::u16string_view path);
// The last component's extension with its dot (".sec5"); empty for "", "." and ".." and for a
// name without a dot; "." for a name that ends in its dot; the whole name for ".name".
std::u16string getExtension(std::u16string_view path);
// The last component without its extension.
std::u16string getFileNameWithoutExtension(std::u16string_view path);

// Maximum length of a path the way the system's callers count it (MAX_PATH).
constexpr std::size_t kMaxPath = 260;
// The absolute path, worked out lexically: relative paths are taken from the current folder,
// "." and ".." are removed, symbolic links are not followed and the file need not exist;
// "/"-separated. Empty on failure and for results of kMaxPath characters or more.
std::u16string getFullPath(std::u16string_view path);
// The folder part of the absolute path (ending in its separator), or the whole absolute path
// when it names no file.
std::u16string getFullPathDirectory(std::u16string_view path);

// True when `name` is one plain component: not empty, not "." or "..", without separators,
// ":", NUL or control characters. Names from a scenario become folder names only when plain,
// so they can never lead outside the folder they are joined to.
bool isPlainPathComponent(std::u16string_view name);
// The folder joined with the name by one separator.
std::u16string joinPath(std::u16string_view directory, std::u16string_view name);
// directory + "/" + name, created when it is not an existing folder; empty when either is
// empty, when the name is not a plain component, or when the folder cannot be made (a file of
// that name among others).
std::u16string makeSubdirectory(std::u16string_view directory, std::u16string_view name);
// Removes an existing (empty) folder, or deletes anything else; answers success.
bool removeFileOrDirectory(std::u16string_view path);

}  // namespace vell::io
