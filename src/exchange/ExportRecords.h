// One line of the export record file per record: for each record kind the writer of its fields
// in the format's order, and the reader that takes such a line back into the table's record.
// Fields the format leaves out (counters, e-mail and web settings, locks) are not written and
// read back as zero or empty; the readers take the full set of escapes back.
#pragma once

#include <string>
#include <string_view>

#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "exchange/ExportRecordFile.h"

namespace mv {

// The name as exported: "OC: " at its start becomes "EX ".
std::string ExportedSetupName(std::string_view name);

void WriteTradingRuleLine(ExportStream& out, const TradingRule& rule);
void WriteRuleGroupRefLine(ExportStream& out, const TradingRuleGroup& group);
void WriteDatabaseRefLine(ExportStream& out, const DatabaseIdentity& identity);
void WriteStrategyLine(ExportStream& out, const StrategySetup& strategy);
void WriteStrategyGroupRefLine(ExportStream& out, const StrategyGroup& group);
// Kind 7 (chosen) or 14 (needed by a result); `rulesFollow` is the last field.
void WriteAutoSearchLine(ExportStream& out, ExportRecordKind kind, const AutoSearchSetup& setup, int rulesFollow);
void WriteAutoSearchLinkLine(ExportStream& out, const AutoSearchRuleLink& link);
// The four long texts are given apart: a result's own (entry and exit already turned into rule
// lists) or the memos of a Multi-System or archive result.
struct ResultTexts {
  std::string_view entry;
  std::string_view exit;
  std::string_view rank;
  std::string_view conditions;
};
void WriteResultLine(ExportStream& out, const CombinationResult& result, const ResultTexts& texts);
void WriteSectorRefLine(ExportStream& out, const SectorRecord& sector);
void WriteChartLine(ExportStream& out, const ChartRecord& chart);
// Kind 12 for a Results Listing view (type 0), 13 for a Detailed Analysis view (type 1).
void WriteViewLine(ExportStream& out, const ResultView& view);
void WriteCustomFormulaLine(ExportStream& out, const CustomFormulaRecord& formula);
// Kind 16 (chosen) or 17 (needed by a result).
void WriteMultiSystemLine(ExportStream& out, ExportRecordKind kind, const MultiSystemSetup& setup);
void WriteMultiSystemMemberLine(ExportStream& out, const MultiSystemMember& member);
// `autosearchName` and `secondName`: the names of the AutoSearch setups of `autosearch` and
// `autoopt2` ("" when there is none).
void WriteOneClickLine(ExportStream& out, const OneClickSetup& setup, std::string_view autosearchName,
                       std::string_view secondName);
void WriteOneClickFieldLine(ExportStream& out, const OneClickField& field);
void WriteSignalLine(ExportStream& out, const SignalSetup& signal);
void WriteSignalSystemLine(ExportStream& out, const SignalSystem& system);
void WriteScreenerLine(ExportStream& out, const ScreenerSetup& screener);
void WriteCustomColumnLine(ExportStream& out, const CustomColumn& column);

// ---- Readers: 0 when the line is of the reader's kind, else 1 (the record then zeroed). ----
// The record is zeroed first; texts longer than their field are cut.

int ReadTradingRuleLine(const ExportLine& line, TradingRule& rule);
int ReadRuleGroupRefLine(const ExportLine& line, TradingRuleGroup& group);
int ReadDatabaseRefLine(const ExportLine& line, DatabaseIdentity& identity);
int ReadStrategyLine(const ExportLine& line, StrategySetup& strategy);
int ReadStrategyGroupRefLine(const ExportLine& line, StrategyGroup& group);
// Kinds 7 and 14; `rulesFollow` receives the last field.
int ReadAutoSearchLine(const ExportLine& line, AutoSearchSetup& setup, int32_t& rulesFollow);
int ReadAutoSearchLinkLine(const ExportLine& line, AutoSearchRuleLink& link);
// The four long texts go into `texts`, whole, as well as cut into the record's buffers.
struct ResultLineTexts {
  std::string entry;
  std::string exit;
  std::string rank;
  std::string conditions;
};
int ReadResultLine(const ExportLine& line, CombinationResult& result, ResultLineTexts& texts);
int ReadSectorRefLine(const ExportLine& line, SectorRecord& sector);
int ReadChartLine(const ExportLine& line, ChartRecord& chart);
// Kinds 12 and 13.
int ReadViewLine(const ExportLine& line, ResultView& view);
int ReadCustomFormulaLine(const ExportLine& line, CustomFormulaRecord& formula);
// Kinds 16 and 17.
int ReadMultiSystemLine(const ExportLine& line, MultiSystemSetup& setup);
int ReadMultiSystemMemberLine(const ExportLine& line, MultiSystemMember& member);
// The AutoSearch names of positions 4 and 22 go to the two names; `autosearch` and `autoopt2`
// stay 0 (the importer finds the setups by name).
int ReadOneClickLine(const ExportLine& line, OneClickSetup& setup, std::string& autosearchName,
                     std::string& secondName);
int ReadOneClickFieldLine(const ExportLine& line, OneClickField& field);
int ReadSignalLine(const ExportLine& line, SignalSetup& signal);
int ReadSignalSystemLine(const ExportLine& line, SignalSystem& system);
int ReadScreenerLine(const ExportLine& line, ScreenerSetup& screener);
int ReadCustomColumnLine(const ExportLine& line, CustomColumn& column);

}  // namespace mv
