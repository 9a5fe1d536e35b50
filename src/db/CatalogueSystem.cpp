// Tables of the system database: settings, strategies, trading rules, AutoSearch and Multi-System
// setups, charts, views, schedules and the smaller lists of the program (cfg is also in the
// securities database and every Results Database).
#include <cstddef>
#include <iterator>

#include "db/CatalogueData.h"
#include "db/SystemRecords.h"

namespace mv::catalogue_detail {
namespace {

// cfg: numbered settings.
constexpr FieldDef kCfgFields[] = {
    N("ident", 9),
    N("seq", 9),
    N("dvalue", 19, 6),
    N("ivalue", 9),
    C("svalue", 254),
    kEndOfFields,
};
// Two padded 9-character numbers form an 18-character key, so an ident holds one row per seq. For
// example, ident 5 with seq 2 is eight spaces and "5", then eight spaces and "2".
constexpr TagDef kCfgTags[] = {
    Unique("key", "STR(ident, 9, 0) + STR(seq, 9, 0)"),
    kEndOfTags,
};
// Each setting row carries three value fields of different shape, N(19, 6), N(9) and C(254), side
// by side. The member kinds come from the struct types.
constexpr MemberDesc kCfgMembers[] = {
    MV_MEMBER(SettingRecord, ident),
    MV_MEMBER(SettingRecord, seq),
    MV_MEMBER(SettingRecord, dvalue),
    MV_MEMBER(SettingRecord, ivalue),
    MV_MEMBER(SettingRecord, svalue),
};
// Five members against six entries.
static_assert(std::size(kCfgMembers) == std::size(kCfgFields) - 1);

// sav: long text settings.
constexpr FieldDef kSavFields[] = {
    N("ident", 9),
    N("seq", 9),
    M("svalue"),
    kEndOfFields,
};
// The key has the same shape as cfg. The value here is a memo kept as a 10-character block number
// instead of a 254-character field.
constexpr TagDef kSavTags[] = {
    Unique("key", "STR(ident, 9, 0) + STR(seq, 9, 0)"),
    kEndOfTags,
};
constexpr MemberDesc kSavMembers[] = {
    MV_MEMBER(LongSettingRecord, ident),
    MV_MEMBER(LongSettingRecord, seq),
    MV_MEMBER(LongSettingRecord, svalue),
};
// Three members against four entries.
static_assert(std::size(kSavMembers) == std::size(kSavFields) - 1);

// str: strategies.
constexpr FieldDef kStrFields[] = {
    C("name", 100),
    N("ident", 9),
    M("entry_str"),
    M("exit_str"),
    M("variables"),
    N("stg_1", 9),
    N("stg_2", 9),
    N("stg_3", 9),
    N("use_first", 9),
    N("use_last", 9),
    N("counter", 9),
    N("src_ctr", 9),
    N("src_ident", 9),
    N("hidden", 9),
    N("runcount", 9),
    M("rank"),
    M("conditions"),
    kEndOfFields,
};
// Strategies are unique by case-folded name and by ident, so a second record named "TREND" clashes
// with one named "Trend".
constexpr TagDef kStrTags[] = {
    Unique("key", "UPPER(name)"),
    Unique("key1", "ident"),
    kEndOfTags,
};
// Fields stg_1 to stg_3 bind to stg[0] to stg[2], so field stg_N lives in element N-1.
constexpr MemberDesc kStrMembers[] = {
    MV_MEMBER(StrategySetup, name),
    MV_MEMBER(StrategySetup, ident),
    MV_MEMBER(StrategySetup, entry_str),
    MV_MEMBER(StrategySetup, exit_str),
    MV_MEMBER(StrategySetup, variables),
    MV_MEMBER(StrategySetup, stg[0]),
    MV_MEMBER(StrategySetup, stg[1]),
    MV_MEMBER(StrategySetup, stg[2]),
    MV_MEMBER(StrategySetup, use_first),
    MV_MEMBER(StrategySetup, use_last),
    MV_MEMBER(StrategySetup, counter),
    MV_MEMBER(StrategySetup, src_ctr),
    MV_MEMBER(StrategySetup, src_ident),
    MV_MEMBER(StrategySetup, hidden),
    MV_MEMBER(StrategySetup, runcount),
    MV_MEMBER(StrategySetup, rank),
    MV_MEMBER(StrategySetup, conditions),
};
// 17 members against 18 entries, five of them memos.
static_assert(std::size(kStrMembers) == std::size(kStrFields) - 1);

// stg: strategy groups.
constexpr FieldDef kStgFields[] = {
    C("name", 50),
    N("ident", 9),
    N("src_ctr", 9),
    N("src_ident", 9),
    kEndOfFields,
};
// As in str, name and ident are each unique on their own.
constexpr TagDef kStgTags[] = {
    Unique("key", "UPPER(name)"),
    Unique("key1", "ident"),
    kEndOfTags,
};
// Four members in field order, with name before ident.
constexpr MemberDesc kStgMembers[] = {
    MV_MEMBER(StrategyGroup, name),
    MV_MEMBER(StrategyGroup, ident),
    MV_MEMBER(StrategyGroup, src_ctr),
    MV_MEMBER(StrategyGroup, src_ident),
};
static_assert(std::size(kStgMembers) == std::size(kStgFields) - 1);

// com: trading rules.
constexpr FieldDef kComFields[] = {
    C("name", 50),
    N("ident", 9),
    N("objective", 2),
    N("type", 2),
    M("entry_str"),
    M("exit_str"),
    M("variables"),
    N("exit_join", 2),
    N("counter", 9),
    N("cgr_1", 9),
    N("cgr_2", 9),
    N("cgr_3", 9),
    N("src_ctr", 9),
    N("src_ident", 9),
    M("rank"),
    M("conditions"),
    kEndOfFields,
};
// Trading rules have the same two unique keys as strategies: case-folded name and ident.
constexpr TagDef kComTags[] = {
    Unique("key", "UPPER(name)"),
    Unique("key1", "ident"),
    kEndOfTags,
};
// Fields cgr_1 to cgr_3 map to cgr[0] to cgr[2], the same shift by one as stg in kStrMembers.
constexpr MemberDesc kComMembers[] = {
    MV_MEMBER(TradingRule, name),
    MV_MEMBER(TradingRule, ident),
    MV_MEMBER(TradingRule, objective),
    MV_MEMBER(TradingRule, type),
    MV_MEMBER(TradingRule, entry_str),
    MV_MEMBER(TradingRule, exit_str),
    MV_MEMBER(TradingRule, variables),
    MV_MEMBER(TradingRule, exit_join),
    MV_MEMBER(TradingRule, counter),
    MV_MEMBER(TradingRule, cgr[0]),
    MV_MEMBER(TradingRule, cgr[1]),
    MV_MEMBER(TradingRule, cgr[2]),
    MV_MEMBER(TradingRule, src_ctr),
    MV_MEMBER(TradingRule, src_ident),
    MV_MEMBER(TradingRule, rank),
    MV_MEMBER(TradingRule, conditions),
};
// 16 members against 17 entries.
static_assert(std::size(kComMembers) == std::size(kComFields) - 1);

// cgr: trading rule groups.
constexpr FieldDef kCgrFields[] = {
    N("ident", 9),
    C("name", 50),
    N("src_ctr", 9),
    N("src_ident", 9),
    kEndOfFields,
};
// Unlike stg, the name tag here is Repeated, so rule groups may share a name in any case. Only
// ident is unique.
constexpr TagDef kCgrTags[] = {
    Unique("key", "ident"),
    Repeated("key1", "UPPER(name)"),
    kEndOfTags,
};
// Here ident comes before name, the reverse of kStgMembers, because the field order differs.
constexpr MemberDesc kCgrMembers[] = {
    MV_MEMBER(TradingRuleGroup, ident),
    MV_MEMBER(TradingRuleGroup, name),
    MV_MEMBER(TradingRuleGroup, src_ctr),
    MV_MEMBER(TradingRuleGroup, src_ident),
};
static_assert(std::size(kCgrMembers) == std::size(kCgrFields) - 1);

// grp: AutoSearch setups.
constexpr FieldDef kGrpFields[] = {
    C("grp_name", 100),
    N("grp_ident", 9),
    N("pri_min", 9),
    N("pri_max", 9),
    N("entry_min", 9),
    N("entry_max", 9),
    N("exit_min", 9),
    N("exit_max", 9),
    N("both_min", 9),
    N("both_max", 9),
    N("objective", 9),
    N("src_ctr", 9),
    N("src_ident", 9),
    C("idx_symbol", 25),
    N("runcount", 9),
    M("rank"),
    M("conditions"),
    N("rankuse", 9),
    N("conduse", 9),
    N("unlock", 9),
    kEndOfFields,
};
// AutoSearch setups are unique by case-folded grp_name and by grp_ident.
constexpr TagDef kGrpTags[] = {
    Unique("key", "UPPER(grp_name)"),
    Unique("key1", "grp_ident"),
    kEndOfTags,
};
// rank and conditions are memos placed between runcount and rankuse, and their members must sit at
// that same spot.
constexpr MemberDesc kGrpMembers[] = {
    MV_MEMBER(AutoSearchSetup, grp_name),
    MV_MEMBER(AutoSearchSetup, grp_ident),
    MV_MEMBER(AutoSearchSetup, pri_min),
    MV_MEMBER(AutoSearchSetup, pri_max),
    MV_MEMBER(AutoSearchSetup, entry_min),
    MV_MEMBER(AutoSearchSetup, entry_max),
    MV_MEMBER(AutoSearchSetup, exit_min),
    MV_MEMBER(AutoSearchSetup, exit_max),
    MV_MEMBER(AutoSearchSetup, both_min),
    MV_MEMBER(AutoSearchSetup, both_max),
    MV_MEMBER(AutoSearchSetup, objective),
    MV_MEMBER(AutoSearchSetup, src_ctr),
    MV_MEMBER(AutoSearchSetup, src_ident),
    MV_MEMBER(AutoSearchSetup, idx_symbol),
    MV_MEMBER(AutoSearchSetup, runcount),
    MV_MEMBER(AutoSearchSetup, rank),
    MV_MEMBER(AutoSearchSetup, conditions),
    MV_MEMBER(AutoSearchSetup, rankuse),
    MV_MEMBER(AutoSearchSetup, conduse),
    MV_MEMBER(AutoSearchSetup, unlock),
};
// 20 members against 21 entries.
static_assert(std::size(kGrpMembers) == std::size(kGrpFields) - 1);

// lnk: AutoSearch rule links.
constexpr FieldDef kLnkFields[] = {
    N("grp_ident", 9),
    N("com_ident", 9),
    N("type", 9),
    N("usage", 9),
    N("eval_sel", 9),
    N("eval_tot", 9),
    N("apr", 12, 6),
    kEndOfFields,
};
// key lets a rule join a setup once. key1 lists every link of one setup. key2 is an 18-character
// key listing the links of one setup with one type, such as grp_ident 4 with type 1.
constexpr TagDef kLnkTags[] = {
    Unique("key", "STR(grp_ident, 9, 0) + STR(com_ident, 9, 0)"),
    Repeated("key1", "grp_ident"),
    Repeated("key2", "STR(grp_ident, 9, 0) + STR(type, 9, 0)"),
    kEndOfTags,
};
// apr is N(12, 6), the only field in this table with decimals.
constexpr MemberDesc kLnkMembers[] = {
    MV_MEMBER(AutoSearchRuleLink, grp_ident),
    MV_MEMBER(AutoSearchRuleLink, com_ident),
    MV_MEMBER(AutoSearchRuleLink, type),
    MV_MEMBER(AutoSearchRuleLink, usage),
    MV_MEMBER(AutoSearchRuleLink, eval_sel),
    MV_MEMBER(AutoSearchRuleLink, eval_tot),
    MV_MEMBER(AutoSearchRuleLink, apr),
};
// Seven members against eight entries.
static_assert(std::size(kLnkMembers) == std::size(kLnkFields) - 1);

// mul: Multi-System setups.
constexpr FieldDef kMulFields[] = {
    C("name", 100),
    N("ident", 9),
    N("symreuse", 9),
    N("grade", 12, 6),
    N("maxpos", 9),
    kEndOfFields,
};
// Multi-System setups are unique by case-folded name and by ident.
constexpr TagDef kMulTags[] = {
    Unique("key", "UPPER(name)"),
    Unique("key1", "ident"),
    kEndOfTags,
};
constexpr MemberDesc kMulMembers[] = {
    MV_MEMBER(MultiSystemSetup, name),
    MV_MEMBER(MultiSystemSetup, ident),
    MV_MEMBER(MultiSystemSetup, symreuse),
    MV_MEMBER(MultiSystemSetup, grade),
    MV_MEMBER(MultiSystemSetup, maxpos),
};
// Five members against six entries.
static_assert(std::size(kMulMembers) == std::size(kMulFields) - 1);

// mu2: Multi-System members.
constexpr FieldDef kMu2Fields[] = {
    N("ident", 9),
    N("seq", 9),
    N("str_ident", 9),
    N("pgp_ident", 9),
    N("priority", 9),
    N("ls", 9),
    N("locked", 9),
    kEndOfFields,
};
// Rows of one setup are told apart by seq. Ident 3 with seq 0, 1 and 2 gives three distinct
// 18-character keys, and a repeated seq for the same ident clashes.
constexpr TagDef kMu2Tags[] = {
    Unique("key", "STR(ident, 9, 0) + STR(seq, 9, 0)"),
    kEndOfTags,
};
constexpr MemberDesc kMu2Members[] = {
    MV_MEMBER(MultiSystemMember, ident),
    MV_MEMBER(MultiSystemMember, seq),
    MV_MEMBER(MultiSystemMember, str_ident),
    MV_MEMBER(MultiSystemMember, pgp_ident),
    MV_MEMBER(MultiSystemMember, priority),
    MV_MEMBER(MultiSystemMember, ls),
    MV_MEMBER(MultiSystemMember, locked),
};
// Seven members against eight entries, in field order.
static_assert(std::size(kMu2Members) == std::size(kMu2Fields) - 1);

// usr: custom formulas.
constexpr FieldDef kUsrFields[] = {
    C("name", 25),
    C("dll", 35),
    N("parms", 9),
    N("type", 9),
    M("script"),
    kEndOfFields,
};
// Custom formulas are unique by case-folded name alone.
constexpr TagDef kUsrTags[] = {
    Unique("key", "UPPER(name)"),
    kEndOfTags,
};
// script is the only memo. name and dll are fixed C fields of 25 and 35 characters.
constexpr MemberDesc kUsrMembers[] = {
    MV_MEMBER(CustomFormulaRecord, name),
    MV_MEMBER(CustomFormulaRecord, dll),
    MV_MEMBER(CustomFormulaRecord, parms),
    MV_MEMBER(CustomFormulaRecord, type),
    MV_MEMBER(CustomFormulaRecord, script),
};
static_assert(std::size(kUsrMembers) == std::size(kUsrFields) - 1);

// cht: chart setups.
constexpr FieldDef kChtFields[] = {
    C("name", 50),
    M("data"),
    M("desc"),
    kEndOfFields,
};
// Chart setups are unique by case-folded name. data and desc are both memos, so the record holds
// only their block numbers.
constexpr TagDef kChtTags[] = {
    Unique("key", "UPPER(name)"),
    kEndOfTags,
};
constexpr MemberDesc kChtMembers[] = {
    MV_MEMBER(ChartRecord, name),
    MV_MEMBER(ChartRecord, data),
    MV_MEMBER(ChartRecord, desc),
};
static_assert(std::size(kChtMembers) == std::size(kChtFields) - 1);

// vew: result views.
constexpr FieldDef kVewFields[] = {
    N("type", 9),
    C("name", 35),
    M("fields"),
    kEndOfFields,
};
// A view name may repeat across types, but within one type names that differ only in case clash.
constexpr TagDef kVewTags[] = {
    Unique("key", "STR(type, 9, 0) + UPPER(name)"),
    kEndOfTags,
};
constexpr MemberDesc kVewMembers[] = {
    MV_MEMBER(ResultView, type),
    MV_MEMBER(ResultView, name),
    MV_MEMBER(ResultView, fields),
};
static_assert(std::size(kVewMembers) == std::size(kVewFields) - 1);

// vw2: custom columns.
constexpr FieldDef kVw2Fields[] = {
    N("ident", 9),
    C("name", 25),
    M("def"),
    N("percent", 9),
    N("dollars", 9),
    N("commas", 9),
    N("decimals", 9),
    C("desc", 50),
    kEndOfFields,
};
// Both tags are Unique. key is STR(ident, 9, 0), a 9-character text key, rather than the bare
// number used by str and com.
constexpr TagDef kVw2Tags[] = {
    Unique("key", "STR(ident, 9, 0)"),
    Unique("key1", "UPPER(name)"),
    kEndOfTags,
};
// def is a memo. percent, dollars, commas and decimals are plain 9-digit fields.
constexpr MemberDesc kVw2Members[] = {
    MV_MEMBER(CustomColumn, ident),
    MV_MEMBER(CustomColumn, name),
    MV_MEMBER(CustomColumn, def),
    MV_MEMBER(CustomColumn, percent),
    MV_MEMBER(CustomColumn, dollars),
    MV_MEMBER(CustomColumn, commas),
    MV_MEMBER(CustomColumn, decimals),
    MV_MEMBER(CustomColumn, desc),
};
static_assert(std::size(kVw2Members) == std::size(kVw2Fields) - 1);

// scr: Screener setups.
constexpr FieldDef kScrFields[] = {
    C("name", 50),
    N("pgp_ident", 9),
    M("rank"),
    M("selection"),
    M("rank2"),
    M("rank3"),
    M("rank4"),
    M("rank5"),
    M("rank6"),
    M("rank7"),
    M("rank8"),
    M("rank9"),
    M("rank10"),
    C("ranktext", 15),
    C("ranktext2", 15),
    C("ranktext3", 15),
    C("ranktext4", 15),
    C("ranktext5", 15),
    C("ranktext6", 15),
    C("ranktext7", 15),
    C("ranktext8", 15),
    C("ranktext9", 15),
    C("ranktext10", 15),
    M("rank11"),
    M("rank12"),
    M("rank13"),
    M("rank14"),
    M("rank15"),
    M("rank16"),
    M("rank17"),
    M("rank18"),
    M("rank19"),
    M("rank20"),
    C("ranktext11", 15),
    C("ranktext12", 15),
    C("ranktext13", 15),
    C("ranktext14", 15),
    C("ranktext15", 15),
    C("ranktext16", 15),
    C("ranktext17", 15),
    C("ranktext18", 15),
    C("ranktext19", 15),
    C("ranktext20", 15),
    kEndOfFields,
};
// Only the name is indexed. None of the twenty rank memos takes part in a key.
constexpr TagDef kScrTags[] = {
    Unique("key", "UPPER(name)"),
    kEndOfTags,
};
// The fields interleave the two arrays. rank[0] binds "rank" and selection comes next; rank[1] to
// rank[9] bind rank2 to rank10, then come ranktext[0] to ranktext[9], then rank[10] to rank[19]
// and ranktext[10] to ranktext[19]. So field rankN is rank[N-1], and rank11 is the 24th field.
constexpr MemberDesc kScrMembers[] = {
    MV_MEMBER(ScreenerSetup, name),
    MV_MEMBER(ScreenerSetup, pgp_ident),
    MV_MEMBER(ScreenerSetup, rank[0]),
    MV_MEMBER(ScreenerSetup, selection),
    MV_MEMBER(ScreenerSetup, rank[1]),
    MV_MEMBER(ScreenerSetup, rank[2]),
    MV_MEMBER(ScreenerSetup, rank[3]),
    MV_MEMBER(ScreenerSetup, rank[4]),
    MV_MEMBER(ScreenerSetup, rank[5]),
    MV_MEMBER(ScreenerSetup, rank[6]),
    MV_MEMBER(ScreenerSetup, rank[7]),
    MV_MEMBER(ScreenerSetup, rank[8]),
    MV_MEMBER(ScreenerSetup, rank[9]),
    MV_MEMBER(ScreenerSetup, ranktext[0]),
    MV_MEMBER(ScreenerSetup, ranktext[1]),
    MV_MEMBER(ScreenerSetup, ranktext[2]),
    MV_MEMBER(ScreenerSetup, ranktext[3]),
    MV_MEMBER(ScreenerSetup, ranktext[4]),
    MV_MEMBER(ScreenerSetup, ranktext[5]),
    MV_MEMBER(ScreenerSetup, ranktext[6]),
    MV_MEMBER(ScreenerSetup, ranktext[7]),
    MV_MEMBER(ScreenerSetup, ranktext[8]),
    MV_MEMBER(ScreenerSetup, ranktext[9]),
    MV_MEMBER(ScreenerSetup, rank[10]),
    MV_MEMBER(ScreenerSetup, rank[11]),
    MV_MEMBER(ScreenerSetup, rank[12]),
    MV_MEMBER(ScreenerSetup, rank[13]),
    MV_MEMBER(ScreenerSetup, rank[14]),
    MV_MEMBER(ScreenerSetup, rank[15]),
    MV_MEMBER(ScreenerSetup, rank[16]),
    MV_MEMBER(ScreenerSetup, rank[17]),
    MV_MEMBER(ScreenerSetup, rank[18]),
    MV_MEMBER(ScreenerSetup, rank[19]),
    MV_MEMBER(ScreenerSetup, ranktext[10]),
    MV_MEMBER(ScreenerSetup, ranktext[11]),
    MV_MEMBER(ScreenerSetup, ranktext[12]),
    MV_MEMBER(ScreenerSetup, ranktext[13]),
    MV_MEMBER(ScreenerSetup, ranktext[14]),
    MV_MEMBER(ScreenerSetup, ranktext[15]),
    MV_MEMBER(ScreenerSetup, ranktext[16]),
    MV_MEMBER(ScreenerSetup, ranktext[17]),
    MV_MEMBER(ScreenerSetup, ranktext[18]),
    MV_MEMBER(ScreenerSetup, ranktext[19]),
};
// 43 members against 44 entries. The assert would not notice two of these array elements swapped.
static_assert(std::size(kScrMembers) == std::size(kScrFields) - 1);

// sch: schedules.
constexpr FieldDef kSchFields[] = {
    C("name", 50),
    N("time", 9),
    N("days", 9),
    N("type", 9),
    M("settings"),
    N("ident", 9),
    N("disable", 9),
    kEndOfFields,
};
// Schedules are unique by case-folded name. ident is stored but not indexed.
constexpr TagDef kSchTags[] = {
    Unique("key", "UPPER(name)"),
    kEndOfTags,
};
// settings is the only memo, and it sits between type and ident as in the fields.
constexpr MemberDesc kSchMembers[] = {
    MV_MEMBER(Schedule, name),
    MV_MEMBER(Schedule, time),
    MV_MEMBER(Schedule, days),
    MV_MEMBER(Schedule, type),
    MV_MEMBER(Schedule, settings),
    MV_MEMBER(Schedule, ident),
    MV_MEMBER(Schedule, disable),
};
// Seven members against eight entries.
static_assert(std::size(kSchMembers) == std::size(kSchFields) - 1);

// emb: embedded values.
constexpr FieldDef kEmbFields[] = {
    N("ident", 9),
    C("svalue", 50),
    kEndOfFields,
};
// Both the ident and the case-folded 50-character svalue are unique, so each text appears under
// one number and each number holds one text.
constexpr TagDef kEmbTags[] = {
    Unique("key", "ident"),
    Unique("key1", "UPPER(svalue)"),
    kEndOfTags,
};
// EmbeddedValue's text member stands for svalue here, as it stands for name in fnd and sect_name
// in ocp.
constexpr MemberDesc kEmbMembers[] = {
    MV_MEMBER(EmbeddedValue, ident),
    MV_MEMBER(EmbeddedValue, text),
};
// Two members against three entries.
static_assert(std::size(kEmbMembers) == std::size(kEmbFields) - 1);

// tab: Daily Signals window tabs.
constexpr FieldDef kTabFields[] = {
    C("name", 25),
    N("seq", 9),
    N("type", 9),
    N("disabled", 9),
    M("settings"),
    kEndOfFields,
};
// Tabs are unique by case-folded name. seq and type are not indexed.
constexpr TagDef kTabTags[] = {
    Unique("key", "UPPER(name)"),
    kEndOfTags,
};
constexpr MemberDesc kTabMembers[] = {
    MV_MEMBER(SignalsWindowTab, name),
    MV_MEMBER(SignalsWindowTab, seq),
    MV_MEMBER(SignalsWindowTab, type),
    MV_MEMBER(SignalsWindowTab, disabled),
    MV_MEMBER(SignalsWindowTab, settings),
};
// Five members against six entries.
static_assert(std::size(kTabMembers) == std::size(kTabFields) - 1);

// fd1: Daily Signals lists.
constexpr FieldDef kFd1Fields[] = {
    C("name", 25),
    N("ident", 9),
    kEndOfFields,
};
// Lists are unique by case-folded name and by ident.
constexpr TagDef kFd1Tags[] = {
    Unique("key", "UPPER(name)"),
    Unique("key1", "ident"),
    kEndOfTags,
};
constexpr MemberDesc kFd1Members[] = {
    MV_MEMBER(Fd1Record, name),
    MV_MEMBER(Fd1Record, ident),
};
// Two members against three entries.
static_assert(std::size(kFd1Members) == std::size(kFd1Fields) - 1);

// fd2: Daily Signals list cells.
constexpr FieldDef kFd2Fields[] = {
    N("ident", 9),
    N("line", 9),
    N("column", 9),
    N("type", 9),
    M("value"),
    kEndOfFields,
};
constexpr TagDef kFd2Tags[] = {
    Unique("key", "STR(ident, 9, 0) + STR(line, 9, 0) + STR(column, 9, 0)"),
    kEndOfTags,
};
// value is a memo, while type is a plain 9-digit number.
constexpr MemberDesc kFd2Members[] = {
    MV_MEMBER(Fd2Record, ident),
    MV_MEMBER(Fd2Record, line),
    MV_MEMBER(Fd2Record, column),
    MV_MEMBER(Fd2Record, type),
    MV_MEMBER(Fd2Record, value),
};
// Five members against six entries.
static_assert(std::size(kFd2Members) == std::size(kFd2Fields) - 1);

// pgf: sector import filters.
constexpr FieldDef kPgfFields[] = {
    N("type", 9),
    C("name", 50),
    N("exclude", 9),
    kEndOfFields,
};
// Filter names may repeat across types, but only once within a type when compared without case.
constexpr TagDef kPgfTags[] = {
    Unique("key", "STR(type, 9, 0) + UPPER(name)"),
    kEndOfTags,
};
constexpr MemberDesc kPgfMembers[] = {
    MV_MEMBER(SectorImportFilter, type),
    MV_MEMBER(SectorImportFilter, name),
    MV_MEMBER(SectorImportFilter, exclude),
};
// Three members against four entries.
static_assert(std::size(kPgfMembers) == std::size(kPgfFields) - 1);

// clt: network client logins.
constexpr FieldDef kCltFields[] = {
    C("user", 15),
    C("pass", 100),
    kEndOfFields,
};
// Logins are unique by case-folded user.
constexpr TagDef kCltTags[] = {
    Unique("key", "UPPER(user)"),
    kEndOfTags,
};
constexpr MemberDesc kCltMembers[] = {
    MV_MEMBER(ClientLogin, user),
    MV_MEMBER(ClientLogin, pass),
};
// Two members against three entries.
static_assert(std::size(kCltMembers) == std::size(kCltFields) - 1);

// dbn: database identities.
constexpr FieldDef kDbnFields[] = {
    C("dbname", 25),
    N("dbrandom", 9),
    N("dbidentity", 9),
    kEndOfFields,
};
// key joins the case-folded 25-character dbname with a padded dbrandom, so two databases may share
// a name if their dbrandom values differ. dbidentity is unique on its own.
constexpr TagDef kDbnTags[] = {
    Unique("key", "UPPER(dbname) + STR(dbrandom, 9, 0)"),
    Unique("key1", "dbidentity"),
    kEndOfTags,
};
constexpr MemberDesc kDbnMembers[] = {
    MV_MEMBER(DatabaseIdentity, dbname),
    MV_MEMBER(DatabaseIdentity, dbrandom),
    MV_MEMBER(DatabaseIdentity, dbidentity),
};
// Three members against four entries.
static_assert(std::size(kDbnMembers) == std::size(kDbnFields) - 1);

// lst: network table counters.
constexpr FieldDef kLstFields[] = {
    N("dbident", 9),
    N("table", 9),
    N("counter", 9),
    kEndOfFields,
};
// One counter row per pair of dbident and table number, an 18-character key.
constexpr TagDef kLstTags[] = {
    Unique("key", "STR(dbident, 9, 0) + STR(table, 9, 0)"),
    kEndOfTags,
};
constexpr MemberDesc kLstMembers[] = {
    MV_MEMBER(DatabaseTableCounter, dbident),
    MV_MEMBER(DatabaseTableCounter, table),
    MV_MEMBER(DatabaseTableCounter, counter),
};
// Three members against four entries.
static_assert(std::size(kLstMembers) == std::size(kLstFields) - 1);

// ent: text entries.
constexpr FieldDef kEntFields[] = {
    N("ident", 9),
    M("svalue"),
    N("src_ctr", 9),
    N("src_ident", 9),
    C("svalue_key", 15),
    kEndOfFields,
};
// ident is unique, while key1 on the case-folded svalue_key is Repeated, so many entries may share
// that 15-character key text.
constexpr TagDef kEntTags[] = {
    Unique("key", "ident"),
    Repeated("key1", "UPPER(svalue_key)"),
    kEndOfTags,
};
// svalue_key is the only member in these lists wrapped in ThroughMemoStep, which sets memoStep.
// Its field is a 15-character C field, not a memo.
constexpr MemberDesc kEntMembers[] = {
    MV_MEMBER(EntRecord, ident),
    MV_MEMBER(EntRecord, svalue),
    MV_MEMBER(EntRecord, src_ctr),
    MV_MEMBER(EntRecord, src_ident),
    ThroughMemoStep(MV_MEMBER(EntRecord, svalue_key)),
};
// Five members against six entries.
static_assert(std::size(kEntMembers) == std::size(kEntFields) - 1);

// 25 rows, with cfg first. SystemFamily hands the tables out in this row order, not in the order
// of the definitions above.
constexpr FamilyTable kSystemTables[] = {
    {TABLE_CFG, "cfg", kCfgFields, kCfgTags, kCfgMembers, sizeof(SettingRecord)},
    {TABLE_STR, "str", kStrFields, kStrTags, kStrMembers, sizeof(StrategySetup)},
    {TABLE_STG, "stg", kStgFields, kStgTags, kStgMembers, sizeof(StrategyGroup)},
    {TABLE_CLT, "clt", kCltFields, kCltTags, kCltMembers, sizeof(ClientLogin)},
    {TABLE_DBN, "dbn", kDbnFields, kDbnTags, kDbnMembers, sizeof(DatabaseIdentity)},
    {TABLE_GRP, "grp", kGrpFields, kGrpTags, kGrpMembers, sizeof(AutoSearchSetup)},
    {TABLE_COM, "com", kComFields, kComTags, kComMembers, sizeof(TradingRule)},
    {TABLE_LNK, "lnk", kLnkFields, kLnkTags, kLnkMembers, sizeof(AutoSearchRuleLink)},
    {TABLE_ENT, "ent", kEntFields, kEntTags, kEntMembers, sizeof(EntRecord)},
    {TABLE_LST, "lst", kLstFields, kLstTags, kLstMembers, sizeof(DatabaseTableCounter)},
    {TABLE_CGR, "cgr", kCgrFields, kCgrTags, kCgrMembers, sizeof(TradingRuleGroup)},
    {TABLE_CHT, "cht", kChtFields, kChtTags, kChtMembers, sizeof(ChartRecord)},
    {TABLE_SCH, "sch", kSchFields, kSchTags, kSchMembers, sizeof(Schedule)},
    {TABLE_VEW, "vew", kVewFields, kVewTags, kVewMembers, sizeof(ResultView)},
    {TABLE_SAV, "sav", kSavFields, kSavTags, kSavMembers, sizeof(LongSettingRecord)},
    {TABLE_USR, "usr", kUsrFields, kUsrTags, kUsrMembers, sizeof(CustomFormulaRecord)},
    {TABLE_EMB, "emb", kEmbFields, kEmbTags, kEmbMembers, sizeof(EmbeddedValue)},
    {TABLE_MUL, "mul", kMulFields, kMulTags, kMulMembers, sizeof(MultiSystemSetup)},
    {TABLE_MU2, "mu2", kMu2Fields, kMu2Tags, kMu2Members, sizeof(MultiSystemMember)},
    {TABLE_TAB, "tab", kTabFields, kTabTags, kTabMembers, sizeof(SignalsWindowTab)},
    {TABLE_FD1, "fd1", kFd1Fields, kFd1Tags, kFd1Members, sizeof(Fd1Record)},
    {TABLE_FD2, "fd2", kFd2Fields, kFd2Tags, kFd2Members, sizeof(Fd2Record)},
    {TABLE_SCR, "scr", kScrFields, kScrTags, kScrMembers, sizeof(ScreenerSetup)},
    {TABLE_PGF, "pgf", kPgfFields, kPgfTags, kPgfMembers, sizeof(SectorImportFilter)},
    {TABLE_VW2, "vw2", kVw2Fields, kVw2Tags, kVw2Members, sizeof(CustomColumn)},
};

}  // namespace

// The count of 25 comes from std::size, and the array sits in static storage, so the returned
// pointer outlives any caller.
FamilyTables SystemFamily() { return {kSystemTables, static_cast<int>(std::size(kSystemTables))}; }

}  // namespace mv::catalogue_detail
