// The last stage of a restore: the folders extracted from a backup into the data folder's
// restore_staging/ take the place of the live ones, whole or not at all.
//
// A journal, written atomically before the first rename, names the folders to replace. From
// then on the restore only goes forward: each live folder is renamed into restore_old/, its
// staged copy renamed into place, the staged files (Morvelandium.ini, custom-formula
// libraries, logs/) renamed over theirs, and only then restore_old/ and the staging folder are
// deleted and the journal removed. Every step can run again, so a restore interrupted at any
// point (a crash, a kill, a power cut) is finished by the next start (RecoverInterruptedRestore)
// before any table is opened; a staging folder without a journal is an unfinished extraction
// and is removed, leaving the installation as it was.
//
// Everything deleted here lies inside the data folder: the staging and old folders themselves.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mv {

inline constexpr const char* kRestoreStagingFolder = "restore_staging/";
inline constexpr const char* kRestoreOldFolder = "restore_old/";
inline constexpr const char* kRestoreJournal = "restore_journal.txt";

// Writes the journal naming the folders (plain names directly inside the data folder, such
// as "system") and carries out the swap. The caller holds the database lock and has verified the
// staging folder. 0 when done, else 1 with the reason (the next start finishes the swap).
int CommitRestoreSwap(const std::string& dataFolder, const std::vector<std::string>& folders, std::string& error);

// At start, before the databases are opened: finishes a swap whose journal exists, or removes
// a staging folder that never reached the swap. 0 when nothing was left over, 1 when a swap was
// finished, 2 when an unfinished extraction was removed, -1 when a step failed (the journal is
// kept, so the next start tries again).
[[nodiscard]] int RecoverInterruptedRestore(const std::string& dataFolder);

// Tests stop a restore at a named point ("extract10", "swap-folder", "swap-files", "cleanup");
// the hook is called at each. Empty removes it.
using RestoreStepHook = std::function<void(const char* point)>;
void SetRestoreStepHookForTesting(RestoreStepHook hook);
// Calls the hook, if any.
void PassRestorePoint(const char* point);

}  // namespace mv
