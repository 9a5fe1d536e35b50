// Opening with retries and repairs, creating from the catalogue or a template, the header repair
// with its worker, and the index rebuild through fixtable/.
#include "db/TableOpen.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/DataFolder.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/MessageBox.h"
#include "core/Sleep.h"
#include "core/StartThread.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

constexpr int kOpenRetries = 60;
constexpr int kCreateRetries = 30;
constexpr uint32_t kRetryWaitMs = 1000;
constexpr uint32_t kLockPollMs = 100;
constexpr size_t kRebuildBufferSize = 50000;

thread_local int lastOpenCode = 0;
// Set on the repair worker: it works under the lock that the thread waiting for it holds.
thread_local bool workingUnderStartersLock = false;

std::mutex runnerMutex;
TableFixRunner& Runner() {
  static TableFixRunner runner;
  return runner;
}

int EngineErrorCode() { return TableEngineContext().errorCode; }

// Waits one retry step with the database lock released to depth 0, then restores the depth.
// The wait gives up early when the program closes or a termination signal arrives.
void WaitWithLockReleased() {
  const int depth = ReleaseDatabaseLockFully();
  SleepUnlessStopping(kRetryWaitMs);
  RetakeDatabaseLock(depth);
}

// Copies `source` over `target` through a temporary file created new in the target's folder,
// so a link planted at the temporary's name is never written through.
int ReplaceFileWithCopy(const std::string& source, const std::string& target) { return ReplaceWithCopy(source, target); }

// Frees the heap texts a read with dynamic memos left in a record buffer.
void FreeHeapTexts(const TableDefinition& def, char* record) {
  for (int f = 0; f < def.fieldCount; ++f) {
    const MemberDesc& m = def.members[f];
    if (m.heapOffset >= 0) {
      char** heap = reinterpret_cast<char**>(record + m.heapOffset);
      std::free(*heap);
      *heap = nullptr;
    }
  }
}

bool HasHeapTexts(const TableDefinition& def) {
  for (int f = 0; f < def.fieldCount; ++f) {
    if (def.members[f].heapOffset >= 0) {
      return true;
    }
  }
  return false;
}

