// The Results Listing's export over a real Results Database: long, short and combined results
// listed as the window lists them, exported to a temporary CSV file and read back with Python's
// csv module, each field compared with what its itr row (read with python3-dbf) gives under the
// export's rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/ScopedDatabases.h"
#include "db/SystemRecords.h"
#include "results/ListingExport.h"
#include "results/ResultsListing.h"
#include "results/SetupIdents.h"
#include "results/TempCsvExport.h"
#include "shell/SystemValues.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Reads the CSV and itr; checks the header, the order of the rows and every field against the
// row of itr it names; prints "checked <n> rows" or the first difference.
constexpr const char* kCheckScript = R"PY(
import csv, re, sys, dbf
path, table = sys.argv[1], sys.argv[2]
names = {5: 'Breakout', 1000004: 'MS:Mixed Systems'}
t = dbf.Table(table)
t.open(dbf.READ_ONLY)
rows = {}
for r in t:
    if dbf.is_deleted(r): continue
    text = lambda f: (r[f] or '').rstrip(' ')
    rows[int(r.ident)] = dict(ident=int(r.ident), str_ident=int(r.str_ident), ls=text('ls'),
        user1=text('user1'), user2=text('user2'), portapr1=float(r.portapr1), numtrades=int(r.numtrades),
        avggain=float(r.avggain), avgloss=float(r.avgloss), equityamt=float(r.equityamt),
        entry=text('entry_stri'), exit=text('exit_strin'), rank=text('rank'), cond=text('conditions'))
t.close()

def fold(s):
    s = re.sub(r'/\*.*?\*/', '', s, flags=re.S)
    s = re.sub(r'//[^\r\n]*', '', s)
    s = s.replace('\r\n', ' ').replace('\n', ' ')
    return re.sub(r' +', ' ', s)

def number(s):
    s = s[:-1] if s.endswith('%') else s
    try:
        float(s)
        return True
    except ValueError:
        return False

def cell(s):
    if '(' in s or ')' in s:
        s = s.replace('"', "'")
        return "'" + s if s[:1] in ('=', '+', '-', '@') else s
    s = s.replace(',', '').replace('$', '')
    return "'" + s if s[:1] in ('=', '+', '-', '@') and not number(s) else s

def price(r, entry):
    parts = r['cond'].split('\f')
    kind, formula = '0', 'ref(open, 1)'
    if len(parts) >= 3:
        field = parts[1] if entry else parts[2]
        kind, formula = field[:1], field[1:]
    return {'1': 'Limit: ', '2': 'Stop: '}.get(kind, 'Market: ') + formula

def expected(r, title):
    combined = r['str_ident'] >= 1000000
    short = r['ls'] == 'S'
    if title in ('EntryString', 'ExitString', 'Rank', 'EntryPrice', 'ExitPrice') and combined:
        return '(multiple)'
    return {
        'D': '', '1': r['user1'], '2': r['user2'], 'LS': r['ls'],
        'Identity': str(r['ident']),
        '1PortAPR': '%.2f%%' % r['portapr1'],
        'NumTrades': str(r['numtrades']),
        'AvgWinPct': '%.2f%%' % (-r['avgloss'] if short else r['avggain']),
        'EquityAmt': '${:,.2f}'.format(r['equityamt']),
        'EntryString': fold(r['entry']),
        'ExitString': fold(r['exit']),
        'Rank': fold(r['rank'][1:] if r['rank'][:1] in '<>' and r['rank'] else r['rank']),
        'EntryPrice': fold(price(r, True)),
        'ExitPrice': fold(price(r, False)),
        'Strategy': names[r['str_ident']],
    }[title]

with open(path, newline='') as f:
    lines = list(csv.reader(f))
header = ['D', '1', '2', 'LS', 'Identity', '1PortAPR', 'NumTrades', 'AvgWinPct', 'EquityAmt', 'EntryString',
          'ExitString', 'Rank', 'EntryPrice', 'ExitPrice', 'Strategy']
if lines[0] != header:
    sys.exit('header %r' % (lines[0],))
order = sorted(rows.values(), key=lambda r: -r['portapr1'])
if [int(l[4]) for l in lines[1:]] != [r['ident'] for r in order]:
    sys.exit('order %r' % ([l[4] for l in lines[1:]],))
for line in lines[1:]:
    r = rows[int(line[4])]
    for title, got in zip(header, line):
        want = cell(expected(r, title))
        if got != want:
            sys.exit('row %d %s: %r, expected %r' % (r['ident'], title, got, want))
print('checked %d rows' % (len(lines) - 1))
)PY";

class ListingExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_ITR}) test::Create(ResultsDb, t);
    for (TableType t :
         {TABLE_CFG, TABLE_VEW, TABLE_STR, TABLE_MUL, TABLE_OCS, TABLE_GRP, TABLE_PGP, TABLE_DBN})
      test::Create(SystemDb, t);
    ResultsPath = databases_.str();
    Database = "results";
    RegisterCacheLoaders();
    ChangeSystemValues([](SystemValues& v) { v.CurrencySymbol = "$"; });
    auto strategy = std::make_unique<StrategySetup>();
    strategy->ident = kStrategy;
    test::Text(strategy->name, "Breakout");
    test::Put(SystemDb, *strategy);
    MultiSystemSetup multi{};
    multi.ident = kMulti;
    test::Text(multi.name, "Mixed Systems");
    test::Put(SystemDb, multi);
    ResultView view{};
    test::Text(view.name, "Main");
    // Identity, 1PortAPR, NumTrades, AvgWinPct, EquityAmt, EntryString, ExitString, Rank,
    // EntryPrice, ExitPrice, Strategy.
    test::Text(view.fields, "38,1,26,7,49,18,19,43,45,46,31");
    test::Put(SystemDb, view);
  }
  void TearDown() override {
    ChangeSystemValues([](SystemValues& v) { v.CurrencySymbol.clear(); });
    ClearAllCaches();
  }

  void Put(int32_t ident, int32_t strIdent, char side, double apr, const char* entry, const char* exit,
           const char* rank, const char* conditions) {
    auto r = std::make_unique<CombinationResult>();
    r->ident = ident;
    r->str_ident = strIdent;
    r->ls[0] = side;
    r->portapr1 = apr;
    r->numtrades = ident * 4;
    r->avggain = 4.5 + ident;
    r->avgloss = -2.25 - ident;
    r->equityamt = 12345.5 * ident;
    test::Text(r->user1, ident == 2 ? "X" : "");
    test::Text(r->entry_string, entry);
    test::Text(r->exit_string, exit);
    test::Text(r->rank, rank);
    test::Text(r->conditions, conditions);
    test::Put(ResultsDb, *r);
  }
  ListingState Listed(ListingRows& rows) {
    ListingState state;
    state.selectionKind = 2;
    state.side = 2;
    state.sector = -1;
    state.maximumResults = 100;
    state.description = "All Results";
    state.viewName = "Main";
    state.sortCode = kListingDefaultSort;  // best 1PortAPR first
    (void)LoadListingColumns(state);
    EXPECT_EQ(BuildResultsListing(state, rows, -1), 0);
    return state;
  }

  test::ScopedDatabases databases_;
  test::TempDir out_;
};

TEST_F(ListingExportTest, LongShortAndCombinedRowsReadBackFieldByField) {
  // A long result with commented, broken lines and a limit entry; a short one whose texts hold
  // double quotes and begin like a spreadsheet formula; a Multi-System result.
  Put(1, kStrategy, 'L', 30.5, "close > 1 // rising\r\nand volume > 5", "close < ref(close, 1) /* leave */",
      "<roc(close, 5)", "00\f1close * 0.99\f2ref(high, 1)");
  Put(2, kStrategy, 'S', 20.25, "symbol(\"IBM\", close) > 1", "-close > 2", "@rank", "");
  Put(3, 1000000 + kMulti, 'L', 10, "\v5,0,0,10,1,0,0,3\vclose > 1\v", "\vclose < 1\v", "\v\v", "\v\v");
  ListingRows rows;
  const ListingState state = Listed(rows);
  ASSERT_EQ(rows.size(), 3u);
  std::string path;
  ASSERT_EQ(ExportListingRows(state, ListingColumnsOf(state), rows, out_.str(), '$', &path), 0);
  EXPECT_EQ(path, out_.str() + "temp1.csv");
  const auto result = xbase::test::RunTool(
      {"/usr/bin/python3", "-c", kCheckScript, path, databases_.str() + "results/itr.dbf"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "checked 3 rows\n");

  // The cases as the file holds them: "(multiple)" in quotes, the limit entry bare.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(",\"(multiple)\","), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(",Limit: close * 0.99,"), std::string::npos) << text.str();

  // A second export takes the next name and leaves the first alone.
  std::string second;
  ASSERT_EQ(ExportListingRows(state, ListingColumnsOf(state), rows, out_.str(), '$', &second), 0);
  EXPECT_EQ(second, out_.str() + "temp2.csv");
  // A folder where nothing can be created: nothing written.
  EXPECT_EQ(ExportListingRows(state, ListingColumnsOf(state), rows, out_.str() + "missing/", '$', &second),
            1);
  EXPECT_FALSE(std::filesystem::exists(out_.str() + "missing"));
}

}  // namespace
}  // namespace mv
