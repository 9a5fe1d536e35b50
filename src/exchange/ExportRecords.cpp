/*
 * Turns each kind of table record into one record line and back again. Each writer builds a
 * LineWriter, which puts the kind number first, chains number and text fields in the format's
 * order, and ends the line with CR LF when the writer object is destroyed. Each reader first calls
 * Begin, which zeroes the record and checks the line's kind. It then walks the fields with a
 * LineReader from field 1 onward, so a reader's sequence of I, D, S and Skip calls must mirror its
 * writer's chain field for field. Fixed-size char buffers are bounded on the way out by Fixed and
 * cut to fit on the way in.
 */
#include "exchange/ExportRecords.h"

#include <cstring>

namespace mv {

namespace {

// Views a fixed char array up to its first NUL, or over all N characters when it holds none, so a
// full buffer without a terminator is never read past its end. For a char[8] holding "ab" followed
// by a NUL, the view is "ab".
template <size_t N>
std::string_view Fixed(const char (&text)[N]) {
  return std::string_view(text, strnlen(text, N));
}

// Writes one record line: the kind, then the fields in call order, then the line end.
class LineWriter {
 public:
  // The kind goes out first, as a number field, so every line starts with the field 0 that
  // ExportLine::Kind reads.
  LineWriter(ExportStream& out, int32_t kind) : out_(out) { WriteExportNumber(kind, out_); }
  // The line end is written on destruction. A temporary LineWriter ends its line at the end of the
  // full expression, and a named one at the end of the enclosing function, so every field must be
  // chained before then.
  ~LineWriter() { out_.EndLine(); }
  // Copying is disabled so that no second object can write a second CR LF for the same line.
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Integer members pass through as whole numbers, which ExportLine::Int rounds back to the same
  // int32 value.
  LineWriter& N(double value) {
    WriteExportNumber(value, out_);
    return *this;
  }
  LineWriter& T(std::string_view text) {
    WriteExportText(text, out_);
    return *this;
  }
  // Chosen for char arrays over the string_view overload because it binds the array exactly. The
  // field is then cut at the first NUL or at the array's size.
  template <size_t Size>
  LineWriter& T(const char (&text)[Size]) {
    return T(Fixed(text));
  }
  // An empty text field, written as its TAB alone, which keeps every later field at its position.
  LineWriter& Empty() { return T(std::string_view()); }

