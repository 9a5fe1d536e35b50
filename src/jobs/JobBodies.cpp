/*
 * Keeps one name-to-body map under a single mutex and maps each job type and parsed request to the
 * name of the body that runs it. The map starts with five bodies: dial-up connect and disconnect,
 * command line, Processor Sleep and Rebuild Indexes. RegisterJobBody adds, replaces or removes
 * entries, and FindJobBody returns a copy of the stored function. JobBodyName chooses an import
 * body by the request's source index and a strategy body by the setup kind.
 */
#include "jobs/JobBodies.h"

#include <map>
#include <mutex>

#include "core/JobRequests.h"
#include "core/Keywords.h"
#include "jobs/BuiltinJobs.h"
#include "jobs/JobQueue.h"

namespace mv {
namespace {

std::mutex g_mutex;

// A function-local static, so the map is built on first use; every caller holds g_mutex before
// reaching it.
std::map<std::string, JobBody>& Bodies() {
  static std::map<std::string, JobBody> bodies = {
      {"DialupConnectThread", DialupConnectThread},   {"DialupDisconnectThread", DialupDisconnectThread},
      {"CommandlineThread", CommandlineThread},       {"ProcessorSleepThread", ProcessorSleepThread},
      {"RebuildIndexesThread", RebuildIndexesThread},
  };
  return bodies;
}

// Indexed by source number, so the order must follow PRICE_SOURCE_*: 0 TeleChart, 1 MetaStock, 2
// ASCII, 3 Quotes Plus, 4 Yahoo, 5 MSN.
const char* const kPriceImports[] = {"ImportTeleChartThread",  "ImportMetaStockThread", "ImportAsciiThread",
                                     "ImportQuotesPlusThread", "ImportYahooThread",     "ImportMsnThread"};
const char* const kSectorImports[] = {"ImportTeleChartSectorsThread", "ImportMetaStockSectorsThread",
                                      "ImportAsciiSectorsThread", "ImportQuotesPlusSectorsThread"};

// With kPriceImports, source 4 gives "ImportYahooThread". Source 6, -1, or 4 with the four sector
// names gives an empty name and the reason "Unknown import source 4.".
template <size_t N>
std::string BySource(const char* const (&names)[N], int32_t source, std::string* reason) {
  if (source >= 0 && static_cast<size_t>(source) < N) return names[source];
  if (reason) *reason = "Unknown import source " + std::to_string(source) + ".";
  return "";
}

// A Multi-System runs as one; a OneClick setup, and the rerun of a Dynamic System's row, run the
// OneClick body. Only such a rerun carries a Dynamic System's ident as its setup ident (its last
// field names the row, which may be row 1 and so look like the "from RAM" flag of a run).
std::string StrategyBodyName(const StrategyJobRequest& request) {
  if (request.setupKind == 2) return "RunMultiSystemJob";
  // Kind 2 is tested first, so a Multi-System setup never reaches the OneClick body, even with an
  // ident that passes IsDynamicSystemIdent.
  if (request.setupKind == 3 || IsDynamicSystemIdent(request.setupIdent)) {
    return "RunOneClickJob";
  }
  return "RunStrategyJob";
}

}  // namespace

// The old entry is erased before the new one is stored, so an empty body leaves no entry. The map
// therefore never holds an empty function, and an empty result from FindJobBody always means the
// name is not registered.
JobBody RegisterJobBody(const std::string& name, JobBody body) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& bodies = Bodies();
  JobBody previous;
  auto it = bodies.find(name);
  if (it != bodies.end()) {
    previous = std::move(it->second);
    bodies.erase(it);
  }
  if (body) bodies[name] = std::move(body);
  return previous;
}

JobBody FindJobBody(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& bodies = Bodies();
  auto it = bodies.find(name);
  return it == bodies.end() ? JobBody() : it->second;
}

// `request` must point at the request struct of `type`, because it is cast without a check. Types
// whose body name is fixed never read it. `reason` is written only when the result is empty.
std::string JobBodyName(int32_t type, const void* request, std::string* reason) {
  switch (type) {
    case JOB_STRATEGY: return StrategyBodyName(*static_cast<const StrategyJobRequest*>(request));
    case JOB_DETAILED_ANALYSIS: return "RunDetailedAnalysis";
    case JOB_SIGNALS: return "RunDailySignals";
    case JOB_IMPORT_PRICES:
      return BySource(kPriceImports, static_cast<const ImportPricesJobRequest*>(request)->source, reason);
    case JOB_IMPORT_SECTORS:
      return BySource(kSectorImports, static_cast<const ImportSectorsJobRequest*>(request)->source, reason);
    case JOB_REBUILD_INDEXES: return "RebuildIndexesThread";
    case JOB_COMMANDLINE: return "CommandlineThread";
    case JOB_PROCESSOR_SLEEP: return "ProcessorSleepThread";
    case JOB_DIALUP_CONNECT: return "DialupConnectThread";
    case JOB_DIALUP_DISCONNECT: return "DialupDisconnectThread";
    case JOB_IMPORT_FUNDAMENTALS: return "ImportFundamentalsThread";
    case JOB_BACKUP: return "BackupThread";
    case JOB_SCREENER: return "ScheduledScreenThread";
    default:
      if (reason) *reason = "Unknown job type " + std::to_string(type) + ".";
      return "";
  }
}

}  // namespace mv
