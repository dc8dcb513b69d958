/*
 * Keeps a registry-like tree on disk: each key is a folder and its values are lines of one text
 * file inside it. SettingsKey::open turns a key path into a folder below the XDG configuration
 * roots and loads its values, which find then searches in memory. Changes go through rewrite,
 * which takes the key's lock, reads the file again, applies the change, replaces the file and only
 * then updates the memory. parse and format are the two directions of the text form and must
 * change together, as must appendEscaped and unescape.
 */
#include "framework/io/settings_store.h"

#include <algorithm>
#include <utility>

#include "framework/io/file_handle.h"
#include "framework/io/io_exception.h"
#include "framework/io/path.h"
#include "framework/io/stream_file.h"
#include "framework/io/settings_detail.h"
#include "framework/platform/file.h"
#include "framework/platform/process.h"
#include "framework/platform/shell.h"
#include "framework/platform/utf.h"

namespace vell::util {
namespace settingsstore {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Both file names begin with a dot, which escapeKeyComponent never leaves at the start of a
// subkey's folder name, so files and subkeys cannot collide.
constexpr std::u16string_view kValuesFile = u".values";
constexpr std::u16string_view kLockFile = u".values.lock";
constexpr std::u16string_view kStoreFolder = u"vell-registry";

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Writes exactly that many digits, the highest first and with leading zeros: 10 in two digits is
// "0A".
void appendHex(std::string& out, unsigned value, int digits) {
  for (int d = digits - 1; d >= 0; --d) out.push_back(kHex[(value >> (4 * d)) & 0xF]);
}

void appendEscaped(std::string& out, std::u16string_view s, bool name) {
  std::size_t run = 0;  // start of the units that go out as plain UTF-8
  auto flush = [&](std::size_t upTo) {
    out += platform::utf16ToUtf8(s.substr(run, upTo - run));
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    // A whole pair stays in the plain run; splitting it would hand the converter two lone halves.
    if (isHighSurrogate(u) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
      ++i;
      continue;
    }
    const bool lone = isHighSurrogate(u) || isLowSurrogate(u);
    const bool control = u < 0x20 || u == 0x7F || (name && u == u'=');
    if (!lone && !control && u != u'\\') continue;
    flush(i);
    run = i + 1;
    if (lone) {
      out += "\\u";
      appendHex(out, u, 4);
    } else if (control) {
      out += "\\x";
      appendHex(out, u, 2);
    } else {
      out += "\\\\";
    }
  }
  flush(s.size());
}

bool hexValue(std::string_view s, std::size_t digits, unsigned& value) {
  // Only the first digits of s are read, and s may go on after them. The writer uses capitals, but
  // small letters are taken as well.
  if (s.size() < digits) return false;
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else return false;
    value = value * 16 + d;
  }
  return true;
}

// Strict UTF-8 (no overlong forms, no encoded surrogates, no raw control characters) with the
// escapes above.
bool unescape(std::string_view s, std::u16string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\\') {
      std::size_t end = s.find('\\', i);
      if (end == std::string_view::npos) end = s.size();
      const std::string_view plain = s.substr(i, end - i);
      for (const char c : plain) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
      }
      const std::u16string units = platform::utf8ToUtf16(plain);
      // The decoder replaces what is not valid UTF-8; valid text encodes back to itself.
      if (platform::utf16ToUtf8(units) != plain) return false;
      out += units;
      i = end;
      continue;
    }
    // A backslash at the very end escapes nothing. Past this test i + 2 is at most the size, so
    // the substr calls below cannot throw.
    if (i + 1 >= s.size()) return false;
    const char kind = s[i + 1];
    unsigned v;
    if (kind == '\\') {
      out.push_back(u'\\');
      i += 2;
    } else if (kind == 'x' && hexValue(s.substr(i + 2), 2, v)) {
      out.push_back(static_cast<char16_t>(v));
      i += 4;
    } else if (kind == 'u' && hexValue(s.substr(i + 2), 4, v)) {
      // This may be half of a surrogate pair, which the plain branch would refuse.
      out.push_back(static_cast<char16_t>(v));
      i += 6;
    } else {
      return false;
    }
  }
  return true;
}

template <typename F>
void forEachNonEmptyPart(std::u16string_view list, char16_t separator, F&& use) {
  std::size_t pos = 0;
  // Empty parts are skipped, so "a::b" split at ":" gives "a" and "b". After the last part pos is
  // one past the size, which ends the loop even for an empty list.
  while (pos <= list.size()) {
    std::size_t end = list.find(separator, pos);
    if (end == std::u16string_view::npos) end = list.size();
    if (end > pos) use(list.substr(pos, end - pos));
    pos = end + 1;
  }
}

