// What a Detailed Analysis window reads once when it opens: where the result comes from (its
// source label), which portfolio sizes the run evaluated and under which Trade Settings, and the
// report figures of each size that its Summary page lists. Every table read takes the database
// lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/ReportRecords.h"
#include "formula/TradeSettingsBlock.h"
#include "viewer/AnalysisPages.h"

namespace mv {

// "MS: %s" or "OC: %s" for a Multi-System (a name beginning "OC:" gives "OC: " and the name from
// its fifth character), "OC: %s" for a OneClick, dynamic-system or OneClick-archive result (the
// OneClick setup's name), "AS: %s" for an AutoSearch (ident below 1), "ST: %s" for a strategy. A
// setup that is not found leaves the name empty.
std::string FormatResultSource(int32_t setupIdent);

// The setup ident of a result (its itr row in the current Results Database); `found` tells
// whether the row was read.
int32_t ReadResultSetupIdent(int32_t combinationId, bool* found);

struct AnalysisRunSettings {
  AnalysisSizes sizes;
  TradeSettings tradeSettings{};
  bool sizesStored = false;          // row 35 was read
  bool tradeSettingsStored = false;  // row 36 was read; else the current Trade Settings
};
// Reads rows 35 and 36 of the analysis folder's dta.
AnalysisRunSettings LoadAnalysisRunSettings(const std::string& folder);

// One portfolio size's report as the Summary page lists it.
struct SummaryRow {
  int32_t port = 0;  // 0 all trades
  ReportRecord record{};
};
// The report rows of the report kind (16 fixed, 17 variable, 10 the Trades Report) for each
// size the sizes offer (port 0 for "[All]"), in combo order; sizes without a row are left out.
std::vector<SummaryRow> LoadSummaryRows(const std::string& folder, int32_t reportKind, const AnalysisSizes& sizes);
// The row code a report kind's Summary page reads; -1 for the Settings.
int32_t SummaryReportCode(int32_t reportKind);

// The columns of the Summary page: the report's measures in their row order, titled as the
// statistics catalogue titles them (the measure's own name where it has no entry).
struct SummaryColumn {
  std::string title;
  const CommaField* field = nullptr;
};
const std::vector<SummaryColumn>& SummaryColumns();
// A measure as a cell: integers as they are, other values with two decimals.
std::string SummaryCellText(const ReportRecord& record, const SummaryColumn& column);

}  // namespace mv
