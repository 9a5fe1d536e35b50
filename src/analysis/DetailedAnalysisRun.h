// The Detailed Analysis run: one stored result combination (an itr row) evaluated again in full
// and analysed into its analysis folder (GetDetailFolder): the trades as table dtl, the trade
// reports of every chosen portfolio size (whole run, by year, by month), the fixed and variable
// equity reports with their detail files, the settings rows 18, 35 and 36 and the Monte Carlo
// rows, then the parameter-shift and Alternate Data re-runs (rows 31 to 34). The analysis is
// built in a sibling folder and renamed over the old one only when it is complete, so a failed
// or stopped run leaves the prior analysis as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mv {

constexpr const char* kAnalysisNoCombinationText = "Unable to locate Combination definitions in database.";
constexpr const char* kAnalysisPriorFilesText =
    "Files from a prior Detailed Analysis of Combination %d could not be fully removed.";
constexpr const char* kAnalysisNoMultiSystemText = "Unable to locate Multi-System Combination definitions in database.";
constexpr const char* kAnalysisSectorGoneText = "Sector \"%s\" is no longer found in the Sectors Database.";
constexpr const char* kAnalysisPointsErrorText = "Error entering points data: %s";
constexpr const char* kAnalysisPointsByYearErrorText = "Error entering points data by year: %s";
constexpr const char* kAnalysisEquityFixedErrorText = "Error entering equity data (fixed): %s";
constexpr const char* kAnalysisEquityVariableErrorText = "Error entering equity data (variable): %s";
constexpr const char* kAnalysisDetailTradesErrorText = "Error entering detail trades: %s";
constexpr const char* kAnalysisSettingsErrorText = "Error entering detailed analysis settings: %s";
constexpr const char* kAnalysisSizesErrorText = "Error entering detailed analysis portfolio sizes: %s";
constexpr const char* kAnalysisConfigurationsErrorText = "Error entering detailed configurations: %s";
constexpr const char* kAnalysisAlternateGettingTradesText = "Alternate Data #%d - Getting Trades";
constexpr const char* kAnalysisAlternateReportsText = "Alternate Data #%d - Reports for Port %d";
constexpr const char* kAnalysisAlternateErrorText = "Error in Alternate Data #%d : %s";
constexpr const char* kAnalysisByYearStatusText = "Calculating Trades Report By Year...";

// What one analysis is asked to do (the queued job's request and a nested caller's additions).
struct DetailedAnalysisRequest {
  int32_t CombinationIdent = 0;
  int32_t ShortSide = 0;    // 1: the short side of a plain combination (folder DA_Short)
  int32_t Nested = 0;       // 1: no "Done." and no completion event
  int32_t FirstDay = 0;     // DayNumber; 0: the Results Database's evaluation start
  int32_t LastDay = 0;      // DayNumber; 0: the Results Database's evaluation end
  int32_t OpenListing = 0;  // 1: ask the main window to open the analysis listing at the end
};

// The messages the run sends to the main window: `finished` (the listings re-mark which rows have
// an analysis), `openListing` (combination ident, kind 0 long, 1 short, 2 several systems),
// `closeWindows` (before the analysis folder is replaced: the combination's Detailed Analysis
// windows, the Long one with `closeLong`, the Short one with `closeShort`, the Multi-System one
// always) and `progressStatus` (the status line of a Detailed Analysis progress window, when one
// is open). The first three are installed by the main window, `progressStatus` by the progress
// window (analysis/ui/AnalysisProgressWindow.h) while it exists; empty: nothing is sent.
struct DetailedAnalysisNotices {
  std::function<void()> finished;
  std::function<void(int32_t ident, int32_t kind)> openListing;
  std::function<void(int32_t ident, int closeLong, int closeShort)> closeWindows;
  std::function<void(const std::string& text)> progressStatus;
};
void SetDetailedAnalysisNotices(DetailedAnalysisNotices notices);
// What is installed now (the shell's own tests check its wiring through it).
DetailedAnalysisNotices GetDetailedAnalysisNotices();

// Runs the analysis on the calling thread. 0 when it completed; 1 when it failed or was stopped
// (JobFailed and JobErrorText say why for a failure). The combination ident is set in
// AnalysisCombinationIdent while it runs.
int RunDetailedAnalysisRequest(const DetailedAnalysisRequest& request);

// The body of a queued type-2 job, registered as "RunDetailedAnalysis": reads the
// AnalysisJobRequest of CurrentJobRequest and sets JobDoneEvent as its last act.
void RunDetailedAnalysis();

}  // namespace mv
