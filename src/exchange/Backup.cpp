#include "exchange/Backup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "core/Clock.h"
#include "core/DataFolder.h"
#include "core/DataTableHooks.h"
#include "core/Dates.h"
#include "core/EventLog.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/MessageBox.h"
#include "core/Zip.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "exchange/BackupRestore.h"
#include "exchange/ZipArchive.h"
#include "jobs/JobBodies.h"
#include "shell/BackupLeftovers.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

constexpr int32_t EVENT_MISSING_LIBRARY = 128;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The regular files below `root` (links are not followed or taken), named `prefix` + their path
// below it, sorted by that name; only the files directly inside without `recurse`. A missing
// folder has none.
std::vector<ZipFileEntry> ListFolder(const fs::path& root, const std::string& prefix, bool recurse) {
  std::vector<ZipFileEntry> files;
  std::error_code ec;
  if (fs::symlink_status(root, ec).type() != fs::file_type::directory) return files;
  auto take = [&](const fs::directory_entry& e) {
    if (e.symlink_status(ec).type() != fs::file_type::regular) return;
    files.push_back({e.path().string(), prefix + e.path().lexically_relative(root).generic_string()});
  };
  if (recurse) {
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      take(*it);
    }
  } else {
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) take(*it);
  }
  std::sort(files.begin(), files.end(), [](const ZipFileEntry& a, const ZipFileEntry& b) { return a.entry < b.entry; });
  return files;
}