bool isTypeWord(std::string_view w) {
  if (w.empty()) return false;
  return std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

bool parseDecimal(std::string_view s, std::uint64_t limit, std::uint64_t& value) {
  // Ten digits are enough for 4294967295 and cannot overflow 64 bits. The limit then refuses
  // values such as 4294967296.
  if (s.empty() || s.size() > 10) return false;
  value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value <= limit;
}

bool parseValueLine(std::string_view line, StoredValue& value) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view type = line.substr(0, space);
  const std::string_view rest = line.substr(space + 1);
  // The first equals sign ends the name, since one inside a name is escaped. In "dword my key=5"
  // the first space ends the type, so the name is "my key" and may itself hold spaces.
  const std::size_t eq = rest.find('=');
  if (!isTypeWord(type) || eq == std::string_view::npos) return false;
  if (!unescape(rest.substr(0, eq), value.name)) return false;
  const std::string_view payload = rest.substr(eq + 1);
  if (type == "dword") {
    std::uint64_t v;
    if (!parseDecimal(payload, 0xFFFFFFFFu, v)) return false;
    value.type = StoredValue::Type::Dword;
    value.dword = static_cast<std::uint32_t>(v);
  } else if (type == "sz") {
    value.type = StoredValue::Type::String;
    if (!unescape(payload, value.text)) return false;
  } else {
    // Written back with "\n", such a line would lose that carriage return to the line end.
    if (line.back() == '\r') return false;
    value.type = StoredValue::Type::Other;
    // A type not known here is kept as its whole line, so that a rewrite puts it back unchanged.
    // Only its name is decoded, for lookups and removal.
    value.line = std::string(line);
  }
  return true;
}

void putValue(std::vector<StoredValue>& values, StoredValue value) {
  // A later value takes the place of an earlier one of the same name: "Volume" followed by
  // "VOLUME" leaves one entry, at the first position and with the second value.
  for (auto& v : values) {
    if (sameValueName(v.name, value.name)) {
      // The first spelling stays (a kept line of another type keeps its own, which it holds).
      if (value.type != StoredValue::Type::Other) value.name = v.name;
      v = std::move(value);
      return;
    }
  }
  values.push_back(std::move(value));
}

}  // namespace

// Only the letters A to Z are folded; any other letters that differ in case make different names.
bool sameValueName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char16_t y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

ParseResult parse(std::string_view bytes) {
  ParseResult r;
  if (bytes.size() > kMaxFileSize) bytes = bytes.substr(0, kMaxFileSize);
  std::size_t pos = 0;
  std::size_t lineNo = 0;
  bool ended = false;
  auto damage = [&](std::size_t line) {
    r.damaged = true;
    r.badLine = line;
  };
  while (pos < bytes.size()) {
    const std::size_t nl = bytes.find('\n', pos);
    ++lineNo;
    if (nl == std::string_view::npos) {  // a cut line
      damage(lineNo);
      return r;
    }
    std::string_view line = bytes.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lineNo == 1) {
      std::uint64_t version;
      // The header is the marker, one space and a version from 1 to 999999999. Versions other than
      // the current one are read too, with their unknown value types kept as lines.
      if (line.substr(0, kHeader.size()) != kHeader || line.size() < kHeader.size() + 2 ||
          line[kHeader.size()] != ' ' || !parseDecimal(line.substr(kHeader.size() + 1), 999999999, version) ||
          version < 1) {
        damage(1);
        return r;
      }
      continue;
    }
    // Anything after the end line is damage, even an empty line, but the values already read are
    // still returned.
    if (ended) {
      damage(lineNo);
      return r;
    }
    if (line == "end") {
      ended = true;
      continue;
    }
    StoredValue v;
    if (!parseValueLine(line, v)) {
      damage(lineNo);
      return r;
    }
    putValue(r.values, std::move(v));
  }
  if (!ended) damage(lineNo + 1);
  return r;
}

// Values keep their order, and the end line is written last because parse treats a text without it
// as damaged.
std::string format(const std::vector<StoredValue>& values) {
  std::string out(kHeader);
  out += ' ';
  out += std::to_string(kVersion);
  out += '\n';
  for (const auto& v : values) {
    switch (v.type) {
      case StoredValue::Type::Dword:
        out += "dword ";
        appendEscaped(out, v.name, true);
        out += '=';
        out += std::to_string(v.dword);
        break;
      case StoredValue::Type::String:
        out += "sz ";
        appendEscaped(out, v.name, true);
        out += '=';
        appendEscaped(out, v.text, false);
        break;
      case StoredValue::Type::Other:
        out += v.line;
        break;
    }
    out += '\n';
  }
  out += "end\n";
  return out;
}

