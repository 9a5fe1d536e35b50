// The program, the demo and the whole-program tests install the upward hooks through one
// function: every hook a lower library waits for is there after it.
#include <gtest/gtest.h>

#include "core/DataTableHooks.h"
#include "core/LookupCache.h"
#include "formula/Evaluate.h"
#include "jobs/JobBodies.h"
#include "oneclick/OneClickSetups.h"
#include "prices/SectorData.h"
#include "run/CombinationBuilder.h"
#include "run/MultiSystemScorer.h"
#include "run/OneClickSearchHooks.h"
#include "shell/ProgramServices.h"

namespace mv {
namespace {

TEST(ProgramServices, InstallsEveryHookThatNeedsNoWindow) {
  // Every hook is cleared first, so each check below can pass only if InstallProgramServices set
  // it.
  SetDataTableHooks({});
  SetCacheLoader(ExchangeNameCache, {});
  SetSectorDataSource(nullptr);
  SetGtcFillHook(nullptr);
  RegisterJobBody("RunStrategyJob", {});
  RegisterJobBody("RunMultiSystemJob", {});
  RegisterJobBody("RunOneClickJob", {});
  RegisterJobBody("RunDetailedAnalysis", {});
  SetMultiSystemScorer({});
  SetCombinationBuilderFactory({});
  SetOneClickResultUpgrade({});
  SetOneClickSearchHooks({});

  InstallProgramServices();

  EXPECT_TRUE(GetDataTableHooks().lockDatabase);
  EXPECT_TRUE(GetDataTableHooks().readSettingInt);
  EXPECT_TRUE(ExchangeNameCache.loader);
  EXPECT_NE(GetSectorDataSource(), nullptr);
  // SetGtcFillHook returns the hook it replaces, so the installed one is read by swapping in
  // nullptr and is then put back; the scorer and the builder factory are read the same way.
  const GtcFillHook fill = SetGtcFillHook(nullptr);
  EXPECT_NE(fill, nullptr);
  SetGtcFillHook(fill);
  EXPECT_TRUE(FindJobBody("RunStrategyJob"));
  EXPECT_TRUE(FindJobBody("RunMultiSystemJob"));
  EXPECT_TRUE(FindJobBody("RunOneClickJob"));
  EXPECT_TRUE(FindJobBody("RunDetailedAnalysis"));
  const MultiSystemScorer scorer = SetMultiSystemScorer({});
  EXPECT_TRUE(scorer);
  SetMultiSystemScorer(scorer);
  EXPECT_TRUE(SetOneClickResultUpgrade({}));
  EXPECT_TRUE(GetOneClickSearchHooks().Complete());
  const CombinationBuilderFactory builders = SetCombinationBuilderFactory({});
  ASSERT_TRUE(builders);
  // The installed factory must build a builder for RUN_AUTOSEARCH.
  EXPECT_NE(builders(RUN_AUTOSEARCH), nullptr);
  SetCombinationBuilderFactory(builders);
}

}  // namespace
}  // namespace mv
