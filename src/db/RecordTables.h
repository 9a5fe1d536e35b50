// Which table each record structure belongs to, as one list of pairs. The typed forms of the cb
// record operations (db/RecordOps.h) take the table from the record's type, so that a record
// cannot be moved through the binder of another table's layout.
//
// A structure that serves several tables (the trade details of dtl and dtl1…dtl20, the
// embedded values of emb, fnd and ocp) names no single table: its callers give the table
// number and use the untyped forms, as do callers that know the table only at run time.
#pragma once

#include <tuple>
#include <type_traits>

#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"

namespace mv {

template <class Record, TableType Table>
struct RecordTablePair {
  using RecordType = Record;
  static constexpr TableType table = Table;
};

// Every pair of the catalogue: record structure and table number.
using RecordTablePairs =
    std::tuple<RecordTablePair<SettingRecord, TABLE_CFG>, RecordTablePair<StrategySetup, TABLE_STR>,
               RecordTablePair<StrategyGroup, TABLE_STG>, RecordTablePair<CombinationResult, TABLE_ITR>,
               RecordTablePair<ClientLogin, TABLE_CLT>, RecordTablePair<DatabaseIdentity, TABLE_DBN>,
               RecordTablePair<AutoSearchSetup, TABLE_GRP>, RecordTablePair<TradingRule, TABLE_COM>,
               RecordTablePair<AutoSearchRuleLink, TABLE_LNK>, RecordTablePair<SecurityRecord, TABLE_SYM>,
               RecordTablePair<SectorRecord, TABLE_PGP>, RecordTablePair<SectorMemberBlock, TABLE_GRS>,
               RecordTablePair<EntRecord, TABLE_ENT>, RecordTablePair<DatabaseTableCounter, TABLE_LST>,
               RecordTablePair<TradingRuleGroup, TABLE_CGR>, RecordTablePair<SignalSetup, TABLE_SIG>,
               RecordTablePair<EmailRecipient, TABLE_EML>, RecordTablePair<SignalRecipientLink, TABLE_SGE>,
               RecordTablePair<SignalSystem, TABLE_SGS>, RecordTablePair<ChartRecord, TABLE_CHT>,
               RecordTablePair<TradeDetailRecord, TABLE_DTL>, RecordTablePair<ReportDataRecord, TABLE_DTA>,
               RecordTablePair<TradeDetailRecord, TABLE_DTL1>, RecordTablePair<TradeDetailRecord, TABLE_DTL5>,
               RecordTablePair<TradeDetailRecord, TABLE_DTL10>,
               RecordTablePair<TradeDetailRecord, TABLE_DTL15>,
               RecordTablePair<TradeDetailRecord, TABLE_DTL20>, RecordTablePair<Schedule, TABLE_SCH>,
               RecordTablePair<QueueJob, TABLE_QUE>, RecordTablePair<ResultView, TABLE_VEW>,
               RecordTablePair<ExchangeRecord, TABLE_EXC>, RecordTablePair<LongSettingRecord, TABLE_SAV>,
               RecordTablePair<CustomFormulaRecord, TABLE_USR>, RecordTablePair<EmbeddedValue, TABLE_EMB>,
               RecordTablePair<MultiSystemSetup, TABLE_MUL>, RecordTablePair<MultiSystemMember, TABLE_MU2>,
               RecordTablePair<OneClickField, TABLE_OCF>, RecordTablePair<OneClickSetup, TABLE_OCS>,
               RecordTablePair<EmbeddedValue, TABLE_OCP>, RecordTablePair<OneClickResult, TABLE_OCR>,
               RecordTablePair<DynamicStrategy, TABLE_DYN>, RecordTablePair<SectorCondition, TABLE_CDN>,
               RecordTablePair<EmbeddedValue, TABLE_FND>, RecordTablePair<SignalsWindowTab, TABLE_TAB>,
               RecordTablePair<Fd1Record, TABLE_FD1>, RecordTablePair<Fd2Record, TABLE_FD2>,
               RecordTablePair<PortfolioRecord, TABLE_PM1>, RecordTablePair<PortfolioTransaction, TABLE_PM2>,
               RecordTablePair<ScreenerSetup, TABLE_SCR>, RecordTablePair<SectorImportFilter, TABLE_PGF>,
               RecordTablePair<FuturesProduct, TABLE_FPM>, RecordTablePair<ForexPair, TABLE_PIP>,
               RecordTablePair<CustomColumn, TABLE_VW2>>;

namespace detail {
template <class Record, class Pairs>
struct TableOfRecord;
template <class Record, class... Pairs>
struct TableOfRecord<Record, std::tuple<Pairs...>> {
  static constexpr int tables = (0 + ... + (std::is_same_v<Record, typename Pairs::RecordType> ? 1 : 0));
  static constexpr TableType value =
      tables == 1 ? (0 + ... + (std::is_same_v<Record, typename Pairs::RecordType> ? Pairs::table : 0)) : -1;
};
}  // namespace detail

// The one table of a record structure, or -1 when it has none or several.
template <class Record>
inline constexpr TableType kRecordTable =
    detail::TableOfRecord<std::remove_cv_t<Record>, RecordTablePairs>::value;

// A record structure that names its table.
template <class Record>
concept TableRecord = kRecordTable<Record>
>= 0;

}  // namespace mv
