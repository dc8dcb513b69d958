#pragma once
// The save-data tool's string table: every text it shows, by number, used as stored (no
// translation; the few texts written in English pass through the tools' catalog). Texts the task log follows with a path are marked "+ path" or "[path]".
#include <string>

namespace userdata {

enum StringId : int {
  IDS_OPEN_FOLDER_FAILED = 129,
  IDS_LIST_FOR_BACKUP_FAILED = 130,
  IDS_NOTHING_TO_BACK_UP = 131,
  IDS_CONFIRM_RESTORE = 132,
  IDS_CONFIRM_DELETE = 133,
  IDS_TITLE_BACKUP = 134,
  IDS_TITLE_RESTORE = 135,
  IDS_TITLE_DELETE = 136,
  IDS_TASK_SUCCEEDED = 137,
  IDS_TASK_FAILED = 138,
  IDS_NOT_A_FOLDER = 139,
  IDS_SET_FOLDER_FAILED = 140,
  IDS_CHOOSE_FOLDER_TITLE = 141,
  IDS_SCENARIO_NOT_FOUND = 142,
  IDS_SCENARIO_OPEN_FAILED = 143,
  IDS_ZIP_CREATE_FAILED = 144,         // [path]
  IDS_PACKING = 145,                   // + path
  IDS_ZIP_CLOSE_FAILED = 146,
  IDS_ZIP_DELETE_FAILED = 147,
  IDS_FILE_INFO_FAILED = 148,          // [path]
  IDS_LOCAL_TIME_FAILED = 149,
  IDS_CALENDAR_TIME_FAILED = 150,
  IDS_FILE_OPEN_FAILED = 151,          // [path]
  IDS_ENTRY_CREATE_FAILED = 152,
  IDS_ENTRY_CLOSE_FAILED = 153,
  IDS_CANCEL_REQUESTED = 154,
  IDS_ENTRY_WRITE_FAILED = 155,
  IDS_FILE_READ_FAILED = 156,
  IDS_ROLLING_BACK = 157,
  IDS_ROLLED_BACK = 158,
  IDS_ROLLBACK_INCOMPLETE = 159,
  IDS_NO_TARGET_FOLDER = 160,
  IDS_WORK_FOLDER_CREATE_FAILED = 161,
  IDS_OLD_LIST_FAILED = 162,
  IDS_STASH_FAILED = 163,
  IDS_UNSTASH_FAILED = 164,
  IDS_WORK_FOLDER_REMOVE_FAILED = 165,
  IDS_STASHED_DELETE_IGNORED = 166,
  IDS_WORK_FOLDER_REMOVE_IGNORED = 167,
  IDS_ZIP_OPEN_FAILED = 168,
  IDS_ZIP_INFO_FAILED = 169,
  IDS_EXTRACTING = 170,                // + path
  IDS_FOREIGN_ENTRY = 171,
  IDS_EXTRACT_FAILED = 172,
  IDS_NEXT_ENTRY_FAILED = 173,
  IDS_GAME_RUNNING = 174,              // "%s": the game's title
  IDS_ENTRY_OPEN_FAILED = 175,
  IDS_ZIP_READ_FAILED = 176,
  IDS_FILE_WRITE_FAILED = 177,
  IDS_NEW_DELETE_FAILED = 178,
  IDS_DELETE_LIST_FAILED = 179,
  IDS_DELETING_FILE = 180,             // + path
  IDS_FILE_DELETE_FAILED = 181,        // [path]
  IDS_SOME_FILES_NOT_DELETED = 182,
  IDS_NO_SAVE_FOLDER = 183,
  IDS_REMOVING_FOLDER = 184,           // + folder
  IDS_FOLDER_REMOVE_FAILED = 185,      // [folder]
  IDS_GAME_RUNNING_CAPTION = 186,
};

// The text of a number; empty for a number the table does not hold.
const std::u16string& loadString(int id);
// The text followed by "[", the path and "]".
std::u16string withBracketedPath(int id, const std::u16string& path);

// The captions of the tool's boxes (not in the table), "Error Report" and "Confirm", through
// the tools' catalog (tools/common/tool_catalog.h).
std::u16string errorCaption();
std::u16string confirmCaption();

}  // namespace userdata