// The subfolders of the results folder, one per Results Database, sorted by name.
std::vector<std::string> ResultsDatabaseFolders(const std::string& resultsFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(resultsFolder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (it->symlink_status(ec).type() == fs::file_type::directory) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct LibraryUse {
  std::string formula;
  std::string file;
};

// The library formulas (type 0) of table usr in the data folder's system database, in the
// table's order. The caller holds the database lock.
std::vector<LibraryUse> LibraryFormulas(const std::string& data) {
  std::vector<LibraryUse> uses;
  LockedLocalHandle local(data + "system/");
  if (!local.Has(TABLE_USR)) return uses;
  auto formula = std::make_unique<CustomFormulaRecord>();
  std::memset(formula.get(), 0, sizeof *formula);
  std::string error;
  TableWalkGuard guard(local.get());
  for (int rc = cbselectfirstupdate(nullptr, local.get(), formula.get(), &error); rc == 0;
       rc = cbselectnextupdate(nullptr, local.get(), formula.get(), &error)) {
    if (formula->type == 0) uses.push_back({formula->name, formula->dll});
  }
  return uses;
}

// Copies the listed files below `snapshot` under their entry names and points them there.
// 0, or 1 with the reason.
int CopyIntoSnapshot(std::vector<ZipFileEntry>& files, const std::string& snapshot, std::string& error) {
  std::error_code ec;
  for (ZipFileEntry& file : files) {
    const fs::path target = fs::path(snapshot) / file.entry;
    fs::create_directories(target.parent_path(), ec);
    if (!fs::copy_file(file.source, target, fs::copy_options::overwrite_existing, ec)) {
      error = "Backup Failed: " + ZipErrorText(ZIP_ERR_READ) + " " + file.source;
      return 1;
    }
    file.source = target.string();
  }
  return 0;
}

}  // namespace

namespace {

// One backup into its zip file: the tables copied under the lock into a snapshot folder, then
// the system files, the libraries the formulas use, the OneClick, data and log folders and the
// results zipped from the copies. A failure or a stop removes the snapshot and the file begun.
class BackupRun {
 public:
  explicit BackupRun(BackupOrder& order)
      : order_(order), data_(WithSlash(order.dataFolder)), path_(order.path), status_(order.status) {}

  int Run() {
    order_.written = path_;
    // A folder that cannot be made fails the first file written into it, which reports it.
    (void)CreateFolderPath(fs::path(path_).parent_path().string() + "/");
    if (status_) zip_.WatchCancelFlag(&status_->cancelled);
    else if (order_.stopFlag) zip_.WatchCancelFlag(order_.stopFlag);
    if (order_.progress) zip_.SetProgress(order_.progress);

    // What an earlier backup that was killed left behind; its last whole file stays. The
    // temporary files of other names in backups/ wait for the next start: a backup this
    // process is writing meanwhile (the Processor's, say) keeps its own.
    (void)RemoveStaleBackupSnapshots(data_);
    (void)RemoveZipWriteLeftovers(path_);
    if (Stopped()) return Cancel();
    if (const int answer = FindFolders(); answer != kGoOn) return answer;
    if (zip_.Create(path_, zipError_) != 0) return Fail(zipError_);
    if (const int answer = TakeSnapshot(); answer != kGoOn) return answer;
    if (Stopped()) return Cancel();
    // The file being written is never read into itself (a backup saved inside logs/, say).
    self_ = fs::weakly_canonical(path_, ec_);

    Line("Backing Up System Files...");
    if (AddFiles(systemFiles_) != 0) return Fail(zipError_);
    if (Stopped()) return Cancel();
    if (PathExists(data_ + "Morvelandium.ini") &&
        zip_.AddFile(data_ + "Morvelandium.ini", "Morvelandium.ini", zipError_) != 0) {
      return Fail(zipError_);
    }
    if (Stopped()) return Cancel();

    Line("Backing Up Custom DLLs...");
    if (const int answer = AddLibraries(); answer != kGoOn) return answer;
    if (AddFiles(oneclickFiles_) != 0) return Fail(zipError_);
    if (Stopped()) return Cancel();
    for (const char* folder : {"RIVidirav", "Symbols", "Sectors", "logs"}) {
      if (AddFiles(ListFolder(data_ + folder, std::string(folder) + "/", true)) != 0) return Fail(zipError_);
      if (Stopped()) return Cancel();
    }
    Line("Backing Up Results...");
    if (AddFiles(resultFiles_) != 0) return Fail(zipError_);
    if (Stopped()) return Cancel();
    return Close();
  }

 private:
  static constexpr int kGoOn = -1;

  bool Stopped() const {
    return (status_ && status_->cancelled.load() != 0) || (order_.stopFlag && order_.stopFlag->load() != 0);
  }
  void Line(const char* text) {
    if (status_) SetStatusLine(*status_, 0, text);
  }
  int Finish(int result) {
    // Best effort: what cannot be deleted now stays until the next clean-up.
    // A failed or cancelled archive never replaced the file at the path (ZipWriter).
    if (!snapshot_.empty()) (void)DeleteFolderTree(snapshot_);
    return result;
  }
  int Fail(const std::string& text) {
    order_.error = "Backup Failed: " + text;
    return Finish(1);
  }
  int Cancel() {
    order_.cancelled = true;
    return Finish(1);
  }

  // The Results Databases are taken from the folder the settings name, under its own name, so
  // that a restore puts them back there. The system database must be the data folder's system/.
  // kGoOn, or the backup's answer when the settings name folders a backup cannot hold.
  int FindFolders() {
    std::string name, error;
    const std::string ini = data_ + "Morvelandium.ini";
    if (SettingFolderInDataFolder(ini, "ResultsPath", data_, false, name, error) != 0) return Fail(error);
    results_ = name.empty() ? "results" : name;
    if (SettingFolderInDataFolder(ini, "SystemPath", data_, false, name, error) != 0) return Fail(error);
    if (!name.empty() && name != "system") {
      return Fail("SystemPath of Morvelandium.ini names a folder other than the data folder's system folder: " +
                  name);
    }
    return kGoOn;
  }

  // The tables are copied under the lock; everything after reads the copies or folders that
  // hold no tables. kGoOn, or the backup's answer when a copy failed.
  int TakeSnapshot() {
    std::vector<ZipFileEntry>& systemFiles = systemFiles_;
    std::vector<ZipFileEntry>& oneclickFiles = oneclickFiles_;
    std::vector<ZipFileEntry>& resultFiles = resultFiles_;
    std::vector<LibraryUse>& libraries = libraries_;
  const auto start = std::chrono::steady_clock::now();
  DatabaseLockGuard lock;
  snapshot_ = NewBackupSnapshotFolder(data_);
  systemFiles = ListFolder(data_ + "system", "system/", true);
  oneclickFiles = ListFolder(data_ + "oneclick", "oneclick/", true);
  for (const std::string& name : ResultsDatabaseFolders(data_ + results_)) {
    auto files = ListFolder(data_ + results_ + "/" + name, results_ + "/" + name + "/", false);
    resultFiles.insert(resultFiles.end(), files.begin(), files.end());
  }
  libraries = LibraryFormulas(data_);
  std::string copyError;
  int copied = 0;
  for (auto* group : {&systemFiles, &oneclickFiles, &resultFiles}) {
    if (Stopped()) break;
    copied |= CopyIntoSnapshot(*group, snapshot_, copyError);
    if (copied) break;
  }
  order_.lockedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (copied) {
    order_.error = copyError;
    return Finish(1);
  }
    return kGoOn;
  }

  // The files, each under its entry name; 1 with the zip's error when one cannot be added.
  int AddFiles(const std::vector<ZipFileEntry>& files) {
    for (const ZipFileEntry& file : files) {
      if (fs::weakly_canonical(file.source, ec_) == self_) continue;
      if (zip_.AddFile(file.source, file.entry, zipError_) != 0) return 1;
    }
    return 0;
  }

  // The library of each formula that uses one, from the data folder or (unless the caller
  // backs up) the program folder, each once; a missing one is logged. kGoOn, or the answer.
  int AddLibraries() {
    const std::vector<LibraryUse>& libraries = libraries_;
  std::set<std::string> added;
  for (const LibraryUse& use : libraries) {
    std::string name = use.file;
    std::replace(name.begin(), name.end(), '\\', '/');
    name = fs::path(name).filename().string();
    std::string found;
    if (!name.empty() && PathExists(data_ + name)) {
      found = data_ + name;
    } else if (!name.empty() && order_.origin != BackupOrigin::Caller &&
               PathExists(WithSlash(GetProgramFolder()) + name)) {
      found = WithSlash(GetProgramFolder()) + name;
    }
    if (found.empty()) {
      if (order_.origin != BackupOrigin::Caller) {
        LogEvent(EVENT_MISSING_LIBRARY, "Unable to locate Custom Formula '" + use.formula +
                                            "' DLL in the data or program directory: " + use.file +
                                            ". File not included in backup.");
        ShowEventViewer();
      }
    } else if (added.insert(found).second && zip_.AddFile(found, name, zipError_) != 0) {
      return Fail(zipError_);
    }
    if (Stopped()) return Cancel();
  }
    return kGoOn;
  }

  // The zip closed with the backup comment.
  int Close() {
    if (status_) status_->zipRunning = 1;
    const int closed = zip_.CloseWithBackupComment(zipError_);
    if (status_) status_->zipRunning = 0;
    if (closed != 0) {
      if (zip_.lastCode() == ZIP_ERR_USER_BREAK || Stopped()) return Cancel();
      return Fail(zipError_);
    }
    return Finish(0);
  }

  BackupOrder& order_;
  const std::string data_;
  const std::string path_;
  StatusRequest* const status_;
  ZipWriter zip_;
  std::string snapshot_;
  std::string results_ = "results";  // the results folder's name in the data folder
  std::string zipError_;
  std::vector<ZipFileEntry> systemFiles_, oneclickFiles_, resultFiles_;
  std::vector<LibraryUse> libraries_;
  std::error_code ec_;
  fs::path self_;
};

}  // namespace

int RunBackup(BackupOrder& order) {
  order.error.clear();
  order.cancelled = false;
  order.lockedSeconds = 0;
  return BackupRun(order).Run();
}

void BackupThread(BackupOrder& order, const std::function<void()>& closeDialog) {
  order.error.clear();
  std::string pattern;  // a job's path with its date pattern
  if (order.origin == BackupOrigin::Dialog && order.status) {
    order.status->title = "Backup Status";
    // Without a box the task goes on (the failure is logged).
    (void)ShowStatusDialog(*order.status);
    SetStatusLine(*order.status, 0, "Backing Up System Files...");
    SetStatusLine(*order.status, 1, "Please Wait...");
  }
  if (order.origin == BackupOrigin::Job) {
    // A scheduled backup gives way to everything else the machine does.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    ReportProcessorProgress(1, "Morvelandium Backup", 0);
    ReportProcessorProgress(4, "Running Backup. Please Wait...", 0);
    pattern = order.path;
    order.path = DatedBackupPath(order.path, TodayDate());
  }
  const int result = RunBackup(order);
  // The oldest dated backups make room only once the new one is whole and in place: a backup
  // that fails (a full disk), is stopped or is killed leaves every earlier one as it was.
  if (order.origin == BackupOrigin::Job && result == 0) PruneBackups(pattern, order.keepCount, order.written);
  switch (order.origin) {
    case BackupOrigin::Dialog: {
      const WindowHandle owner = order.status ? order.status->owner : nullptr;
      if (order.status) CloseStatusDialog(*order.status);
      if (result == 0) {
        LogEvent(EVENT_INFO, "Backup file created: " + order.written);
        ShowMessageBox(owner, "The backup file has been created successfully.", "Complete",
                       MB_OK | MB_ICONINFORMATION);
        if (closeDialog) closeDialog();
      } else if (order.cancelled) {
        if (closeDialog) closeDialog();
      } else {
        ShowMessageBox(owner, order.error, "Error", MB_OK | MB_ICONWARNING);
      }
      break;
    }
    case BackupOrigin::Job:
      if (result == 0) {
        JobCompleted = 1;
      } else if (!order.error.empty()) {
        FailJob(order.error);
      }
      break;
    case BackupOrigin::Caller: break;
  }
}

std::string DatedBackupPath(const std::string& path, int32_t date) {
  // The date goes into the file's own name; only a name without the pattern has it replaced in
  // a folder of the path.
  const size_t nameStart = path.find_last_of('/') + 1;  // 0 without a slash
  size_t at = path.find(kBackupDatePattern, nameStart);
  if (at == std::string::npos) at = path.find(kBackupDatePattern);
  if (at == std::string::npos) return path;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d%02d%02d", date / 10000, date / 100 % 100, date % 100);
  return path.substr(0, at) + digits + path.substr(at + 8);
}

int PruneBackups(const std::string& path, int32_t keep, const std::string& written) {
  const fs::path p(path);
  const std::string stem = p.stem().string();
  const size_t at = stem.find(kBackupDatePattern);
  if (at == std::string::npos) return 0;
  const size_t nameLength = p.filename().string().size();
  const std::string writtenName = written.empty() ? std::string() : fs::path(written).filename().string();
  struct Candidate {
    std::string date;
    std::string path;
  };
  std::vector<Candidate> candidates;
  std::error_code ec;
  const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    if (name.size() != nameLength || name == writtenName) continue;
    const std::string digits = name.substr(at, 8);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (DateIntToDayNumber(std::stoi(digits)) == 0) continue;
    candidates.push_back({digits, it->path().string()});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.date != b.date ? a.date < b.date : a.path < b.path;
  });
  // Room for one more beside the others: the backup about to be written, or the one just written.
  const int64_t room = std::max<int64_t>(keep - 1, 0);
  const int64_t excess = static_cast<int64_t>(candidates.size()) - room;
  for (int64_t i = 0; i < excess; ++i) std::remove(candidates[static_cast<size_t>(i)].path.c_str());
  return 0;
}

void RunBackupJob() {
  const auto* request = static_cast<const QueuedBackupRequest*>(CurrentJobRequest.load());
  if (!request) {
    FailJob("Backup Failed: the job carries no backup request");
    return;
  }
  BackupOrder order;
  order.origin = BackupOrigin::Job;
  order.path = request->path;
  order.dataFolder = request->dataFolder;
  order.keepCount = request->keepCount;
  order.stopFlag = &JobStopRequested;
  BackupThread(order);
}

void RegisterBackupServices() {
  DataTableHooks hooks = GetDataTableHooks();
  hooks.backup = [](BackupRequest& request) {
    BackupOrder order;
    order.origin = BackupOrigin::Caller;
    order.path = request.backupFile;
    order.dataFolder = request.dataFolder;
    BackupThread(order);
    request.message = order.error;
  };
  SetDataTableHooks(std::move(hooks));
  RegisterJobBody("BackupThread", RunBackupJob);
}

}  // namespace mv
