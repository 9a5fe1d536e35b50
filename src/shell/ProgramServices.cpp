/*
 * Installs in one call the hooks, job bodies, importers and factories through which lower layers
 * call back into higher ones. These include the table and cache hooks, the sector data source, the
 * price, sector and fundamentals imports, the strategy builder behind the combination builder, the
 * start-up upgrades and the OneClick result upgrade.
 */
#include "shell/ProgramServices.h"

#include "analysis/DetailedAnalysisRun.h"
#include "db/CacheLoaders.h"
#include "db/TableLayerHooks.h"
#include "import/AsciiPriceImport.h"
#include "import/FundamentalsImport.h"
#include "import/InternetPriceImport.h"
#include "import/MetaStockPriceImport.h"
#include "import/QuotesPlusImport.h"
#include "import/SectorAsciiImport.h"
#include "import/TeleChartPriceImport.h"
#include "jobs/JobBodies.h"
#include "oneclick/OneClickSearchServices.h"
#include "oneclick/OneClickSetups.h"
#include "prices/SectorDataTables.h"
#include "run/CombinationBuilder.h"
#include "run/FillPrices.h"
#include "run/MultiSystemRun.h"
#include "run/StrategyRunJob.h"
#include "setups/StrategyBuilder.h"
#include "shell/StartupUpgrades.h"
#include "shell/TableUpgrades.h"

namespace mv {

void InstallProgramServices() {
  RegisterTableLayerHooks();
  RegisterCacheLoaders();
  InstallTableSectorDataSource();
  RegisterFormulaFillHook();
  // The strings are the keys these bodies are registered under, so code that names a job must use
  // the same text.
  RegisterJobBody("RunStrategyJob", RunStrategyJob);
  RegisterJobBody("RunMultiSystemJob", RunMultiSystemJob);
  InstallOneClickServices();
  RegisterJobBody("RunDetailedAnalysis", RunDetailedAnalysis);
  RegisterAsciiPriceImport();
  RegisterInternetPriceImports();
  RegisterAsciiSectorImport();
  RegisterMetaStockImport();
  RegisterQuotesPlusImport();
  RegisterTeleChartImport();
  RegisterFundamentalsImport();
  SetCombinationBuilderFactory(MakeStrategyBuilderFactory());
  RegisterStartupUpgrades();
  SetOneClickResultUpgrade(AddOneClickResultConditions);
}

}  // namespace mv
