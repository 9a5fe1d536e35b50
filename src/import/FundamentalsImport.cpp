#include "import/FundamentalsImport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/Dates.h"
#include "core/DataFolder.h"
#include "core/EventLog.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Fundamentals.h"
#include "core/JobControl.h"
#include "core/Strings.h"
#include "core/ThreadPriority.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "import/AsciiPriceFiles.h"
#include "jobs/JobBodies.h"
#include "jobs/JobQueue.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The securities database counter that hands out fundamental idents.
constexpr int32_t kFundamentalCounter = 248;
constexpr size_t kLinePiece = 999;
constexpr size_t kFieldWidth = 260;
constexpr size_t kFieldCut = 50;
constexpr size_t kMaxLayoutFields = 100;

std::string Trimmed(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return std::string(text.substr(first, last - first));
}

// The leading decimal digits of a name as a number (0 when it starts with none).
int64_t LeadingNumber(std::string_view text) {
  int64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && i < 18 && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// A value field: a decimal number with a point, read the same in any locale; an empty field
// is 0. False when anything but the number is in the field.
bool ReadValue(const std::string& field, double& value) {
  value = 0;
  if (field.empty()) return true;
  std::string_view text = field;
  if (text.front() == '+') text.remove_prefix(1);
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value);
}

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The trimmed field behind the one the cursor ended; empty when the line ends there.
std::string FollowingField(const std::string& line, FieldCursor cursor) {
  if (cursor < 0 || static_cast<size_t>(cursor) >= line.size()) return {};
  std::string raw;
  (void)NextFieldBounded(line, raw, cursor, ',', kFieldWidth + 1);
  return Trimmed(raw);
}

bool ValidDate(int64_t value) {
  return value > 0 && value <= 99999999 && DateIntToDayNumber(static_cast<DateInt>(value)) != 0;
}

std::string WithoutExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The lines of a file's text as they are read: pieces of at most 999 characters, each without
// its line end.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t lf = text.find('\n', at);
    const size_t end = lf == std::string::npos ? text.size() : lf;
    const size_t stop = std::min(end, at + kLinePiece);
    std::string line = text.substr(at, stop - at);
    at = stop == end ? end + 1 : stop;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string Format2(const char* pattern, const std::string& a, const std::string& b) {
  std::vector<char> text(std::strlen(pattern) + a.size() + b.size() + 1);
  std::snprintf(text.data(), text.size(), pattern, a.c_str(), b.c_str());
  return text.data();
}

struct InputFile {
  fs::path path;
  std::string folderName;  // the subfolder's name (subfolder modes only)
};

// A value kept from an input file, under its security and its (date, upper-cased name).
struct KeptValue {
  std::string name;  // as the file spells it
  double value = 0;
};
using SecurityValues = std::map<std::pair<int32_t, std::string>, KeptValue>;

class Worker {
 public:
  Worker(const ImportFundamentalsJobRequest& request, ImportJobContext& context)
      : request_(request), context_(context), keep_(request.keep != 0) {}

  FundamentalsImportOutcome Run() {
    IdleThreadPriority idle;
    FundamentalsImportOutcome outcome = Body();
    // Other readers see the names as the table now holds them.
    LoadFundamentalNameCache();
    return outcome;
  }

 private:
  bool Stop() {
    if (!WaitOutPause(context_)) return false;
    context_.Progress(PROGRESS_STATUS_LINE, "Stopping...", 0);
    return true;
  }