// Makes a folder name that stays inside its parent: "a/b" becomes "a%2Fb" and ".." becomes "%2E.".
// The percent sign is escaped as well, so two different components cannot give the same name.
// Units from 0x100 up, here only lone surrogates, take the longer form, as in "%uD800".
std::u16string escapeKeyComponent(std::u16string_view c) {
  std::u16string out;
  out.reserve(c.size());
  auto escapeUnit = [&](char16_t u) {
    std::string hex;
    if (u < 0x100) {
      hex.push_back('%');
      appendHex(hex, u, 2);
    } else {
      hex = "%u";
      appendHex(hex, u, 4);
    }
    out.append(hex.begin(), hex.end());
  };
  for (std::size_t i = 0; i < c.size(); ++i) {
    const char16_t u = c[i];
    if (isHighSurrogate(u) && i + 1 < c.size() && isLowSurrogate(c[i + 1])) {
      out.push_back(u);
      out.push_back(c[++i]);
    } else if (isHighSurrogate(u) || isLowSurrogate(u) || u < 0x20 || u == 0x7F ||
               std::u16string_view(u"%/\\:*?\"<>|").find(u) != std::u16string_view::npos || (i == 0 && u == u'.')) {
      escapeUnit(u);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

std::vector<std::u16string> rootFolders(SettingsRoot root) {
  std::vector<std::u16string> out;
  if (root == SettingsRoot::CurrentUser) {
    std::u16string base;
    const auto config = platform::getEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path is ignored like an unset variable, as the XDG rules ask. With no home folder
    // either, the list stays empty and no key can be opened.
    if (config && !config->empty() && (*config)[0] == u'/') {
      base = *config;
    } else {
      const std::u16string home = platform::getHomeDirectory();
      if (!home.empty()) base = io::joinPath(home, u".config");
    }
    if (!base.empty()) out.push_back(io::joinPath(base, kStoreFolder));
    return out;
  }
  const auto dirs = platform::getEnvironmentVariable("XDG_CONFIG_DIRS");
  const std::u16string list = (dirs && !dirs->empty()) ? *dirs : std::u16string(u"/etc/xdg");
  // The order of the list is kept, and it decides which folder open tries first.
  forEachNonEmptyPart(list, u':', [&](std::u16string_view dir) {
    if (dir[0] == u'/') out.push_back(io::joinPath(dir, kStoreFolder));
  });
  return out;
}

std::u16string keyFolder(std::u16string_view rootFolder, std::u16string_view keyPath) {
  std::u16string folder(rootFolder);
  bool any = false;
  forEachNonEmptyPart(keyPath, u'\\', [&](std::u16string_view component) {
    folder = io::joinPath(folder, escapeKeyComponent(component));
    any = true;
  });
  // A path without any component gives an empty result, so the root folder itself is never taken
  // for a key.
  return any ? folder : std::u16string();
}

}  // namespace settingsstore

// The first root that has the key's folder wins, and values from later roots are not merged in.
// With create set, a root where the folder cannot be made is passed over. The machine's store is
// read only, so creating there is refused at once.
std::optional<SettingsKey> SettingsKey::open(SettingsRoot root, std::u16string_view keyPath, bool create) {
  const bool readOnly = root == SettingsRoot::LocalMachine;
  if (readOnly && create) return std::nullopt;
  for (const auto& base : settingsstore::rootFolders(root)) {
    const std::u16string folder = settingsstore::keyFolder(base, keyPath);
    if (folder.empty()) return std::nullopt;
    const bool there = create ? platform::createDirectories(folder, true)
                              : platform::getPathKind(folder) == platform::PathKind::Directory;
    if (!there) continue;
    SettingsKey key(folder, readOnly);
    key.values_ = key.load();
    return key;
  }
  return std::nullopt;
}

std::vector<StoredValue> SettingsKey::load() {
  const std::u16string path = io::joinPath(folder_, settingsstore::kValuesFile);
  io::FileHandle file(path, io::FileHandle::kRead, io::FileHandle::kShareByAccess);
  if (!file.isOpen()) return {};  // a key without values
  std::string bytes;
  try {
    // One byte more than the limit, so that a longer file is seen as cut.
    const std::int64_t size = file.getSize();
    // A file of 100 bytes asks for 101, and one above the limit asks for the limit plus one. The
    // second resize trims the buffer to what was really read.
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(size, 0), static_cast<std::int64_t>(settingsstore::kMaxFileSize)) + 1);
    bytes.resize(want);
    bytes.resize(file.read(bytes.data(), static_cast<std::uint32_t>(want)));
  } catch (const io::IOException&) {
    bytes.clear();
  }
  settingsstore::ParseResult parsed = settingsstore::parse(bytes);
  // Every rewrite loads again, so the flag keeps one damaged file from being reported each time.
  if (parsed.damaged && !reported_) {
    reported_ = true;
    detail::reportDamagedSettings(path, parsed.badLine);
  }
  return std::move(parsed.values);
}