 private:
  ExportStream& out_;
};

// Reads the fields of one line in order, from the first after the kind.
class LineReader {
 public:
  // Only a reference to the line is kept, so the ExportLine must outlive this reader.
  explicit LineReader(const ExportLine& line) : line_(line) {}
  // Each getter consumes one field. A field past the line's end is empty, which Int reads as 0 and
  // the text getters as empty text, so a short line leaves its missing values zero or empty.
  int32_t I() { return line_.Int(next_++); }
  double D() { return line_.Number(next_++); }
  std::string S() { return line_.Text(next_++); }
  // Copies at most Size - 1 characters and always adds the NUL: for a char[5] and the text
  // "abcdef", the buffer gets "abcd".
  template <size_t Size>
  void S(char (&out)[Size]) {
    const std::string text = S();
    const size_t n = std::min(text.size(), Size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  // Steps over a field the record does not keep, such as the blanks the writers put out with
  // Empty.
  void Skip() { ++next_; }

 private:
  const ExportLine& line_;
  // Starts at 1 because field 0 holds the kind, which Begin has already checked.
  size_t next_ = 1;
};

// Zeroes the whole record before the kind check, so fields the line does not carry, and a record
// from a line of the wrong kind, both come out as zeros. Because it overwrites raw bytes, the
// record must be a plain struct of numbers and char arrays. Returns true when the line's kind is
// any of the given ones.
template <typename Record>
bool Begin(const ExportLine& line, Record& record, std::initializer_list<int32_t> kinds) {
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  for (int32_t kind : kinds) {
    if (line.Kind() == kind) return true;
  }
  return false;
}

}  // namespace

// Cuts the name at its first NUL, then replaces a leading "OC: " with "EX ". So "OC: Growth"
// becomes "EX Growth", while "OCX" or "oc: a" stay as they are, because the comparison is exact.
std::string ExportedSetupName(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  if (name.substr(0, 4) == "OC: ") return "EX " + std::string(name.substr(4));
  return std::string(name);
}

// The chain is one expression on a temporary LineWriter, so the CR LF follows the last field.
// ReadTradingRuleLine takes the fields back in this order and reads the cgr values with a loop
// over the array in index order.
void WriteTradingRuleLine(ExportStream& out, const TradingRule& r) {
  LineWriter(out, EXPORT_TRADING_RULE)
      .T(r.name).N(r.ident).N(r.objective).N(r.type).T(r.entry_str).T(r.exit_str).T(r.variables).N(r.exit_join)
      .N(r.cgr[0]).N(r.cgr[1]).N(r.cgr[2]).N(r.src_ctr).N(r.src_ident).T(r.rank).T(r.conditions);
}

void WriteRuleGroupRefLine(ExportStream& out, const TradingRuleGroup& g) {
  LineWriter(out, EXPORT_RULE_GROUP_REF).T(g.name).N(g.ident);
}

void WriteDatabaseRefLine(ExportStream& out, const DatabaseIdentity& d) {
  LineWriter(out, EXPORT_DATABASE_REF).N(d.dbidentity).T(d.dbname).N(d.dbrandom);
}

// The name is bounded by its buffer through Fixed before the prefix is renamed. ReadStrategyLine
// keeps the renamed name exactly as read.
void WriteStrategyLine(ExportStream& out, const StrategySetup& s) {
  LineWriter(out, EXPORT_STRATEGY)
      .T(ExportedSetupName(Fixed(s.name))).N(s.ident).T(s.entry_str).T(s.exit_str).T(s.variables).N(s.stg[0])
      .N(s.stg[1]).N(s.stg[2]).N(s.use_first).N(s.use_last).N(s.src_ctr).N(s.src_ident).N(s.hidden).N(s.runcount)
      .T(s.rank).T(s.conditions);
}

void WriteStrategyGroupRefLine(ExportStream& out, const StrategyGroup& g) {
  LineWriter(out, EXPORT_STRATEGY_GROUP_REF).T(g.name).N(g.ident);
}

// The caller picks kind 7 or 14. Both share this layout, and ReadAutoSearchLine accepts either,
// handing rulesFollow back through its own out-parameter.
void WriteAutoSearchLine(ExportStream& out, ExportRecordKind kind, const AutoSearchSetup& a, int rulesFollow) {
  LineWriter(out, kind)
      .T(a.grp_name).N(a.grp_ident).N(a.pri_min).N(a.pri_max).N(a.entry_min).N(a.entry_max).N(a.exit_min)
      .N(a.exit_max).N(a.both_min).N(a.both_max).N(a.objective).N(a.src_ctr).N(a.src_ident).T(a.idx_symbol)
      .N(a.runcount).T(a.rank).T(a.conditions).N(a.rankuse).N(a.conduse).N(a.unlock).N(rulesFollow);
}

void WriteAutoSearchLinkLine(ExportStream& out, const AutoSearchRuleLink& l) {
  LineWriter(out, EXPORT_AUTOSEARCH_LINK).N(l.grp_ident).N(l.com_ident).N(l.type).N(l.usage);
}

// The four long texts come from texts, not from the record's own buffers, so a caller can pass
// whole memos. The line ends when w is destroyed at the end of the function.
void WriteResultLine(ExportStream& out, const CombinationResult& r, const ResultTexts& texts) {
  LineWriter w(out, EXPORT_RESULT);
  w.N(r.ident).N(r.str_ident).N(r.pgp_ident).T(r.variables);
  w.N(r.run_pct).N(r.numgain).N(r.numloss).N(r.numtrades).N(r.avggain).N(r.avgloss).N(r.avgtrade).N(r.gaindays)
      .N(r.lossdays).N(r.days).N(r.gainend).N(r.lossend).N(r.totend).N(r.raw_apr).N(r.raw_spd);
  // Five groups of four values each, in the order trades, gross, spread, average. ReadResultLine
  // reads them back with a lambda that takes the same four in the same order.
  w.N(r.eff_trd_1).N(r.eff_grs_1).N(r.eff_spd_1).N(r.eff_avg_1);
  w.N(r.eff_trd_5).N(r.eff_grs_5).N(r.eff_spd_5).N(r.eff_avg_5);
  w.N(r.eff_trd_10).N(r.eff_grs_10).N(r.eff_spd_10).N(r.eff_avg_10);
  w.N(r.eff_trd_15).N(r.eff_grs_15).N(r.eff_spd_15).N(r.eff_avg_15);
  w.N(r.eff_trd_20).N(r.eff_grs_20).N(r.eff_spd_20).N(r.eff_avg_20);
  w.T(r.use_first).T(r.use_last);
  w.N(r.rmv_best).N(r.rmv_worst).N(r.src_ctr).N(r.src_ident).N(r.std_trade).N(r.std_month).N(r.std_year)
      .N(r.sh_raw_apr).N(r.sh_avg_1).N(r.sh_avg_5).N(r.sh_avg_10).N(r.sh_avg_15).N(r.sh_avg_20).N(r.sym_count)
      .N(r.crt_ident).N(r.crt_random).N(r.run_date).N(r.run_time).N(r.best_trd).N(r.worst_trd).N(r.first_date)
      .N(r.last_date).N(r.itr_speed);
  w.T(texts.entry).T(texts.exit);
  w.T(r.entry_key).T(r.exit_key).T(r.havel2).T(r.user1).T(r.user2).T(r.nondelete).T(r.comments);
  w.N(r.ratio).N(r.sh_trd_1).N(r.sh_grs_1).N(r.sh_trd_5).N(r.sh_grs_5).N(r.sh_trd_10).N(r.sh_grs_10)
      .N(r.sh_trd_15).N(r.sh_grs_15).N(r.sh_trd_20).N(r.sh_grs_20);
  w.T(texts.rank).N(r.grade).T(r.ls).T(texts.conditions);
  w.N(r.numlimit).N(r.zratio).N(r.portapr1).N(r.portapr5).N(r.portapr10).N(r.portapr15).N(r.portapr20)
      .N(r.mainteqty).N(r.equityamt).N(r.entrycomm).N(r.exitcomm).N(r.commtype).N(r.spreadsize).N(r.slippage)
      .N(r.mfencomm).N(r.mfexcomm).N(r.mfcommtype).N(r.mfspread).N(r.mfslipp).N(r.ftencomm).N(r.ftexcomm)
      .N(r.ftcommtype).N(r.ftspread).N(r.ftslipp).N(r.crencomm).N(r.crexcomm).N(r.crcommtype).N(r.crspread)
      .N(r.crslipp).N(r.fxmargin);
}

void WriteSectorRefLine(ExportStream& out, const SectorRecord& s) {
  LineWriter(out, EXPORT_SECTOR_REF).T(s.grp_name).N(s.grp_ident);
}

void WriteChartLine(ExportStream& out, const ChartRecord& c) {
  LineWriter(out, EXPORT_CHART).T(c.name).T(c.data).T(c.desc);
}

// Type 1 gives kind 13, and every other type gives kind 12. The type also goes out as field 1, and
// the reader takes the type from that field rather than from the kind.
void WriteViewLine(ExportStream& out, const ResultView& v) {
  LineWriter(out, v.type == 1 ? EXPORT_ANALYSIS_VIEW : EXPORT_LISTING_VIEW).N(v.type).T(v.name).T(v.fields);
}

void WriteCustomFormulaLine(ExportStream& out, const CustomFormulaRecord& f) {
  LineWriter(out, EXPORT_CUSTOM_FORMULA).T(f.name).T(f.script).N(f.type).T(f.dll).N(f.parms);
}

// Kind 16 or 17 is the caller's choice. The name passes through ExportedSetupName, as a strategy's
// does.
void WriteMultiSystemLine(ExportStream& out, ExportRecordKind kind, const MultiSystemSetup& m) {
  LineWriter(out, kind).T(ExportedSetupName(Fixed(m.name))).N(m.ident).N(m.symreuse).N(m.grade).N(m.maxpos);
}

void WriteMultiSystemMemberLine(ExportStream& out, const MultiSystemMember& m) {
  LineWriter(out, EXPORT_MULTI_SYSTEM_MEMBER).N(m.ident).N(m.seq).N(m.str_ident).N(m.pgp_ident).N(m.priority).N(m.ls);
}

// The two setup names are given separately so that the line carries names rather than idents.
// autosearchName lands in field 4 and secondName in field 22, the positions ReadOneClickLine reads
// them from.
void WriteOneClickLine(ExportStream& out, const OneClickSetup& o, std::string_view autosearchName,
                       std::string_view secondName) {
  LineWriter w(out, EXPORT_ONECLICK);
  w.N(o.ident).T(o.name).N(o.ls).T(autosearchName);
  w.N(o.portsize).N(o.domulti).N(o.maxstrat).N(o.maxpos).N(o.selsect).N(o.keepall).N(o.symreuse).N(o.refresh)
      .N(o.runda);
  // These are fields 14 and 15, which the reader steps over with Skip.
  w.Empty().Empty();  // the e-mail switch and address stay in the data folder
  w.N(o.doopt).N(o.optevery).N(o.doopt1).N(o.numopt1).N(o.combopt1).N(o.doopt2).T(secondName);
  w.N(o.numopt2).N(o.combopt2).N(o.acconly).N(o.accfirst).N(o.freq).N(o.freqdays).N(o.keepprior).N(o.exitprior)
      .N(o.rolling).N(o.rolldays).N(o.searchday).N(o.searchhour).N(o.usedynamic).N(o.rollbuff).N(o.initday)
      .N(o.inithour).N(o.searchmin).N(o.initmin).N(o.use_first).N(o.use_last).N(o.begdate).N(o.enddate)
      .N(o.portsizem).N(o.archive).N(o.useterm).N(o.termhours).N(o.termopenda);
  // Four fields per element of alt, in array order; the reader loops over the same array in the
  // same order.
  for (const AltEvaluation& alt : o.alt) w.N(alt.use).N(alt.beg).N(alt.end).N(alt.pgp);
  w.T(o.benchsym).N(o.protectad).N(o.adjustad);
}

void WriteOneClickFieldLine(ExportStream& out, const OneClickField& f) {
  LineWriter(out, EXPORT_ONECLICK_FIELD)
      .N(f.ident).N(f.type).T(f.name).T(f.desc).T(f.def).N(f.importance).N(f.bestval).N(f.rejbest).N(f.worstval)
      .N(f.rejworst).N(f.weight).N(f.rejcount);
}

// The empty fields hold the places of values the line does not carry: 3, then 13, then 2.
// ReadSignalLine steps over exactly those counts with Skip, so changing any count moves every
// later field.
void WriteSignalLine(ExportStream& out, const SignalSetup& s) {
  LineWriter w(out, EXPORT_SIGNAL);
  w.N(s.ident).T(s.name);
  w.Empty().Empty().Empty();  // entry_str, exit_str, use_first
  w.T(s.buy_sell);
  for (int i = 0; i < 13; ++i) w.Empty();  // the e-mail, FTP and web-page settings
  w.N(s.daystokeep);
  w.Empty().Empty();  // shortpos, rank
  w.N(s.portsize).N(s.maxpos).N(s.symreuse).N(s.notesemail).N(s.notesweb).T(s.notes).N(s.portonly).N(s.portdate)
      .N(s.usetopnet);
}

void WriteSignalSystemLine(ExportStream& out, const SignalSystem& s) {
  LineWriter(out, EXPORT_SIGNAL_SYSTEM)
      .N(s.sig_ident).N(s.pgp_ident).T(s.entry_str).T(s.exit_str).T(s.rank).T(s.cond).T(s.use_first).N(s.shortpos)
      .N(s.priority).T(s.name);
}

void WriteScreenerLine(ExportStream& out, const ScreenerSetup& s) {
  LineWriter w(out, EXPORT_SCREENER);
  w.T(s.name).N(s.pgp_ident).T(s.selection);
  // Twenty pairs, each rank followed by its text, interleaved rather than all ranks first;
  // ReadScreenerLine reads them in the same pairs.
  for (int i = 0; i < 20; ++i) w.T(s.rank[i]).T(s.ranktext[i]);
}

void WriteCustomColumnLine(ExportStream& out, const CustomColumn& c) {
  LineWriter(out, EXPORT_CUSTOM_COLUMN_REF)
      .N(c.ident).T(c.name).T(c.def).N(c.percent).N(c.dollars).N(c.commas).N(c.decimals).T(c.desc);
}

// ---- Readers ----

int ReadTradingRuleLine(const ExportLine& line, TradingRule& r) {
  // A line of another kind returns 1 with the record already zeroed by Begin.
  if (!Begin(line, r, {EXPORT_TRADING_RULE})) return 1;
  LineReader f(line);
  f.S(r.name);
  r.ident = f.I();
  r.objective = f.I();
  r.type = f.I();
  f.S(r.entry_str);
  f.S(r.exit_str);
  f.S(r.variables);
  r.exit_join = f.I();
  for (int32_t& g : r.cgr) g = f.I();
  r.src_ctr = f.I();
  r.src_ident = f.I();
  f.S(r.rank);
  f.S(r.conditions);
  return 0;
}

int ReadRuleGroupRefLine(const ExportLine& line, TradingRuleGroup& g) {
  if (!Begin(line, g, {EXPORT_RULE_GROUP_REF})) return 1;
  LineReader f(line);
  f.S(g.name);
  g.ident = f.I();
  return 0;
}

int ReadDatabaseRefLine(const ExportLine& line, DatabaseIdentity& d) {
  if (!Begin(line, d, {EXPORT_DATABASE_REF})) return 1;
  LineReader f(line);
  d.dbidentity = f.I();
  f.S(d.dbname);
  d.dbrandom = f.I();
  return 0;
}

int ReadStrategyLine(const ExportLine& line, StrategySetup& s) {
  if (!Begin(line, s, {EXPORT_STRATEGY})) return 1;
  LineReader f(line);
  f.S(s.name);
  s.ident = f.I();
  f.S(s.entry_str);
  f.S(s.exit_str);
  f.S(s.variables);
  for (int32_t& g : s.stg) g = f.I();
  s.use_first = f.I();
  s.use_last = f.I();
  s.src_ctr = f.I();
  s.src_ident = f.I();
  s.hidden = f.I();
  s.runcount = f.I();
  f.S(s.rank);
  f.S(s.conditions);
  return 0;
}

int ReadStrategyGroupRefLine(const ExportLine& line, StrategyGroup& g) {
  if (!Begin(line, g, {EXPORT_STRATEGY_GROUP_REF})) return 1;
  LineReader f(line);
  f.S(g.name);
  g.ident = f.I();
  return 0;
}

int ReadAutoSearchLine(const ExportLine& line, AutoSearchSetup& a, int32_t& rulesFollow) {
  // Cleared before the kind check so that a failed read also leaves it 0.
  rulesFollow = 0;
  // Accepts kind 7 and kind 14 alike; the caller can tell them apart through line.Kind().
  if (!Begin(line, a, {EXPORT_AUTOSEARCH, EXPORT_AUTOSEARCH_NEEDED})) return 1;
  LineReader f(line);
  f.S(a.grp_name);
  a.grp_ident = f.I();
  a.pri_min = f.I();
  a.pri_max = f.I();
  a.entry_min = f.I();
  a.entry_max = f.I();
  a.exit_min = f.I();
  a.exit_max = f.I();
  a.both_min = f.I();
  a.both_max = f.I();
  a.objective = f.I();
  a.src_ctr = f.I();
  a.src_ident = f.I();
  f.S(a.idx_symbol);
  a.runcount = f.I();
  f.S(a.rank);
  f.S(a.conditions);
  a.rankuse = f.I();
  a.conduse = f.I();
  a.unlock = f.I();
  rulesFollow = f.I();
  return 0;
}

int ReadAutoSearchLinkLine(const ExportLine& line, AutoSearchRuleLink& l) {
  if (!Begin(line, l, {EXPORT_AUTOSEARCH_LINK})) return 1;
  LineReader f(line);
  l.grp_ident = f.I();
  l.com_ident = f.I();
  l.type = f.I();
  l.usage = f.I();
  return 0;
}

int ReadResultLine(const ExportLine& line, CombinationResult& r, ResultLineTexts& texts) {
  // The texts are reset before the kind check, so a failed read leaves them empty as well as the
  // record zeroed.
  texts = ResultLineTexts{};
  if (!Begin(line, r, {EXPORT_RESULT})) return 1;
  LineReader f(line);
  r.ident = f.I();
  r.str_ident = f.I();
  r.pgp_ident = f.I();
  f.S(r.variables);
  r.run_pct = f.I();
  r.numgain = f.I();
  r.numloss = f.I();
  r.numtrades = f.I();
  r.avggain = f.D();
  r.avgloss = f.D();
  r.avgtrade = f.D();
  r.gaindays = f.I();
  r.lossdays = f.I();
  r.days = f.I();
  r.gainend = f.I();
  r.lossend = f.I();
  r.totend = f.I();
  r.raw_apr = f.D();
  r.raw_spd = f.D();
  auto efficiency = [&](int32_t& trades, double& gross, double& spread, double& average) {
    trades = f.I();
    gross = f.D();
    spread = f.D();
    average = f.D();
  };
  efficiency(r.eff_trd_1, r.eff_grs_1, r.eff_spd_1, r.eff_avg_1);
  efficiency(r.eff_trd_5, r.eff_grs_5, r.eff_spd_5, r.eff_avg_5);
  efficiency(r.eff_trd_10, r.eff_grs_10, r.eff_spd_10, r.eff_avg_10);
  efficiency(r.eff_trd_15, r.eff_grs_15, r.eff_spd_15, r.eff_avg_15);
  efficiency(r.eff_trd_20, r.eff_grs_20, r.eff_spd_20, r.eff_avg_20);
  f.S(r.use_first);
  f.S(r.use_last);
  r.rmv_best = f.I();
  r.rmv_worst = f.I();
  r.src_ctr = f.I();
  r.src_ident = f.I();
  r.std_trade = f.D();
  r.std_month = f.D();
  r.std_year = f.D();
  r.sh_raw_apr = f.D();
  r.sh_avg_1 = f.D();
  r.sh_avg_5 = f.D();
  r.sh_avg_10 = f.D();
  r.sh_avg_15 = f.D();
  r.sh_avg_20 = f.D();
  r.sym_count = f.I();
  r.crt_ident = f.I();
  r.crt_random = f.I();
  r.run_date = f.I();
  r.run_time = f.I();
  r.best_trd = f.D();
  r.worst_trd = f.D();
  r.first_date = f.I();
  r.last_date = f.I();
  r.itr_speed = f.I();
  // The entry and exit texts are kept whole in texts here; they are cut into the record's buffers
  // only after every field is read.
  texts.entry = f.S();
  texts.exit = f.S();
  f.S(r.entry_key);
  f.S(r.exit_key);
  f.S(r.havel2);
  f.S(r.user1);
  f.S(r.user2);
  f.S(r.nondelete);
  f.S(r.comments);
  r.ratio = f.D();
  r.sh_trd_1 = f.I();
  r.sh_grs_1 = f.D();
  r.sh_trd_5 = f.I();
  r.sh_grs_5 = f.D();
  r.sh_trd_10 = f.I();
  r.sh_grs_10 = f.D();
  r.sh_trd_15 = f.I();
  r.sh_grs_15 = f.D();
  r.sh_trd_20 = f.I();
  r.sh_grs_20 = f.D();
  texts.rank = f.S();
  r.grade = f.D();
  f.S(r.ls);
  texts.conditions = f.S();
  r.numlimit = f.I();
  r.zratio = f.D();
  r.portapr1 = f.D();
  r.portapr5 = f.D();
  r.portapr10 = f.D();
  r.portapr15 = f.D();
  r.portapr20 = f.D();
  r.mainteqty = f.I();
  r.equityamt = f.D();
  r.entrycomm = f.D();
  r.exitcomm = f.D();
  r.commtype = f.I();
  r.spreadsize = f.D();
  r.slippage = f.D();
  r.mfencomm = f.D();
  r.mfexcomm = f.D();
  r.mfcommtype = f.I();
  r.mfspread = f.D();
  r.mfslipp = f.D();
  r.ftencomm = f.D();
  r.ftexcomm = f.D();
  r.ftcommtype = f.I();
  r.ftspread = f.D();
  r.ftslipp = f.D();
  r.crencomm = f.D();
  r.crexcomm = f.D();
  r.crcommtype = f.I();
  r.crspread = f.D();
  r.crslipp = f.D();
  r.fxmargin = f.D();
  // Copies at most size - 1 characters and adds the NUL. A 300-character rank text going into a
  // 256-byte buffer would keep its first 255.
  auto cut = [](const std::string& text, char* out, size_t size) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  };
  cut(texts.entry, r.entry_string, sizeof r.entry_string);
  cut(texts.exit, r.exit_string, sizeof r.exit_string);
  cut(texts.rank, r.rank, sizeof r.rank);
  cut(texts.conditions, r.conditions, sizeof r.conditions);
  return 0;
}

int ReadSectorRefLine(const ExportLine& line, SectorRecord& s) {
  if (!Begin(line, s, {EXPORT_SECTOR_REF})) return 1;
  LineReader f(line);
  f.S(s.grp_name);
  s.grp_ident = f.I();
  return 0;
}

int ReadChartLine(const ExportLine& line, ChartRecord& c) {
  if (!Begin(line, c, {EXPORT_CHART})) return 1;
  LineReader f(line);
  f.S(c.name);
  f.S(c.data);
  f.S(c.desc);
  return 0;
}

int ReadViewLine(const ExportLine& line, ResultView& v) {
  // Either view kind is accepted; v.type comes from field 1, not from the kind.
  if (!Begin(line, v, {EXPORT_LISTING_VIEW, EXPORT_ANALYSIS_VIEW})) return 1;
  LineReader f(line);
  v.type = f.I();
  f.S(v.name);
  f.S(v.fields);
  return 0;
}

int ReadCustomFormulaLine(const ExportLine& line, CustomFormulaRecord& c) {
  if (!Begin(line, c, {EXPORT_CUSTOM_FORMULA})) return 1;
  LineReader f(line);
  f.S(c.name);
  f.S(c.script);
  c.type = f.I();
  f.S(c.dll);
  c.parms = f.I();
  return 0;
}

int ReadMultiSystemLine(const ExportLine& line, MultiSystemSetup& m) {
  if (!Begin(line, m, {EXPORT_MULTI_SYSTEM, EXPORT_MULTI_SYSTEM_NEEDED})) return 1;
  LineReader f(line);
  f.S(m.name);
  m.ident = f.I();
  m.symreuse = f.I();
  // grade is read as a number with decimals, not rounded to an integer like the fields around it.
  m.grade = f.D();
  m.maxpos = f.I();
  return 0;
}

int ReadMultiSystemMemberLine(const ExportLine& line, MultiSystemMember& m) {
  if (!Begin(line, m, {EXPORT_MULTI_SYSTEM_MEMBER})) return 1;
  LineReader f(line);
  m.ident = f.I();
  m.seq = f.I();
  m.str_ident = f.I();
  m.pgp_ident = f.I();
  m.priority = f.I();
  m.ls = f.I();
  return 0;
}

int ReadOneClickLine(const ExportLine& line, OneClickSetup& o, std::string& autosearchName, std::string& secondName) {
  // Both names are cleared before the kind check, so a failed read leaves them empty.
  autosearchName.clear();
  secondName.clear();
  if (!Begin(line, o, {EXPORT_ONECLICK})) return 1;
  LineReader f(line);
  o.ident = f.I();
  f.S(o.name);
  o.ls = f.I();
  autosearchName = f.S();
  // Each pointer in the list receives the next field in list order, so the list must match the
  // writer's chain exactly.
  for (int32_t* v : {&o.portsize, &o.domulti, &o.maxstrat, &o.maxpos, &o.selsect, &o.keepall, &o.symreuse,
                     &o.refresh, &o.runda}) {
    *v = f.I();
  }
  f.Skip();  // sendemail
  f.Skip();  // address
  for (int32_t* v : {&o.doopt, &o.optevery, &o.doopt1, &o.numopt1, &o.combopt1, &o.doopt2}) *v = f.I();
  secondName = f.S();
  for (int32_t* v : {&o.numopt2, &o.combopt2, &o.acconly, &o.accfirst, &o.freq, &o.freqdays, &o.keepprior,
                     &o.exitprior, &o.rolling, &o.rolldays, &o.searchday, &o.searchhour, &o.usedynamic, &o.rollbuff,
                     &o.initday, &o.inithour, &o.searchmin, &o.initmin, &o.use_first, &o.use_last, &o.begdate,
                     &o.enddate, &o.portsizem, &o.archive, &o.useterm, &o.termhours, &o.termopenda}) {
    *v = f.I();
  }
  for (AltEvaluation& alt : o.alt) {
    alt.use = f.I();
    alt.beg = f.I();
    alt.end = f.I();
    alt.pgp = f.I();
  }
  f.S(o.benchsym);
  o.protectad = f.I();
  o.adjustad = f.I();
  return 0;
}

int ReadOneClickFieldLine(const ExportLine& line, OneClickField& o) {
  if (!Begin(line, o, {EXPORT_ONECLICK_FIELD})) return 1;
  LineReader f(line);
  o.ident = f.I();
  o.type = f.I();
  f.S(o.name);
  f.S(o.desc);
  f.S(o.def);
  o.importance = f.I();
  o.bestval = f.D();
  o.rejbest = f.I();
  o.worstval = f.D();
  o.rejworst = f.I();
  o.weight = f.I();
  o.rejcount = f.I();
  return 0;
}

int ReadSignalLine(const ExportLine& line, SignalSetup& s) {
  if (!Begin(line, s, {EXPORT_SIGNAL})) return 1;
  LineReader f(line);
  s.ident = f.I();
  f.S(s.name);
  // The 3 fields skipped here, the 13 below and the 2 after daystokeep match the empty fields of
  // WriteSignalLine. This keeps buy_sell at field 6 and daystokeep at field 20.
  for (int i = 0; i < 3; ++i) f.Skip();
  f.S(s.buy_sell);
  for (int i = 0; i < 13; ++i) f.Skip();
  s.daystokeep = f.I();
  f.Skip();
  f.Skip();
  s.portsize = f.I();
  s.maxpos = f.I();
  s.symreuse = f.I();
  s.notesemail = f.I();
  s.notesweb = f.I();
  f.S(s.notes);
  s.portonly = f.I();
  s.portdate = f.I();
  s.usetopnet = f.I();
  return 0;
}

int ReadSignalSystemLine(const ExportLine& line, SignalSystem& s) {
  if (!Begin(line, s, {EXPORT_SIGNAL_SYSTEM})) return 1;
  LineReader f(line);
  s.sig_ident = f.I();
  s.pgp_ident = f.I();
  f.S(s.entry_str);
  f.S(s.exit_str);
  f.S(s.rank);
  f.S(s.cond);
  f.S(s.use_first);
  s.shortpos = f.I();
  s.priority = f.I();
  f.S(s.name);
  return 0;
}

int ReadScreenerLine(const ExportLine& line, ScreenerSetup& s) {
  if (!Begin(line, s, {EXPORT_SCREENER})) return 1;
  LineReader f(line);
  f.S(s.name);
  s.pgp_ident = f.I();
  f.S(s.selection);
  // Twenty rank and rank-text pairs, read alternately as they were written.
  for (int i = 0; i < 20; ++i) {
    f.S(s.rank[i]);
    f.S(s.ranktext[i]);
  }
  return 0;
}

int ReadCustomColumnLine(const ExportLine& line, CustomColumn& c) {
  if (!Begin(line, c, {EXPORT_CUSTOM_COLUMN_REF})) return 1;
  LineReader f(line);
  c.ident = f.I();
  f.S(c.name);
  f.S(c.def);
  c.percent = f.I();
  c.dollars = f.I();
  c.commas = f.I();
  c.decimals = f.I();
  f.S(c.desc);
  return 0;
}

}  // namespace mv
