// The request records of queued jobs. A caller fills one and hands it to its queue function,
// which stores it as the job's tab-separated parameter text; before the job thread starts the
// controller rebuilds the record from that text and points CurrentJobRequest (JobControl.h) at
// it. A text holds no tab or line break and at most the bytes of the width constant beside it,
// to which the parser and the schedules cut it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mv {

// Job type 1: a strategy, AutoSearch, Multi-System or OneClick run, or the rerun of a result.
struct StrategyJobRequest {
  std::string name;  // becomes the job's name
  static constexpr size_t kNameWidth = 100;
  int32_t setupKind = 0;        // 0 AutoSearch, 1 Strategy, 2 Multi-System, 3 OneClick
  int32_t setupIdent = 0;
  int32_t autoSearchIdent = 0;  // for setup kind 0, else 0
  int32_t sectorIdent = 0;      // -1 Multi-System, -3 OneClick
  std::string sectorName;
  static constexpr size_t kSectorNameWidth = 51;
  int32_t utilization = 0;      // 25, 50, 75 or 100 percent
  int32_t reserved = 0;
  int32_t lastField = 0;        // a run: 1 prices from RAM; a rerun: the combination ident
  int32_t priority = 0;         // not stored in the text; 0 = the default
  bool operator==(const StrategyJobRequest&) const = default;
};

// Job type 2: the Detailed Analysis of one result combination.
struct AnalysisJobRequest {
  int32_t combinationIdent = 0;
  int32_t shortSide = 0;       // 1 for short positions
  int32_t reserved[3] = {};    // not stored in the text
  int32_t oneClickQueued = 0;  // 1 when a OneClick search queued the job
  bool operator==(const AnalysisJobRequest&) const = default;
};

// Job type 3: a signal run.
struct SignalsJobRequest {
  int32_t signalIdent = 0;
  int32_t signalsDate = 0;  // DayNumber
  int32_t sendEmails = 0;
  int32_t loadWebsites = 0;
  int32_t bySchedule = 0;
  int32_t showListing = 0;  // open the Daily Signals Listing when the run completes
  bool operator==(const SignalsJobRequest&) const = default;
};

// Job type 4: a price import. Fields that the chosen source does not use are 0 or empty.
struct ImportPricesJobRequest {
  int32_t source = 0;  // 0 TC2000, 1 MetaStock, 2 text files, 3 Quotes Plus, 4 Yahoo! Finance, 5 MSN Money
  int32_t clearPrevious = 0;
  int32_t firstDate = 0;  // DateInt, 0 for none
  int32_t lastDate = 0;
  std::string indexPrefix;
  static constexpr size_t kIndexPrefixWidth = 251;
  int32_t scheduleIdent = 0;
  std::string folder;  // price folder, or the securities symbol-list file
  static constexpr size_t kFolderWidth = 259;
  std::string fieldSequence;
  static constexpr size_t kFieldSequenceWidth = 99;
  std::string equityId;
  std::string indexId;
  int32_t tabSeparated = 0;
  int32_t symbolFromField = 0;
  int32_t product = 0;
  int32_t skipHeader = 0;
  double reserved = 0;
  std::string indexListFile;
  static constexpr size_t kIndexListFileWidth = 259;
  std::string country;
  static constexpr size_t kCountryWidth = 99;
  std::string sectorName;
  static constexpr size_t kSectorNameWidth = 99;
  int32_t timeoutSeconds = 0;
  std::string symbolExtension;
  static constexpr size_t kSymbolExtensionWidth = 19;
  int32_t importFundamentals = 0;
  std::string metaStockExchange;
  static constexpr size_t kMetaStockExchangeWidth = 35;
  int32_t quotesPlusOptions = 0;
  int32_t currentPrices = 0;
  int32_t metaStockProduct = 0;
  double volumeMultiplier = 0;
  std::string mutualFundId;
  std::string futuresId;
  std::string forexId;
  // equityId, indexId, mutualFundId, futuresId and forexId
  static constexpr size_t kProductIdWidth = 9;
  bool operator==(const ImportPricesJobRequest&) const = default;
};

// Job type 5: a sector import.
struct ImportSectorsJobRequest {
  int32_t source = 0;  // 0 to 3 as for prices
  int32_t scheduleIdent = 0;
  std::string sectorFile;
  static constexpr size_t kSectorFileWidth = 259;
  int32_t watchLists = 0;
  int32_t keepExisting = 0;
  bool operator==(const ImportSectorsJobRequest&) const = default;
};

// Job type 11: a fundamentals import.
struct ImportFundamentalsJobRequest {
  std::string directory;
  static constexpr size_t kDirectoryWidth = 259;
  int32_t includeSubfolders = 0;
  int32_t delimiter = 0;
  int32_t skipHeader = 0;
  int32_t keep = 0;
  std::string layout;
  static constexpr size_t kLayoutWidth = 99;
  int32_t fileNameOption = 0;
  bool operator==(const ImportFundamentalsJobRequest&) const = default;
};

// Job type 7: a command line.
struct CommandlineJobRequest {
  std::string commandLine;
  static constexpr size_t kCommandLineWidth = 259;
  int32_t wait = 0;
  int32_t checkExitCode = 0;
  int32_t expectedExitCode = 0;
  int32_t timeLimitOn = 0;
  int32_t timeLimitMinutes = 0;
  int32_t retryOn = 0;
  int32_t retryWaitMinutes = 0;
  int32_t maxAttempts = 0;  // total runs
  int32_t priority = 0;     // not stored in the text
  bool operator==(const CommandlineJobRequest&) const = default;
};

// Job type 8: Processor Sleep.
struct SleepJobRequest {
  int32_t minutes = 0;        // 1 or more: minutes to sleep; 0 or less: -(end time as TimeInt)
  int32_t returnToQueue = 0;  // requeue the job when it is stopped before it completes
  int32_t priority = 0;       // not stored in the text
  bool operator==(const SleepJobRequest&) const = default;
};

// Job type 12: a backup of the data folder.
struct BackupJobRequest {
  std::string path;  // "YYYYMMDD" in it becomes the day's date
  static constexpr size_t kPathWidth = 259;
  int32_t keepCount = 0;
  bool operator==(const BackupJobRequest&) const = default;
};

// What the backup job body receives (through CurrentJobRequest) for a queued backup.
struct QueuedBackupRequest {
  std::string path;
  std::string dataFolder;
  int32_t kind = 0;  // 1: a queued backup
  int32_t keepCount = 0;
};

// Job type 14: a screener run.
struct ScreenerJobRequest {
  std::string setupName;
  static constexpr size_t kSetupNameWidth = 100;
  int32_t saveAsSector = 0;
  std::string sectorName;
  static constexpr size_t kSectorNameWidth = 103;
  int32_t clearSector = 0;
  int32_t evaluationDate = 0;  // DayNumber
  bool operator==(const ScreenerJobRequest&) const = default;
};

}  // namespace mv
