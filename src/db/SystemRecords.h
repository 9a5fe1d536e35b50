// Record structures of the system database's tables (and of `cfg`, which every database has).
// A C field of width w is a char[w + 1] text without trailing blanks, an N field with no
// decimals an int32_t, an N field with decimals a double, a memo a fixed buffer; the members
// stand in the order given here, which is not always the field order (the catalogue maps each
// field to its member by offset).
#pragma once

#include <cstdint>

namespace mv {

// cfg: numbered settings and identity counters.
struct SettingRecord {
  int32_t ident;
  int32_t seq;
  double dvalue;
  int32_t ivalue;
  char svalue[256];
};

// sav: long text settings.
struct LongSettingRecord {
  int32_t ident;
  int32_t seq;
  char svalue[10000];
};

// str: strategies. The name's buffer is wider than the field; its key text is 104 characters.
struct StrategySetup {
  char name[105];
  int32_t ident;
  char entry_str[4097];
  char exit_str[4097];
  char variables[4097];
  int32_t stg[3];  // stg_1 .. stg_3
  int32_t use_first;
  int32_t use_last;
  int32_t counter;
  int32_t src_ident;
  int32_t src_ctr;
  int32_t hidden;
  int32_t runcount;
  char rank[1002];
  char conditions[8300];
};

// stg: strategy groups.
struct StrategyGroup {
  char name[51];
  int32_t ident;
  int32_t src_ident;
  int32_t src_ctr;
};

// com: trading rules.
struct TradingRule {
  char name[51];
  int32_t ident;
  int32_t objective;
  int32_t type;
  char entry_str[4097];
  char exit_str[4097];
  char variables[4097];
  int32_t exit_join;
  int32_t counter;
  int32_t cgr[3];  // cgr_1 .. cgr_3
  int32_t src_ident;
  int32_t src_ctr;
  char rank[1002];
  char conditions[8300];
  // Not a table field: 1 when the rule finders meet the same rule a second time in a strategy.
  int32_t repeated;
};

// cgr: trading rule groups.
struct TradingRuleGroup {
  int32_t ident;
  char name[51];
  int32_t src_ident;
  int32_t src_ctr;
};

// grp: AutoSearch setups.
struct AutoSearchSetup {
  char grp_name[101];
  int32_t grp_ident;
  int32_t pri_min;
  int32_t pri_max;
  int32_t entry_min;
  int32_t entry_max;
  int32_t exit_min;
  int32_t exit_max;
  int32_t both_min;
  int32_t both_max;
  int32_t objective;
  int32_t src_ident;
  int32_t src_ctr;
  char idx_symbol[26];
  int32_t runcount;
  char rank[1002];
  char conditions[8300];
  int32_t rankuse;
  int32_t conduse;
  int32_t unlock;
};

// lnk: trading rules taken into an AutoSearch setup.
struct AutoSearchRuleLink {
  int32_t grp_ident;
  int32_t com_ident;
  int32_t type;
  int32_t usage;
  int32_t eval_sel;
  int32_t eval_tot;
  double apr;
};

// mul: Multi-System setups.
struct MultiSystemSetup {
  char name[101];
  int32_t ident;
  int32_t symreuse;
  double grade;
  int32_t maxpos;
};

// mu2: member systems of a Multi-System setup.
struct MultiSystemMember {
  int32_t ident;
  int32_t seq;
  int32_t str_ident;
  int32_t pgp_ident;
  int32_t priority;
  int32_t ls;
  int32_t locked;
};

// usr: custom formulas.
struct CustomFormulaRecord {
  char name[26];
  char dll[36];
  int32_t parms;
  int32_t type;
  char script[4097];
};

// cht: chart setups.
struct ChartRecord {
  char name[51];
  char data[10000];
  char desc[5001];
};

// vew: result views.
struct ResultView {
  int32_t type;
  char name[36];
  char fields[1000];
};

// vw2: custom result columns.
struct CustomColumn {
  int32_t ident;
  char name[26];
  char def[1001];
  int32_t percent;
  int32_t dollars;
  int32_t commas;
  int32_t decimals;
  char desc[51];
};

// scr: Screener setups (about 86 KB: allocate it on the heap). rank[0] is the field rank, rank[n] the field rank<n+1>; the same for
// ranktext.
struct ScreenerSetup {
  char name[51];
  int32_t pgp_ident;
  char rank[20][4097];
  char selection[4097];
  char ranktext[20][16];
};

// sch: scheduled tasks.
struct Schedule {
  char name[51];
  int32_t time;
  int32_t days;
  int32_t type;
  char settings[5000];
  int32_t ident;
  int32_t disable;
};

// emb (embedded values), ocp (OneClick sectors) and fnd (fundamental names) share one record:
// an ident and a text of up to 50 characters (svalue, sect_name and name respectively).
struct EmbeddedValue {
  int32_t ident;
  char text[51];
};
using OneClickSector = EmbeddedValue;
using FundamentalName = EmbeddedValue;

// tab: tabs of the Daily Signals window.
struct SignalsWindowTab {
  char name[26];
  int32_t seq;
  int32_t type;
  int32_t disabled;
  char settings[1001];
};

// fd1: lists of the Daily Signals window.
struct Fd1Record {
  char name[26];
  int32_t ident;
};

// fd2: cells of a Daily Signals list.
struct Fd2Record {
  int32_t ident;
  int32_t line;
  int32_t column;
  int32_t type;
  char value[51];
};

// pgf: names that a sector import includes or excludes.
struct SectorImportFilter {
  int32_t type;
  char name[51];
  int32_t exclude;
};

// clt: logins of the network clients of this instance. The password is kept encrypted
// ("sb1:", core/SecretStore.h); an older table holds it scrambled in 15 characters.
struct ClientLogin {
  char user[16];
  char pass[101];
};

// dbn: Results Database identities.
struct DatabaseIdentity {
  char dbname[26];
  int32_t dbrandom;
  int32_t dbidentity;
};

// lst: network counters per (database identity, table).
struct DatabaseTableCounter {
  int32_t dbident;
  int32_t table;
  int32_t counter;
};

// ent: text entries. svalue_key is read and written through the memo step.
struct EntRecord {
  int32_t ident;
  char svalue[4097];
  int32_t src_ident;
  int32_t src_ctr;
  char svalue_key[16];
};

}  // namespace mv