  FundamentalsImportOutcome Body() {
    context_.Progress(PROGRESS_STATUS_AREA, "Importing Fundamental Data", 0);
    context_.Progress(PROGRESS_STATUS_LINE, "Loading Symbols...", 0);
    {
      DatabaseLockGuard lock;
      SecurityRecord row{};
      ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
        symbols_.emplace(std::string(row.symbol, strnlen(row.symbol, sizeof row.symbol)), row.ident);
        return true;
      });
      securitiesFolder_ = GetTableDirectory(&SecuritiesDb);
    }
    if (Stop()) return FundamentalsImportOutcome::Stopped;

    context_.Progress(PROGRESS_STATUS_LINE, "Obtaining File List...", 0);
    std::vector<InputFile> files;
    if (ListInputFiles(files)) return FundamentalsImportOutcome::Stopped;

    LoadNames();
    context_.Progress(PROGRESS_STATUS_LINE, "Importing Fundamentals...", 0);
    const int32_t total = static_cast<int32_t>(files.size());
    context_.Progress(PROGRESS_RANGE, "", total);
    ParseLayout();

    int32_t done = 0;
    for (const InputFile& file : files) {
      if (Stop()) return FundamentalsImportOutcome::Stopped;
      if (ImportFile(file) != 0) return FundamentalsImportOutcome::Failed;
      ++done;
      context_.Progress(PROGRESS_POSITION, "", done);
      char counter[48];
      std::snprintf(counter, sizeof counter, "%d of %d", static_cast<int>(done), static_cast<int>(total));
      context_.Progress(PROGRESS_DETAIL1, counter, 0);
    }
    JobCompleted = 1;
    return FundamentalsImportOutcome::Finished;
  }

  bool KnownSymbol(const std::string& symbol) const { return symbols_.count(symbol) != 0; }

  // The files to read in name order. True when a stop was requested meanwhile.
  bool ListInputFiles(std::vector<InputFile>& files) {
    std::string directory = request_.directory;
    if (directory.empty() || directory.back() != '/') directory += '/';
    std::vector<std::pair<fs::path, std::string>> folders;
    std::error_code ec;
    if (request_.includeSubfolders == 1 || request_.includeSubfolders == 2) {
      std::vector<fs::path> found;
      for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) found.push_back(it->path());
      }
      std::sort(found.begin(), found.end());
      for (const fs::path& folder : found) {
        if (Stop()) return true;
        const std::string name = folder.filename().string();
        const bool wanted = request_.includeSubfolders == 1 ? KnownSymbol(name) : ValidDate(LeadingNumber(name));
        if (wanted) folders.emplace_back(folder, name);
      }
    } else {
      folders.emplace_back(fs::path(directory), std::string());
    }
    for (const auto& [folder, folderName] : folders) {
      std::vector<fs::path> found;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) found.push_back(it->path());
      }
      ec.clear();
      std::sort(found.begin(), found.end());
      for (const fs::path& path : found) {
        if (Stop()) return true;
        const std::string name = path.filename().string();
        bool wanted = true;
        if (request_.fileNameOption == 1) wanted = KnownSymbol(name) || KnownSymbol(WithoutExtension(name));
        if (request_.fileNameOption == 2) wanted = ValidDate(LeadingNumber(name.substr(0, 8)));
        if (wanted) files.push_back({path, folderName});
      }
    }
    return false;
  }

  // Deletes every fundamentals file and every fundamental name; from then on this job merges.
  void ClearPriorFundamentals() {
    context_.Progress(PROGRESS_STATUS_LINE, "Clearing Prior Fundamentals...", 0);
    {
      DatabaseLockGuard lock;
      // Best effort: what cannot be deleted now stays until the next clean-up.
      (void)DeleteMatchingFiles(securitiesFolder_ + "fund/", "*.fdm");
      LocalTableHandle local(&SecuritiesDb);
      std::string error;
      (void)cbempty(nullptr, &local.handle, TABLE_FND, &error);
      // Best effort: a setting that cannot be stored reads back as before.
      (void)PutSettingInt(&SecuritiesDb, kFundamentalCounter, 0, 0);
    }
    LoadFundamentalNameCache();
    names_.clear();
    keep_ = true;
    context_.Progress(PROGRESS_STATUS_LINE, "Importing Fundamentals...", 0);
  }

  // UPPER(name) -> ident of table fnd.
  void LoadNames() {
    names_.clear();
    DatabaseLockGuard lock;
    FundamentalName row{};
    ForEachTableRow(&SecuritiesDb, TABLE_FND, &row, [&] {
      names_.emplace(ToUpperAscii(std::string(row.text, strnlen(row.text, sizeof row.text))), row.ident);
      return true;
    });
  }

  void ParseLayout() {
    std::string field;
    FieldCursor cursor = -1;
    const std::string& text = request_.layout;
    while (layout_.size() < kMaxLayoutFields && cursor + 1 < static_cast<FieldCursor>(text.size())) {
      NextFieldBounded(text, field, cursor, ',', 16);
      layout_.push_back(static_cast<int32_t>(std::atol(field.c_str())));
    }
    const auto has = [&](int32_t code) { return std::find(layout_.begin(), layout_.end(), code) != layout_.end(); };
    dateDefined_ = has(FUNDAMENTAL_FIELD_DATE_YMD) || has(FUNDAMENTAL_FIELD_DATE_MDY) ||
                   has(FUNDAMENTAL_FIELD_DATE_DMY) || request_.fileNameOption == 2 || request_.includeSubfolders == 2;
    delimiter_ = request_.delimiter == 1 ? '\t' : ',';
  }

  void Complain(const std::string& text) {
    LogEvent(1, text);
    if (!complained_) {
      complained_ = true;
      ShowEventViewer();
    }
  }

  // 0 when the file was imported or passed over; 1 when the job ends with an error.
  int ImportFile(const InputFile& file) {
    const std::string name = file.path.filename().string();
    std::string fileSymbol;
    if (request_.fileNameOption == 1) {
      if (KnownSymbol(name)) {
        fileSymbol = name;
      } else if (KnownSymbol(WithoutExtension(name))) {
        fileSymbol = WithoutExtension(name);
      } else {
        return 0;
      }
    } else if (request_.includeSubfolders == 1 && KnownSymbol(file.folderName)) {
      fileSymbol = file.folderName;
    }
    int32_t fileDate = 0;
    if (request_.fileNameOption == 2) {
      const int64_t number = LeadingNumber(WithoutExtension(name));
      if (!ValidDate(number)) return 0;
      fileDate = static_cast<int32_t>(number);
    } else if (request_.includeSubfolders == 2) {
      const int64_t number = LeadingNumber(file.folderName);
      fileDate = ValidDate(number) ? static_cast<int32_t>(number) : 0;
    }

    // Read without the database lock; an input file that cannot be opened adds nothing.
    std::string text;
    if (!ReadWholeFile(file.path, text)) return 0;

    const std::string pathText = file.path.string();
    // Keyed by "%08ld\t%s\t%s" (date, symbol, upper-cased name): the first line of a key wins.
    std::set<std::string> seen;
    std::map<std::string, SecurityValues> bySymbol;
    const std::vector<std::string> lines = TextLines(text);
    for (size_t n = 0; n < lines.size(); ++n) {
      if (n == 0 && request_.skipHeader != 0) continue;
      const std::string line = Trimmed(lines[n]);
      std::string symbol = fileSymbol;
      int32_t date = fileDate;
      std::string valueName;
      double value = 0;
      bool dropped = false;
      FieldCursor cursor = -1;
      std::string raw;
      for (int32_t code : layout_) {
        NextFieldBounded(line, raw, cursor, delimiter_, kFieldWidth + 1);
        std::string field = Trimmed(raw.size() > kFieldCut ? raw.substr(0, kFieldCut) : raw);
        if (code >= FUNDAMENTAL_FIELD_DATE_YMD && code <= FUNDAMENTAL_FIELD_DATE_DMY) {
          date = ParseDateByLayout(field, code - FUNDAMENTAL_FIELD_DATE_YMD);
          // A date the layout reads but the calendar has not (30 February) is as invalid.
          if (date == 0 || DateIntToDayNumber(date) == 0) {
            Complain(Format2("Invalid Date found in file: %s.  Value not added from: %s", field, pathText));
            dropped = true;
            break;
          }
        } else if (code == FUNDAMENTAL_FIELD_SYMBOL) {
          if (!KnownSymbol(field)) {
            dropped = true;
            break;
          }
          symbol = field;
        } else if (code == FUNDAMENTAL_FIELD_NAME) {
          valueName = field;
        } else if (code == FUNDAMENTAL_FIELD_VALUE) {
          // A decimal comma in a comma-delimited line ("EPS,12,5") splits the number: the
          // digits after it stand alone in the field that follows. Such a line is refused
          // rather than stored as 12.
          if (delimiter_ == ',' && code == layout_.back() && IsDigits(FollowingField(line, cursor))) {
            Complain(Format2("Invalid Value found in file: %s.  Value not added from: %s",
                             field + "," + FollowingField(line, cursor), pathText));
            dropped = true;
            break;
          }
          if (!ReadValue(field, value)) {
            Complain(Format2("Invalid Value found in file: %s.  Value not added from: %s", field, pathText));
            dropped = true;
            break;
          }
        }
      }
      if (dropped) continue;
      if (!dateDefined_ && date == 0) date = kCurrentFundamentalDate;
      if (symbol.empty() || date == 0 || valueName.empty()) continue;
      const std::string upper = ToUpperAscii(valueName);
      char head[16];
      std::snprintf(head, sizeof head, "%08ld", static_cast<long>(date));
      if (!seen.insert(std::string(head) + '\t' + symbol + '\t' + upper).second) continue;
      bySymbol[symbol].emplace(std::make_pair(date, upper), KeptValue{valueName, value});
    }

    for (const auto& [symbol, values] : bySymbol) {
      const auto it = symbols_.find(symbol);
      if (it == symbols_.end()) continue;
      // Without keep existing the stored fundamentals go once a file has given a first value,
      // so that a folder of files that give none (an error page saved under a price file's
      // name) leaves them in place.
      if (!keep_) ClearPriorFundamentals();
      if (WriteSecurity(it->second, values) != 0) return 1;
    }
    return 0;
  }

  // The ident of a value name, stored in fnd when new. 0; 1 when the name could not be stored.
  int IdentOf(const std::string& upper, const std::string& spelling, int32_t& ident) {
    if (auto it = names_.find(upper); it != names_.end()) {
      ident = it->second;
      return 0;
    }
    ident = NextSecuritiesCounter(nullptr, kFundamentalCounter);
    FundamentalName row{};
    row.ident = ident;
    CopyFixedText(row.text, spelling);
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    if (cbinsert(nullptr, &local.handle, TABLE_FND, &row, &error) != 0) {
      FailJob(Format2("Error storing fundamental name %s: %s", spelling, error));
      return 1;
    }
    CacheFundamentalName(ident, spelling);
    names_.emplace(upper, ident);
    return 0;
  }

  // Rewrites one security's fundamentals file under the database lock: the file's values, then
  // the stored values of named fundamentals for the (date, name) pairs the file does not give.
  int WriteSecurity(int32_t symIdent, const SecurityValues& values) {
    DatabaseLockGuard lock;
    const std::string path = FundamentalFilePath(securitiesFolder_, symIdent);
    std::map<std::pair<int32_t, std::string>, FundamentalRecord> records;
    for (const auto& [key, kept] : values) {
      int32_t ident = 0;
      if (IdentOf(key.second, kept.name, ident) != 0) return 1;
      records.emplace(key, FundamentalRecord{key.first, ident, kept.value});
    }
    if (keep_) {
      for (const FundamentalRecord& old : ReadFundamentalRecords(path)) {
        std::string name;
        if (GetFundamentalName(old.fundIdent, name) != 0) continue;
        records.emplace(std::make_pair(old.date, ToUpperAscii(name)), old);
      }
    }
    std::vector<FundamentalRecord> out;
    out.reserve(records.size());
    for (const auto& [key, record] : records) out.push_back(record);
    // A file that cannot be written is passed over.
    (void)WriteFundamentalFile(path, out.data(), out.size());
    return 0;
  }

  const ImportFundamentalsJobRequest& request_;
  ImportJobContext& context_;
  bool keep_;
  bool complained_ = false;
  bool dateDefined_ = false;
  char delimiter_ = ',';
  std::string securitiesFolder_;
  std::vector<int32_t> layout_;
  std::unordered_map<std::string, int32_t> symbols_;
  std::unordered_map<std::string, int32_t> names_;
};

void ImportFundamentalsThread() {
  struct Done {
    ~Done() { JobDoneEvent.Set(); }
  } done;
  const auto* request = static_cast<const ImportFundamentalsJobRequest*>(CurrentJobRequest.load());
  if (!request) {
    FailJob("The fundamentals import job has no parameters.");
    return;
  }
  ProcessorJobContext context;
  RunFundamentalsImportWorker(*request, context);
}

}  // namespace

FundamentalsImportOutcome RunFundamentalsImportWorker(const ImportFundamentalsJobRequest& request,
                                                      ImportJobContext& context) {
  return Worker(request, context).Run();
}

int RegisterFundamentalsImport() {
  ImportFundamentalsJobRequest probe;
  RegisterJobBody(JobBodyName(JOB_IMPORT_FUNDAMENTALS, &probe, nullptr), ImportFundamentalsThread);
  return 0;
}

}  // namespace mv