// The result points into values_, which the next successful rewrite replaces.
const StoredValue* SettingsKey::find(std::u16string_view name) const {
  for (const auto& v : values_) {
    if (settingsstore::sameValueName(v.name, name)) return &v;
  }
  return nullptr;
}

namespace {

// The key's writer lock, held for one read-modify-rename.
class KeyLock {
 public:
  // The lock has a file of its own because the values file is replaced on each write: a lock on
  // that one would stay with the old file while the next writer locked the new one.
  explicit KeyLock(const std::u16string& folder)
      : fd_(platform::openLockedFile(io::joinPath(folder, settingsstore::kLockFile))) {}
  ~KeyLock() { platform::closeFile(fd_); }
  KeyLock(const KeyLock&) = delete;
  KeyLock& operator=(const KeyLock&) = delete;
  bool isHeld() const { return fd_ != platform::kInvalidFile; }

 private:
  platform::FileDescriptor fd_;
};

}  // namespace

template <typename Change>
bool SettingsKey::rewrite(Change&& change) {
  if (readOnly_) return false;
  // Another process (the game, a companion tool) may be writing the same key: the file is read
  // again and replaced while no other writer can, so no value written meanwhile is lost.
  const KeyLock lock(folder_);
  if (!lock.isHeld()) return false;
  std::vector<StoredValue> values = load();
  change(values);
  const std::string bytes = settingsstore::format(values);
  // Checked before the old file is touched, and it keeps the written text within what parse reads.
  if (bytes.size() > settingsstore::kMaxFileSize) return false;
  try {
    io::AtomicFileOutputStream out(io::joinPath(folder_, settingsstore::kValuesFile));
    out.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    out.commit();
  } catch (const io::IOException&) {
    return false;
  }
  // After any failure above, values_ still holds what it held before the call.
  values_ = std::move(values);
  return true;
}

bool SettingsKey::set(StoredValue value) {
  return rewrite([&](std::vector<StoredValue>& values) { settingsstore::putValue(values, std::move(value)); });
}

// The key stays: its file is written again with just the header and the end line.
bool SettingsKey::clearValues() {
  return rewrite([](std::vector<StoredValue>& values) { values.clear(); });
}

bool SettingsKey::removeValues(const std::function<bool(std::u16string_view name)>& drop) {
  // drop runs while the key's lock is held, on the names just read from the file.
  return rewrite([&](std::vector<StoredValue>& values) {
    values.erase(std::remove_if(values.begin(), values.end(), [&](const StoredValue& v) { return drop(v.name); }),
                 values.end());
  });
}

// Deletes one key but not a key with subkeys: a single entry without a leading dot makes it
// refuse. A key that is not there counts as deleted. The current user has at most one root, so the
// last return is reached only when there is none.
bool SettingsKey::deleteKey(SettingsRoot root, std::u16string_view keyPath) {
  if (root == SettingsRoot::LocalMachine) return false;
  for (const auto& base : settingsstore::rootFolders(root)) {
    const std::u16string folder = settingsstore::keyFolder(base, keyPath);
    if (folder.empty()) return false;
    if (platform::getPathKind(folder) == platform::PathKind::Missing) return true;
    // Subkeys are the folders whose escaped names never begin with "."; the store's own files
    // (the values, their lock and temporary files) all do.
    const std::vector<std::u16string> names = platform::listDirectory(folder);
    for (const auto& name : names) {
      if (name.empty() || name[0] != u'.') return false;
    }
    {
      const KeyLock lock(folder);
      if (!lock.isHeld()) return false;
      for (const auto& name : names) {
        if (name != settingsstore::kLockFile) platform::deleteFile(io::joinPath(folder, name));
      }
      // Deleted last, after the values it guards. The names were listed before the lock was taken,
      // so a lock file made just now may not be among them.
      platform::deleteFile(io::joinPath(folder, settingsstore::kLockFile));
    }
    return platform::removeDirectory(folder);
  }
  return false;
}

}  // namespace vell::util
