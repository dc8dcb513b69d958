#pragma once
// The settings store: the place of the Windows registry on this system, shared by the game and
// its two companion tools. Keep this description and the code in step: the tools read the same
// files.
//
// Location
//   HKEY_CURRENT_USER is the folder "vell-registry" in $XDG_CONFIG_HOME (~/.config when unset or
//   not absolute). HKEY_LOCAL_MACHINE is the folder "vell-registry" in the folders of
//   $XDG_CONFIG_DIRS (/etc/xdg when unset; the first that holds the key wins); it is read only:
//   no key is created and no value written there.
//   A key path such as SOFTWARE\Maker\Game\keybindings is split at "\\" (empty components
//   dropped) into folders below that one, SOFTWARE/Maker/Game/keybindings, each component
//   escaped by `escapeKeyComponent`, so that no name can lead out of the store's folder. A key
//   exists when its folder does; subkeys are subfolders. The key's values are in the file
//   ".values" of its folder (no file: no values). Escaped components never begin with ".", so
//   the store's own files can never be taken for a key. Folders are made 0700, files 0600.
//
// File format, version 1 (UTF-8 text, every line ended by "\n"):
//   vell-registry 1
//   dword <name>=<decimal 0 to 4294967295>
//   sz <name>=<text>
//   end
//   In names and texts "\\" is written "\\\\", a UTF-16 unit that is not part of a valid pair
//   "\\uHHHH", and every control character (and "=" in names) "\\xHH" (hex digits in upper
//   case). Value names match ignoring ASCII case, as registry names do; the first spelling
//   written is kept. A line with another type word (lower-case letters and digits) before the
//   name is kept as it is and written back unchanged (so it may not end in a carriage return,
//   which a reader takes for part of the line end): later versions may add types this way;
//   the version number grows only with such additions. "end" marks a complete file.
//   A reader takes the values up to the first line that breaks these rules (the header counts),
//   reports the damage and goes on with what it has; the next write replaces the whole file.
//
// Writing
//   Every write goes to a temporary file in the key's folder that is synced and renamed over
//   ".values" (framework/io/stream_file.h), so a crash leaves the old file or the new one, and
//   a reader never needs a lock. A writer holds the exclusive lock (flock) of the file
//   ".values.lock" in the key's folder (created 0600 when missing, never removed) while it reads
//   ".values", changes one value and renames the new file into place; every program that writes
//   the store takes it, so two writers never work from the same old file and no update is lost.
//   A writer waits for the lock as long as it is held. Under the lock, before its own temporary
//   file is made, a write removes the temporary files left by writers that died before their
//   rename (stream_file.h says how they are told from living ones).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vell::util {

enum class SettingsRoot { CurrentUser, LocalMachine };

struct StoredValue {
  enum class Type { Dword, String, Other };
  std::u16string name;
  Type type = Type::Dword;
  std::uint32_t dword = 0;
  std::u16string text;
  std::string line;  // Other: the line as read (without its "\n")
};

namespace settingsstore {

constexpr std::string_view kHeader = "vell-registry";
constexpr int kVersion = 1;
// The file is read up to this size; a larger one counts as damaged there.
constexpr std::size_t kMaxFileSize = 16u << 20;

struct ParseResult {
  std::vector<StoredValue> values;
  bool damaged = false;
  std::size_t badLine = 0;  // 1-based line where reading stopped (when damaged)
};
ParseResult parse(std::string_view bytes);
std::string format(const std::vector<StoredValue>& values);

// The escaped form of one key-path component: "%XX" for "%", "/", "\\", ":", "*", "?", "\"",
// "<", ">", "|", control characters and a leading "."; "%uXXXX" for a unit that is not part of a
// valid UTF-16 pair; everything else as it is.
std::u16string escapeKeyComponent(std::u16string_view component);
// The folders that stand for a root (HKEY_LOCAL_MACHINE may have several).
std::vector<std::u16string> rootFolders(SettingsRoot root);
// The folder of a key path ("\\"-separated) below a root folder; empty when the path has no
// component.
std::u16string keyFolder(std::u16string_view rootFolder, std::u16string_view keyPath);

bool sameValueName(std::u16string_view a, std::u16string_view b);

}  // namespace settingsstore

// One open key of the store.
class SettingsKey {
 public:
  // Opens the key, creating it (and its parents) with `create`; nothing when it does not exist,
  // cannot be made, or `create` is asked of the read-only root.
  static std::optional<SettingsKey> open(SettingsRoot root, std::u16string_view keyPath, bool create);

  const StoredValue* find(std::u16string_view name) const;
  // Replaces or adds a value and rewrites the file under the key's lock (read again first, so
  // values written by another process since stay); false when the key is read only, its lock
  // cannot be had or the write fails.
  bool set(StoredValue value);
  // Removes every value of the key under its lock (its subkeys stay); false as `set`.
  bool clearValues();
  // Removes the values whose names `drop` picks, under the key's lock, in one rewrite; false as
  // `set`.
  bool removeValues(const std::function<bool(std::u16string_view name)>& drop);
  // Deletes a key that has no subkeys: its values, the store's files in its folder and the
  // folder. True when the key is gone afterwards (also when it was never there); false when it
  // has subkeys, when `root` is read only or when a part of it cannot be removed.
  static bool deleteKey(SettingsRoot root, std::u16string_view keyPath);
  bool isReadOnly() const { return readOnly_; }
  const std::u16string& folder() const { return folder_; }
  const std::vector<StoredValue>& values() const { return values_; }

 private:
  SettingsKey(std::u16string folder, bool readOnly) : folder_(std::move(folder)), readOnly_(readOnly) {}
  std::vector<StoredValue> load();
  // Reads the values again under the key's lock, lets `change` edit them and renames the new
  // file into place.
  template <typename Change>
  bool rewrite(Change&& change);
  std::u16string folder_;
  bool readOnly_;
  bool reported_ = false;
  std::vector<StoredValue> values_;
};

}  // namespace vell::util