// Holds an exclusive lock on "fixtable.lck" in the data folder while it lives, so that two
// processes never fill and empty fixtable/ at the same time. The lock goes with the process
// when it dies. When the lock file cannot be made the rebuild goes on without it.
class RebuildFolderLock {
 public:
  RebuildFolderLock() {
    const std::string folder = GetDataFolder();
    // A folder that cannot be made fails the first file written into it, which reports it.
    if (!PathExists(folder)) (void)CreateFolderPath(folder);
    fd_ = ::open((folder + "fixtable.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    // Another program's rebuild is waited for, unless the program closes or is told to end.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || !SleepUnlessStopping(kLockPollMs)) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
    held_ = true;
  }
  ~RebuildFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  RebuildFolderLock(const RebuildFolderLock&) = delete;
  RebuildFolderLock& operator=(const RebuildFolderLock&) = delete;
  // False when the wait for another program's rebuild gave up.
  bool Usable() const { return held_ || !StopWaiting(); }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace

int LastOpenTableCode() { return lastOpenCode; }

std::string FixTableFolder() { return GetDataFolder() + "fixtable/"; }
std::string TemplateFolder() { return GetDataFolder() + "empty/"; }

std::string BackUpTableFile(const std::string& path) {
  const fs::path p(path);
  const LocalTime now = LocalNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "_backup_%04d%02d%02d", now.year, now.month, now.day);
  const std::string backup = (p.parent_path() / (p.stem().string() + stamp + p.extension().string())).string();
  // Best effort: a file not copied is missing later, where its reader reports it.
  (void)CopyFileBytes(path, backup, 1);
  return backup;
}

int OpenTable(TableHandle* handle, TableType type) {
  handle->errorText.clear();
  lastOpenCode = 0;
  std::string path;
  // The table type is in the catalogue, so the path is always made.
  (void)BuildTablePath(handle, type, &path);
  if (OpenTableOnce(handle, type) == 0) {
    return 0;
  }
  int code = EngineErrorCode();
  lastOpenCode = code;
  if (code == 0) {
    // The data file opened but its fields could not be bound: no retry helps, and the error
    // text says why.
    return 1;
  }
  if (code == xbase::kErrData) {
    if (RepairCorruptTable(handle, type) == 0 && OpenTableOnce(handle, type) == 0) {
      return 0;
    }
    lastOpenCode = xbase::kErrData;
    RestartTableEngine();
    handle->errorText = "Unable to open table: " + path + ".";
    return 1;
  }
  if (code == xbase::kErrIndex && handle->noRebuild == 0) {
    // The rebuild logs its own failure and leaves the table as it was.
    (void)RebuildTable(handle, type);
  }
  std::string engineText = xbase::error4text(&TableEngineContext(), code);
  for (int retries = 0; !StopWaiting() && retries < kOpenRetries; ++retries) {
    RestartTableEngine();
    WaitWithLockReleased();
    if (OpenTableOnce(handle, type) == 0) {
      lastOpenCode = 0;
      return 0;
    }
    code = EngineErrorCode();
    lastOpenCode = code;
    if (code == 0) {
      return 1;
    }
    engineText = xbase::error4text(&TableEngineContext(), code);
  }
  handle->errorText = "Unable to open table: " + path + ". Count: " + std::to_string(OpenTableCount()) +
                      " Error: " + engineText;
  for (const char* ext : {"dbf", "cdx", "fpt"}) {
    const std::string file = ChangeTableExtension(path, ext);
    LogEvent(EVENT_INFO, (PathExists(file) ? "Exists: " : "Does Not Exist: ") + file);
  }
  return 1;
}

int EnsureTable(TableHandle* handle, TableType type) {
  handle->errorText.clear();
  std::string path;
  if (BuildTablePath(handle, type, &path) != 0) {
    return 1;
  }
  if (PathExists(path)) {
    return 0;
  }
  if (!StartupInProgress && (type == TABLE_DTL || type == TABLE_DTA || type == TABLE_OCR) &&
      handle->folder != TemplateFolder()) {
    // A run folder's table is a copy of its template. When the template is missing the table is
    // made from the catalogue below instead of being left absent.
    const std::string name = FindTableDefinition(type)->name;
    const std::string from = TemplateFolder() + name;
    std::vector<const char*> extensions = {"dbf", "cdx"};
    if (type != TABLE_DTL) {
      extensions.push_back("fpt");
    }
    bool copied = true;
    for (const char* ext : extensions) {
      copied = CopyFileBytes(from + "." + ext, ChangeTableExtension(path, ext), 0) == 1 && copied;
    }
    if (copied) {
      return 0;
    }
    LogEvent(EVENT_ERROR, "Template of table " + name + " not found in " + TemplateFolder() +
                              "; the table is created from the catalogue");
    for (const char* ext : extensions) {
      std::error_code ec;
      fs::remove(ChangeTableExtension(path, ext), ec);
    }
  }
  int rc = CreateCatalogueTable(path, type);
  bool made = rc == 0;
  for (int tries = 0; !made && !StopWaiting() && tries < kCreateRetries; ++tries) {
    WaitWithLockReleased();
    if (PathExists(path)) {
      // Something made the table meanwhile (or it is damaged): it is opened, never replaced.
      RemoveDbfWithoutIndex(path);
      TableEngineContext().errorCode = 0;
      if (xbase::DATA4* data = xbase::d4open(&TableEngineContext(), path.c_str())) {
        // Nothing was written through this table, so its close has nothing to lose.
        (void)xbase::d4close(data);
        made = true;
      } else {
        rc = EngineErrorCode();
      }
    } else {
      rc = CreateCatalogueTable(path, type);
      made = rc == 0;
    }
  }
  if (!made) {
    handle->errorText = "Unable to create table: " + path + ": " + xbase::error4text(&TableEngineContext(), rc);
    LogEvent(3, handle->errorText);
    ShowMessageBox(nullptr, handle->errorText, "Severe File Error", MB_OK | MB_ICONWARNING);
    return 1;
  }
  return 0;
}

int32_t CountRecords(TableHandle* handle, TableType type) {
  if (OpenTable(handle, type) != 0) {
    return 0;
  }
  const long count = xbase::d4recCountDo2(handle->table);
  CloseTable(handle);
  return static_cast<int32_t>(count);
}

int FixDbfRecordCount(const std::string& path, int* fixed) {
  *fixed = 0;
  xbase::FILE4 file;
  xbase::CODE4& code = TableEngineContext();
  if (xbase::file4open(&file, &code, path.c_str(), 0) != 0) {
    return 0;
  }
  unsigned char header[32];
  int rc = xbase::file4readAll(&file, 0, header, sizeof header);
  if (rc == 0) {
    const uint32_t stored = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
                            static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
    const uint32_t headerLength = static_cast<uint32_t>(header[8]) | static_cast<uint32_t>(header[9]) << 8;
    const uint32_t recordLength = static_cast<uint32_t>(header[10]) | static_cast<uint32_t>(header[11]) << 8;
    const unsigned long length = xbase::file4lenLow(&file);
    if (recordLength != 0 && length >= headerLength) {
      uint64_t computed = (length - headerLength) / recordLength;
      // A writer grows the file ahead of its appends with zeros, and a killed one leaves them
      // after its end marker: a record starts with its deletion mark (blank or '*'), and what
      // starts otherwise at the end is not one.
      while (computed > 0) {
        unsigned char mark = 0;
        if (xbase::file4readAll(&file, static_cast<long>(headerLength + (computed - 1) * recordLength), &mark, 1) != 0 ||
            mark == ' ' || mark == '*')
          break;
        --computed;
      }
      if (computed != stored && computed <= UINT32_MAX) {
        const uint32_t c = static_cast<uint32_t>(computed);
        const unsigned char bytes[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                                        static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
        rc = xbase::file4write(&file, 4, bytes, sizeof bytes);
        if (rc == 0) {
          *fixed = 1;
          LogEvent(EVENT_INFO, "Record count of " + path + " corrected from " + std::to_string(stored) + " to " +
                                   std::to_string(c));
        }
      }
    }
  }
  // The repair's write has reported its own result; the close only releases the file.
  (void)xbase::file4close(&file);
  return rc;
}

void TableRepairThread(RepairContext* context) {
  workingUnderStartersLock = true;
  std::string error;
  int result = 0;
  if (cbpack(nullptr, context->handle, context->type, &error) == 0 &&
      cbreindex(nullptr, context->handle, context->type, &error) == 0) {
    result = 1;
  }
  workingUnderStartersLock = false;
  context->result = result;
  context->done = true;
}

int RunTableRepairWithoutDialog(RepairContext& context) {
  std::thread worker = StartThread(SourcePlace(), TableRepairThread, &context);
  if (!worker.joinable()) {
    return 0;
  }
  worker.join();
  return context.result;
}

TableFixRunner SetTableFixRunner(TableFixRunner runner) {
  std::lock_guard guard(runnerMutex);
  TableFixRunner previous = std::move(Runner());
  Runner() = std::move(runner);
  return previous;
}

int RepairCorruptTable(TableHandle* handle, TableType type) {
  RestartTableEngine();
  std::string path;
  // The table type is in the catalogue, so the path is always made.
  (void)BuildTablePath(handle, type, &path);
  int fixed = 0;
  const int rc = FixDbfRecordCount(path, &fixed);
  if (rc != 0 || !fixed) {
    ShowMessageBox(nullptr,
                   "A severe error was encountered on table\n\n" + path +
                       "\n\nThis table is corrupt and could not be fixed.",
                   "Severe Error", MB_OK | MB_ICONERROR);
    return 1;
  }
  ShowMessageBox(nullptr,
                 "A corrupt table has been encountered.  Morvelandium will attempt to fix this table.  The process "
                 "could take several minutes.  You will be alerted when the process is complete.\n\nPress OK to "
                 "begin.",
                 "Corrupt Table", MB_OK | MB_ICONWARNING);
  RepairContext context;
  context.handle = handle;
  context.type = type;
  TableFixRunner runner;
  {
    std::lock_guard guard(runnerMutex);
    runner = Runner();
  }
  const int result = runner ? runner(context) : RunTableRepairWithoutDialog(context);
  if (result == 1) {
    ShowMessageBox(nullptr,
                   "Morvelandium has fixed the corrupted table.  It is recommended you backup your data frequently "
                   "until you are confident no additional errors are encountered.",
                   "Success", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  ShowMessageBox(nullptr,
                 "Morvelandium was unable to fix the corrupted table.  If you have a backup of your files, you may "
                 "need to install them.  Otherwise, a reinstall of Morvelandium may be required.",
                 "Severe Error", MB_OK | MB_ICONERROR);
  return 1;
}

int RebuildTable(TableHandle* handle, TableType type) {
  const TableDefinition* def = FindTableDefinition(type);
  if (!def) {
    return 1;
  }
  // The repair worker runs under the lock its waiting starter holds; everyone else takes it.
  const bool lock = !workingUnderStartersLock;
  if (lock) {
    LockDatabase(handle);
  }
  const auto unlock = [&] {
    if (lock) {
      UnlockDatabase(handle);
    }
  };
  const std::string fixFolder = FixTableFolder();
  // Other programs on the same data folder rebuild in the same fixtable/: one at a time.
  const RebuildFolderLock folderLock;
  std::error_code ec;
  if (!folderLock.Usable() || DeleteFolderAndFiles(fixFolder) != 0 || PathExists(fixFolder)) {
    unlock();
    return 1;
  }
  TableHandle rebuilt;
  // A folder that cannot be made fails the table's open, which reports it.
  (void)SetTableDirectory(&rebuilt, fixFolder);
  // EnsureTable has shown the box of a table it could not make.
  (void)EnsureTable(&rebuilt, type);
  rebuilt.noRebuild = 1;

  TableHandle damaged;
  (void)SetTableDirectory(&damaged, handle->folder);
  damaged.noRebuild = 1;
  const bool heapTexts = HasHeapTexts(*def);
  damaged.dynamicMemos = heapTexts ? 1 : 0;
  rebuilt.dynamicMemos = heapTexts ? 1 : 0;
  std::vector<char> record(std::max(kRebuildBufferSize, def->recordSize), '\0');

  xbase::CODE4& code = TableEngineContext();
  code.autoOpen = 0;
  if (OpenTable(&damaged, type) != 0) {
    code.autoOpen = 1;
    LogEvent(EVENT_ERROR, "Rebuild of table " + std::string(def->name) + " failed: " + damaged.errorText);
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)DeleteFolderAndFiles(fixFolder);
    unlock();
    return 1;
  }
  CloseTable(&damaged);
  std::string error;
  int rc = cbselectfirstupdate(nullptr, &damaged, type, record.data(), &error);
  code.autoOpen = 1;
  // The new table stays open for the whole copy: cbinsert uses the open table and closes only
  // what it opened itself.
  const bool rebuiltOpen = OpenTable(&rebuilt, type) == 0;
  int32_t read = 0;
  int32_t copied = 0;
  while (rc == 0) {
    ++read;
    if (cbinsert(nullptr, &rebuilt, type, record.data(), &error) == 0) {
      ++copied;
    }
    if (heapTexts) {
      FreeHeapTexts(*def, record.data());
    }
    rc = cbselectnextupdate(nullptr, &damaged, type, record.data(), &error);
  }
  CloseTable(&damaged);
  if (rebuiltOpen) {
    if (xbase::d4flush(rebuilt.table) != 0) {
      copied = -1;  // the new table's files are not complete: nothing is replaced
    }
    CloseTable(&rebuilt);
  }
  const int32_t stored = CountRecords(&rebuilt, type);
  std::string path;
  // The table type is in the catalogue, so the path is always made.
  (void)BuildTablePath(handle, type, &path);
  if (copied == read && copied == stored) {
    for (const fs::directory_entry& entry : fs::directory_iterator(fixFolder, ec)) {
      const std::string target = handle->folder + entry.path().filename().string();
      if (PathExists(target)) {
        BackUpTableFile(target);
      }
      if (ReplaceFileWithCopy(entry.path().string(), target) != 0) {
        LogEvent(EVENT_ERROR, "Rebuild of table " + path + ": " + target + " could not be replaced");
      }
    }
    LogEvent(EVENT_INFO, "Table " + path + " rebuilt with " + std::to_string(copied) + " records");
  } else {
    LogEvent(EVENT_ERROR, "Rebuild of table " + path + " kept the old files: " + std::to_string(read) +
                              " records read, " + std::to_string(copied) + " copied, " + std::to_string(stored) +
                              " stored");
  }
  RestartTableEngine();
  // Best effort: what cannot be deleted now stays until the next clean-up.
  (void)DeleteFolderAndFiles(fixFolder);
  unlock();
  return 0;
}

}  // namespace mv
