// links: mv_formula mv_prices mv_db mv_core
// Nanoseconds per bar of every math, logic and moving-average built-in over 1,000,000 bars
// with the lengths 14, 50 and 200, printed beside the same indicators of TA-Lib and Tulip
// Indicators when scripts/bench has built them into the build folder (MV_BENCH_TALIB,
// MV_BENCH_TULIP); "-" where a library has no such indicator or was not built. The column "in
// cells" times TA-Lib with the work our layout asks of every routine: its input columns read
// out of the 48-byte price bars and its results written into 16-byte value cells. A row's sides
// run in turns (ours, TA-Lib, Tulip, in cells), five times after one untimed run; each figure is
// the least and the median of its five runs, and each library's ratio the least and the median
// of its runs' times over ours (above 1 we are faster). The load is printed at the start and the
// end. A moving average whose cost per bar grows with its length shows here as a figure that
// grows from 14 to 200. An argument keeps the rows whose name contains it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Interleaved.h"
#include "SyntheticPrices.h"
#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"

#ifdef MV_BENCH_TALIB
#include "ta_libc.h"
#endif
#ifdef MV_BENCH_TULIP
#include "indicators.h"
#endif

namespace {

using namespace mv;

// Bars per series: 1,000,000 by default, where the series no longer fit the processor's caches;
// "--bars N" sets another count (5036 is a typical symbol's history, read from the cache).
int gBars = 1000000;
// Each side of a row is timed this many times; the printed figures are the least and the median of
// these five runs.
constexpr int kRuns = 5;
// Short series are run over and over until a million bars have been computed, so each figure
// is timed over a span long enough to measure.
int Repeats() { return std::max(1, 1000000 / gBars); }

// A random walk of closes; opens hold a fraction between 0 and 1 so that acos and asin have a
// value at every bar.
std::vector<Prices> Walk() {
  // The fixed seed gives every run of the bench the same series, so figures from separate runs
  // compare.
  std::mt19937 random(7);
  // Each close is the previous close times exp of a normal step with standard deviation 0.018,
  // which makes a log-normal random walk.
  std::normal_distribution<double> move(0.0, 0.018);
  std::uniform_real_distribution<double> fraction(0.01, 0.99);
  // Sized from gBars, so main must read "--bars" before any Bench, and with it this walk, is
  // built.
  std::vector<Prices> bars(gBars);
  double close = 40.0;
  for (int i = 0; i < gBars; ++i) {
    Prices& bar = bars[static_cast<size_t>(i)];
    // Clamped to between 1 and 10,000, so the closes stay positive for log and log10 and the walk
    // can neither reach zero nor run away.
    close = std::clamp(close * std::exp(move(random)), 1.0, 1e4);
    bar.date = 19000101 + i;
    bar.close = close;
    bar.open = fraction(random);
    // High and low sit 0.4% above and below the close, so high > close > low on every bar.
    bar.high = close * 1.004;
    bar.low = close * 0.996;
    // Volumes lie between 1,000 and 100,999.
    bar.volume = 1000 + static_cast<int32_t>(random() % 100000);
  }
  return bars;
}

// One run: nanoseconds per bar.
double NanosPerBar(const std::function<void()>& run) {
  // For example, 1,000,000 bars give one repeat, and 5036 bars give 1000000 / 5036 = 198 repeats,
  // about 997,000 bars in each timing.
  const int repeats = Repeats();
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < repeats; ++k) run();
  // The whole span is divided by every bar computed over all repeats: 3 ms for one repeat of
  // 1,000,000 bars is 3 ns per bar.
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / (static_cast<double>(gBars) * repeats);
}

// Holds one series in both layouts: the 48-byte Prices bars that our built-ins read through the
// evaluation context, and the separate double columns the libraries read. One Bench serves every
// row, so all rows overwrite the same out, out2, out3 and cells buffers.
struct Bench {
  // Declared first, so it is built before the constructor points symbol and context at its data;
  // nothing resizes it afterwards, so those pointers stay valid.
  std::vector<Prices> bars = Walk();
  RunSymbol symbol;
  // Created in the constructor and freed in the destructor.
  EvalContext* context = nullptr;
  // fraction holds the opens, the 0.01 to 0.99 series; out receives a library's first output.
  std::vector<double> close, fraction, volume, out;
  // One value cell per bar, written only by the in-cells TA-Lib pass.
  std::vector<Values> cells = std::vector<Values>(gBars);
  // Oscillators: the high and low columns and the second and third outputs of the peers.
  std::vector<double> high, low, out2 = std::vector<double>(gBars), out3 = std::vector<double>(gBars);

  Bench() {
    symbol.prices = bars.data();
    symbol.barCount = gBars;
    context = CreateEvalContext();
    context->symbol = &symbol;
    context->prices = bars.data();
    // The context's work area must hold gBars values before any built-in runs; a failure ends the
    // bench through RequireDone.
    mv::bench::RequireDone(ResizeWorkGlobal(context, gBars), "ResizeWorkGlobal");
    // The columns are copied once here; before each TA-Lib call the in-cells pass copies only the
    // columns its row flags.
    for (const Prices& bar : bars) {
      close.push_back(bar.close);
      fraction.push_back(bar.open);
      volume.push_back(bar.volume);
      high.push_back(bar.high);
      low.push_back(bar.low);
    }
    // One double per bar, the count that every library call below is given.
    out.resize(gBars);
  }
  ~Bench() { FreeEvalContext(context); }

  // Takes the next node from the context's pool. Integer nodes carry integerValue and are typed
  // integer; every other kind, formula calls and price nodes included, is typed as a number.
  ExpressionNode* Node(int32_t kind, int64_t integer = 0) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kind;
    node->dataType = kind == kNodeInteger ? kTypeInteger : kTypeNumber;
    node->integerValue = integer;
    return node;
  }
  // A formula node with the given id, its params filled in list order.
  ExpressionNode* Call(int32_t id, std::vector<ExpressionNode*> params) {
    ExpressionNode* node = Node(kNodeFormula);
    node->formulaId = id;
    for (size_t i = 0; i < params.size(); ++i) node->params[i] = params[i];
    return node;
  }
  // callCounter is zeroed before every evaluation, so each repeat in a timing loop starts from the
  // same count. A failure prints the error text, and the timing goes on.
  void Ours(ExpressionNode* node) {
    context->callCounter = 0;
    char text[kErrorTextSize];
    if (CallFormula(node, 1, text, context) != 0) std::fprintf(stderr, "failed: %s\n", text);
  }
};

// Bit flags for the price columns a library side reads. The in-cells pass copies exactly the
// flagged columns out of the bars before each TA-Lib call.
constexpr unsigned kClose = 1, kFraction = 2, kVolume = 4;
constexpr unsigned kHigh = 8, kLow = 16, kHighLow = kHigh | kLow;

// One row of the table: our call and, where they have one, the libraries' same indicator.
struct Row {
  // Either a built-in's label or its formula id in digits; for a name in digits, main prints the
  // built-in's own name instead.
  std::string name;
  int length;  // 0 for a built-in without a length
  // Builds our expression tree for the given length; it is called once per row, before any timing.
  std::function<ExpressionNode*(Bench&, int)> ours;
  // Null when TA-Lib has no such indicator or was not built; a null side is neither run nor timed
  // and prints "-".
  std::function<void(Bench&, int)> talib;
  std::function<void(Bench&, int)> tulip;
  // For example, kClose | kFraction for the rows over two series; the default is the closes alone.
  unsigned columns = kClose;  // the price columns the libraries read
};

#ifdef MV_BENCH_TALIB
// The body runs inside a captureless lambda. Its begin and count locals receive TA-Lib's output
// start and count, which the bench ignores; n is the row's length.
#define TALIB(body) [](Bench & b, [[maybe_unused]] int n) { \
    int begin = 0, count = 0;                                 \
    body;                                                     \
  }
#else
// Without TA-Lib every TALIB(...) becomes an empty side, and the row's TA-Lib column prints "-".
#define TALIB(body) nullptr
#endif
#ifdef MV_BENCH_TULIP
// Strips one pair of parentheses, so a parenthesized list such as HLC becomes several entries of
// the input array.
#define MV_UNPAREN(...) __VA_ARGS__
// Tulip takes arrays of input pointers, options and outputs. This form passes the options listed
// after the inputs and one output, out.
#define TULIP(fn, inputs, ...) [](Bench & b, [[maybe_unused]] int n) { \
    const double* in[] = {MV_UNPAREN inputs};                          \
    const double options[] = {__VA_ARGS__};                            \
    double* out[] = {b.out.data()};                                    \
    fn(gBars, in, options, out);                                       \
  }
#else
// Without Tulip every row's Tulip column prints "-".
#define TULIP(fn, inputs, ...) nullptr
#endif
// Parenthesized so that MV_UNPAREN CLOSE yields the single pointer b.close.data().
#define CLOSE (b.close.data())
#ifdef MV_BENCH_TULIP
// A Tulip indicator with up to three outputs.
#define TULIP3(fn, inputs, ...) [](Bench & b, [[maybe_unused]] int n) { \
    const double* in[] = {MV_UNPAREN inputs};                          \
    const double options[] = {__VA_ARGS__};                            \
    double* out[] = {b.out.data(), b.out2.data(), b.out3.data()};      \
    fn(gBars, in, options, out);                                       \
  }
#else
#define TULIP3(fn, inputs, ...) nullptr
#endif
// Three input pointers, for the high, low and close columns in that order.
#define HLC (b.high.data(), b.low.data(), b.close.data())
// The closes and the fraction series, for the math functions of two inputs.
#define CLOSE_FRACTION (b.close.data(), b.fraction.data())

// ---- Regression, deviation, moving-average composites and price averages ----

// A price column of the bench's bars for the peers that read highs and lows (filled once).
[[maybe_unused]] const double* PriceColumn(const Bench& b, double Prices::*field) {
  // Function-local statics: they are filled on the first call from the bars of the Bench passed in
  // and reused after that. Any field other than &Prices::high selects the low column.
  static std::vector<double> high, low;
  std::vector<double>& column = field == &Prices::high ? high : low;
  if (column.empty()) {
    for (const Prices& bar : b.bars) column.push_back(bar.*field);
  }
  return column.data();
}

// Appends three rows per indicator, at the lengths 14, 50 and 200, and then single rows with fixed
// parameters; the push order is the printed order.
void AddRegressionRows(std::vector<Row>& rows) {
  auto close = [](Bench& b) { return b.Node(kNodeClose); };
  // withLength(id) builds the tree id(close, n).
  auto withLength = [=](int32_t id) {
    return [=](Bench& b, int n) { return b.Call(id, {close(b), b.Node(kNodeInteger, n)}); };
  };
  for (int n : {14, 50, 200}) {
    rows.push_back({"lri", n, withLength(50),
                    TALIB(TA_LINEARREG(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_linreg, CLOSE, static_cast<double>(n))});
    rows.push_back({"lrs", n, withLength(51),
                    TALIB(TA_LINEARREG_SLOPE(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_linregslope, CLOSE, static_cast<double>(n))});
    rows.push_back({"tsf", n, withLength(49),
                    TALIB(TA_TSF(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_tsf, CLOSE, static_cast<double>(n))});
    rows.push_back({"sdev", n, withLength(77),
                    TALIB(TA_STDDEV(0, gBars - 1, b.close.data(), n, 1.0, &begin, &count, b.out.data())),
                    TULIP(ti_stddev, CLOSE, static_cast<double>(n))});
    // Neither library has a match for these two, so only our column prints.
    rows.push_back({"rsq", n, withLength(74), nullptr, nullptr});
    rows.push_back({"serr", n, withLength(78), nullptr, nullptr});
    // Our built-in takes the closes against the opens, and TA-Lib reads the same two columns, so
    // the row flags both of them.
    rows.push_back({"beta", n,
                    [=](Bench& b, int m) {
                      return b.Call(212, {close(b), b.Node(kNodeOpen), b.Node(kNodeInteger, m)});
                    },
                    TALIB(TA_BETA(0, gBars - 1, b.close.data(), b.fraction.data(), n, &begin, &count, b.out.data())),
                    nullptr, kClose | kFraction});
  }
  // Printed with the length 10: TA-Lib gets 10, while our call passes only the two series.
  rows.push_back({"cor", 10, [=](Bench& b, int) { return b.Call(31, {close(b), b.Node(kNodeOpen)}); },
                  TALIB(TA_CORREL(0, gBars - 1, b.close.data(), b.fraction.data(), 10, &begin, &count, b.out.data())),
                  nullptr, kClose | kFraction});
#ifdef MV_BENCH_TALIB
  // The signal and histogram buffers are static. They are sized on the first call, after main has
  // fixed gBars, and every later call reuses them.
  std::function<void(Bench&, int)> talibMacd = [](Bench& b, int) {
    static std::vector<double> signal(gBars), histogram(gBars);
    int begin = 0, count = 0;
    TA_MACD(0, gBars - 1, b.close.data(), 12, 26, 9, &begin, &count, b.out.data(), signal.data(), histogram.data());
  };
#else
  // An empty std::function tests false, so the MACD rows leave this side out.
  std::function<void(Bench&, int)> talibMacd;
#endif
#ifdef MV_BENCH_TULIP
  std::function<void(Bench&, int)> tulipMacd = [](Bench& b, int) {
    static std::vector<double> signal(gBars), histogram(gBars);
    const double* in[] = {b.close.data()};
    const double options[] = {12, 26, 9};
    double* out[] = {b.out.data(), signal.data(), histogram.data()};
    ti_macd(gBars, in, options, out);
  };
#else
  std::function<void(Bench&, int)> tulipMacd;
#endif
  // Both MACD rows share the same peers, fixed at 12, 26 and 9; the second row also passes these
  // lengths to our built-in, while the first passes none.
  rows.push_back({"macd", 0, [](Bench& b, int) { return b.Call(47, {}); }, talibMacd, tulipMacd});
  rows.push_back({"macdavg 12 26 9", 0,
                  [=](Bench& b, int) {
                    return b.Call(224, {close(b), b.Node(kNodeInteger, 12), b.Node(kNodeInteger, 26),
                                        b.Node(kNodeInteger, 9)});
                  },
                  talibMacd, tulipMacd});
  // The peers read highs and lows through PriceColumn, but the row keeps the default kClose flag,
  // so the in-cells pass copies only the closes.
  rows.push_back({"tp", 0, [](Bench& b, int) { return b.Call(83, {}); },
                  TALIB(TA_TYPPRICE(0, gBars - 1, PriceColumn(b, &Prices::high), PriceColumn(b, &Prices::low),
                                    b.close.data(), &begin, &count, b.out.data())),
                  TULIP(ti_typprice, (PriceColumn(b, &Prices::high), PriceColumn(b, &Prices::low), b.close.data()), 0)});
}

// ---- end of the regression block ----
// ---- Directional movement, true range, parabolic stop, swing index and money flow ----
#define HL (b.high.data(), b.low.data())
#define HLC (b.high.data(), b.low.data(), b.close.data())
// Four input pointers, for the volume-weighted peers.
#define HLCV (b.high.data(), b.low.data(), b.close.data(), b.volume.data())
void AddDirectionalRows(std::vector<Row>& rows) {
  // length(id) builds id(n) with no series argument, and none(id) builds id() with no arguments at
  // all.
  auto length = [](int32_t id) { return [id](Bench& b, int n) { return b.Call(id, {b.Node(kNodeInteger, n)}); }; };
  auto none = [](int32_t id) { return [id](Bench& b, int) { return b.Call(id, {}); }; };
  // Flags the high, low and close columns that most peers in this block read.
  constexpr unsigned kHlc = kHigh | kLow | kClose;
  constexpr unsigned kHlcv = kHlc | kVolume;
  for (int n : {14, 50, 200}) {
    rows.push_back({"atr", n, length(14),
                    TALIB(TA_ATR(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_atr, HLC, static_cast<double>(n)), kHlc});
    rows.push_back({"pdi", n, length(35),
                    TALIB(TA_PLUS_DI(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), n, &begin, &count,
                                     b.out.data())),
                    nullptr, kHlc});
    rows.push_back({"mdi", n, length(36),
                    TALIB(TA_MINUS_DI(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), n, &begin, &count,
                                      b.out.data())),
                    nullptr, kHlc});
    rows.push_back({"dx", n, length(37),
                    TALIB(TA_DX(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_dx, HLC, static_cast<double>(n)), kHlc});
    rows.push_back({"adx", n, length(38),
                    TALIB(TA_ADX(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_adx, HLC, static_cast<double>(n)), kHlc});
    rows.push_back({"adxr", n, length(39),
                    TALIB(TA_ADXR(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), n, &begin, &count,
                                  b.out.data())),
                    TULIP(ti_adxr, HLC, static_cast<double>(n)), kHlc});
    // Our call passes the row's length first and then the constants 50, 2500 and 25; neither
    // library has a side here.
    rows.push_back({"csi (n, 50, 2500, 25)", n,
                    [](Bench& b, int days) {
                      return b.Call(40, {b.Node(kNodeInteger, days), b.Node(kNodeInteger, 50), b.Node(kNodeInteger, 2500),
                                         b.Node(kNodeInteger, 25)});
                    },
                    nullptr, nullptr, kHlc});
    rows.push_back({"cmf", n, length(18), nullptr, nullptr, kHlcv});
    rows.push_back({"mfi", n, length(10),
                    TALIB(TA_MFI(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), b.volume.data(), n, &begin,
                                 &count, b.out.data())),
                    TULIP(ti_mfi, HLCV, static_cast<double>(n)), kHlcv});
  }
  // Builds a real-valued constant node for the fractional arguments below.
  auto real = [](Bench& b, double value) {
    ExpressionNode* node = b.Node(kNodeReal);
    node->realValue = value;
    return node;
  };
  // TA-Lib and Tulip both get 0.02 and 0.2 and read only the highs and lows, which is what the row
  // flags.
  rows.push_back({"psar (.02, .2)", 0, [real](Bench& b, int) { return b.Call(64, {real(b, 0.02), real(b, 0.2)}); },
                  TALIB(TA_SAR(0, gBars - 1, b.high.data(), b.low.data(), 0.02, 0.2, &begin, &count, b.out.data())),
                  TULIP(ti_psar, HL, 0.02, 0.2), kHigh | kLow});
  rows.push_back({"si (3)", 0, [real](Bench& b, int) { return b.Call(88, {real(b, 3)}); }, nullptr, nullptr});
  rows.push_back({"asi (3)", 0, [real](Bench& b, int) { return b.Call(89, {real(b, 3)}); }, nullptr, nullptr});
  rows.push_back({"ad", 0, none(11),
                  TALIB(TA_AD(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), b.volume.data(), &begin, &count,
                              b.out.data())),
                  TULIP(ti_ad, HLCV, 0), kHlcv});
  rows.push_back({"cho (ADOSC 3, 10)", 0, none(28),
                  TALIB(TA_ADOSC(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), b.volume.data(), 3, 10, &begin,
                                 &count, b.out.data())),
                  TULIP(ti_adosc, HLCV, 3, 10), kHlcv});
  // Only Tulip has a match here, so the TA-Lib and in-cells columns print "-".
  rows.push_back({"kvo (34, 55)", 0, none(46), nullptr, TULIP(ti_kvo, HLCV, 34, 55), kHlcv});
  rows.push_back({"obv", 0, none(59),
                  TALIB(TA_OBV(0, gBars - 1, b.close.data(), b.volume.data(), &begin, &count, b.out.data())),
                  TULIP(ti_obv, (b.close.data(), b.volume.data()), 0), kClose | kVolume});
}
#undef HL
#undef HLCV
// ---- end of directional movement, true range, parabolic stop, swing index and money flow ----

std::vector<Row> Rows() {
  // Builds every row in printed order: moving averages, math functions, arithmetic, oscillators
  // and the built-ins without a match, then the regression and directional blocks.
  auto close = [](Bench& b) { return b.Node(kNodeClose); };
  auto fraction = [](Bench& b) { return b.Node(kNodeOpen); };
  // onFraction selects the fraction series instead of the closes as the single argument.
  auto unary = [=](int32_t id, bool onFraction) {
    return [=](Bench& b, int) { return b.Call(id, {onFraction ? fraction(b) : close(b)}); };
  };
  auto binary = [=](int32_t id) { return [=](Bench& b, int) { return b.Call(id, {close(b), fraction(b)}); }; };
  auto withLength = [=](int32_t id) {
    return [=](Bench& b, int n) { return b.Call(id, {close(b), b.Node(kNodeInteger, n)}); };
  };
  // method is a node kind, passed as the third parameter of built-in 2 after the closes and the
  // length.
  auto mov = [=](int32_t method) {
    return [=](Bench& b, int n) { return b.Call(2, {close(b), b.Node(kNodeInteger, n), b.Node(method)}); };
  };
  // For n = 50 the call gets 25, 50 and an exponential method node; for n = 14, integer division
  // gives 7 and 14.
  auto oscillator = [=](int32_t id) {
    return [=](Bench& b, int n) {
      return b.Call(id, {b.Node(kNodeInteger, n / 2), b.Node(kNodeInteger, n), b.Node(kNodeExponential)});
    };
  };

  std::vector<Row> rows;
  for (int n : {14, 50, 200}) {
    rows.push_back({"mov s", n, mov(kNodeSimple),
                    TALIB(TA_SMA(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_sma, CLOSE, static_cast<double>(n))});
    rows.push_back({"mov w", n, mov(kNodeWeighted),
                    TALIB(TA_WMA(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_wma, CLOSE, static_cast<double>(n))});
    rows.push_back({"mov e", n, mov(kNodeExponential),
                    TALIB(TA_EMA(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_ema, CLOSE, static_cast<double>(n))});
    rows.push_back({"wsm", n, withLength(97), nullptr, TULIP(ti_wilders, CLOSE, static_cast<double>(n))});
    rows.push_back({"tema", n, withLength(34),
                    TALIB(TA_TEMA(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_tema, CLOSE, static_cast<double>(n))});
    rows.push_back({"trix", n, withLength(82),
                    TALIB(TA_TRIX(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_trix, CLOSE, static_cast<double>(n))});
    rows.push_back({"po (n/2, n, e)", n, oscillator(67),
                    TALIB(TA_PPO(0, gBars - 1, b.close.data(), n / 2, n, TA_MAType_EMA, &begin, &count, b.out.data())),
                    TULIP(ti_ppo, CLOSE, n / 2.0, static_cast<double>(n))});
    // The volume oscillator's only peer reads volumes, so the row flags kVolume.
    rows.push_back({"vo (n/2, n, e)", n, oscillator(95), nullptr,
                    TULIP(ti_vosc, (b.volume.data()), n / 2.0, static_cast<double>(n)), kVolume});
    rows.push_back({"sum", n, withLength(187),
                    TALIB(TA_SUM(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP(ti_sum, CLOSE, static_cast<double>(n))});
    rows.push_back({"mid", n, withLength(199),
                    TALIB(TA_MIDPOINT(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())), nullptr});
  }
  // TA-Lib's and Tulip's math functions of one series
#define UNARY(name, id, onFraction, ta, ti)                                                           \
  rows.push_back({name, 0, unary(id, onFraction),                                                      \
                  TALIB(ta(0, gBars - 1, (onFraction ? b.fraction : b.close).data(), &begin, &count, b.out.data())), \
                  TULIP(ti, ((onFraction ? b.fraction : b.close).data()), 0), onFraction ? kFraction : kClose})
// For math functions that only Tulip matches: the TA-Lib slot is null and the columns keep their
// default.
#define UNARY_OURS(name, id, onFraction, ti) \
  rows.push_back({name, 0, unary(id, onFraction), nullptr, TULIP(ti, ((onFraction ? b.fraction : b.close).data()), 0)})
  UNARY_OURS("abs", 100, false, ti_abs);
  UNARY("ceil", 169, false, TA_CEIL, ti_ceil);
  UNARY("floor", 172, false, TA_FLOOR, ti_floor);
  UNARY_OURS("int", 178, false, ti_trunc);
  UNARY("log", 197, false, TA_LN, ti_ln);
  UNARY("log10", 198, false, TA_LOG10, ti_log10);
  UNARY("cos", 189, false, TA_COS, ti_cos);
  UNARY("sin", 191, false, TA_SIN, ti_sin);
  UNARY("tan", 193, false, TA_TAN, ti_tan);
  // From here on the rows read the fraction series, which lies between 0.01 and 0.99, so acos and
  // asin are defined at every bar.
  UNARY("cosh", 190, true, TA_COSH, ti_cosh);
  UNARY("sinh", 192, true, TA_SINH, ti_sinh);
  UNARY("tanh", 194, true, TA_TANH, ti_tanh);
  UNARY("acos", 201, true, TA_ACOS, ti_acos);
  UNARY("asin", 202, true, TA_ASIN, ti_asin);
  UNARY("atan", 203, true, TA_ATAN, ti_atan);
#undef UNARY
#undef UNARY_OURS
// Our built-in, TA-Lib and Tulip all get the closes and the fractions.
#define BINARY(name, id, ta, ti)                                                                              \
  rows.push_back({name, 0, binary(id),                                                                         \
                  TALIB(ta(0, gBars - 1, b.close.data(), b.fraction.data(), &begin, &count, b.out.data())), \
                  TULIP(ti, CLOSE_FRACTION, 0), kClose | kFraction})
  BINARY("add", 168, TA_ADD, ti_add);
  BINARY("sub", 188, TA_SUB, ti_sub);
  BINARY("mult", 184, TA_MULT, ti_mul);
  BINARY("div", 171, TA_DIV, ti_div);
#undef BINARY
  // ---- Oscillators ----
  auto lengths = [](int32_t id, int second = 0) {
    // A second of 0 leaves the second integer out: lengths(1) builds id(n), and lengths(8, 3)
    // builds id(n, 3).
    return [=](Bench& b, int n) {
      std::vector<ExpressionNode*> params = {b.Node(kNodeInteger, n)};
      if (second) params.push_back(b.Node(kNodeInteger, second));
      return b.Call(id, params);
    };
  };
  auto bands = [=](int32_t id) {
    return [=](Bench& b, int n) {
      // The band spacing 2 is passed as a real node; TA-Lib and Tulip get 2 as well.
      ExpressionNode* spacing = b.Node(kNodeReal);
      spacing->realValue = 2;
      return b.Call(id, {close(b), b.Node(kNodeInteger, n), spacing});
    };
  };
  for (int n : {14, 50, 200}) {
    // TULIP3 gives Tulip three output buffers for every oscillator in this loop.
    rows.push_back({"rsi", n, lengths(1), TALIB(TA_RSI(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP3(ti_rsi, CLOSE, static_cast<double>(n))});
    rows.push_back({"cci", n, lengths(30),
                    TALIB(TA_CCI(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), n, &begin, &count,
                                 b.out.data())),
                    TULIP3(ti_cci, HLC, static_cast<double>(n)), kClose | kHighLow});
    // TA-Lib writes its first output into out2 and its second into out.
    rows.push_back({"aroonu", n, lengths(12),
                    TALIB(TA_AROON(0, gBars - 1, b.high.data(), b.low.data(), n, &begin, &count, b.out2.data(),
                                   b.out.data())),
                    TULIP3(ti_aroon, (b.high.data(), b.low.data()), static_cast<double>(n)), kHighLow});
    rows.push_back({"high", n, withLength(6),
                    TALIB(TA_MAX(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP3(ti_max, CLOSE, static_cast<double>(n))});
    rows.push_back({"low", n, withLength(7),
                    TALIB(TA_MIN(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP3(ti_min, CLOSE, static_cast<double>(n))});
    // Our single output is set against the peers' three outputs.
    rows.push_back({"bbu", n, bands(15),
                    TALIB(TA_BBANDS(0, gBars - 1, b.close.data(), n, 2, 2, TA_MAType_SMA, &begin, &count, b.out.data(),
                                    b.out2.data(), b.out3.data())),
                    TULIP3(ti_bbands, CLOSE, static_cast<double>(n), 2.0)});
    rows.push_back({"stochk (n, 3)", n, lengths(8, 3),
                    TALIB(TA_STOCH(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), n, 3, TA_MAType_SMA, 3,
                                   TA_MAType_SMA, &begin, &count, b.out.data(), b.out2.data())),
                    TULIP3(ti_stoch, HLC, static_cast<double>(n), 3.0, 3.0), kClose | kHighLow});
    rows.push_back({"proc", n, withLength(68),
                    TALIB(TA_ROC(0, gBars - 1, b.close.data(), n, &begin, &count, b.out.data())),
                    TULIP3(ti_roc, CLOSE, static_cast<double>(n))});
  }
  rows.push_back({"uo", 0, [](Bench& b, int) { return b.Call(90, {}); },
                  TALIB(TA_ULTOSC(0, gBars - 1, b.high.data(), b.low.data(), b.close.data(), 7, 14, 28, &begin, &count,
                                  b.out.data())),
                  TULIP3(ti_ultosc, HLC, 7.0, 14.0, 28.0), kClose | kHighLow});
  // None of these ids has a peer, and each runs once at the length 14; main replaces the id in the
  // row name with the built-in's own name.
  for (int32_t id : {29, 45, 41, 57, 62, 73, 76, 87, 75, 93, 42, 222}) {
    rows.push_back({std::to_string(id), 0, [id](Bench& b, int) {
                      const int32_t n = 14;
                      // The argument shapes differ by id: no arguments, a close and a length, a
                      // length and 3, a length and two 3s, or a length alone.
                      switch (id) {
                        case 41: case 62: return b.Call(id, {});
                        case 57: case 222: return b.Call(id, {b.Node(kNodeClose), b.Node(kNodeInteger, n)});
                        case 76: case 75: return b.Call(id, {b.Node(kNodeInteger, n), b.Node(kNodeInteger, 3)});
                        case 87: return b.Call(id, {b.Node(kNodeInteger, n), b.Node(kNodeInteger, 3), b.Node(kNodeInteger, 3)});
                        default: return b.Call(id, {b.Node(kNodeInteger, n)});
                      }
                    }, nullptr, nullptr});
  }

  // Built-ins without a counterpart in either library.
  for (int32_t id : {185, 173, 195}) rows.push_back({std::to_string(id), 0, unary(id, false), nullptr, nullptr});
  // Built-ins of two series, closes and fractions, with no library match.
  for (int32_t id : {183, 181, 182, 196}) rows.push_back({std::to_string(id), 0, binary(id), nullptr, nullptr});
  for (int32_t id : {176, 180, 170, 220, 179}) rows.push_back({std::to_string(id), 0, unary(id, false), nullptr, nullptr});
  // Built-ins called with no arguments at all.
  for (int32_t id : {207, 174, 175, 177, 186}) {
    rows.push_back({std::to_string(id), 0, [id](Bench& b, int) { return b.Call(id, {}); }, nullptr, nullptr});
  }
  // Integer arguments 1 and 100, and an empty length column.
  rows.push_back({"206", 0, [](Bench& b, int) { return b.Call(206, {b.Node(kNodeInteger, 1), b.Node(kNodeInteger, 100)}); },
                  nullptr, nullptr});
  // These blocks print after all the rows above.
  AddRegressionRows(rows);
  AddDirectionalRows(rows);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  // "--bars N" sets the bars per series; any other argument keeps the rows whose name contains it.
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bars" && i + 1 < argc) {
      // At least 300 bars: a smaller count, or a non-number that atoi reads as 0, becomes 300,
      // which is still above the longest length of 200.
      gBars = std::max(300, std::atoi(argv[++i]));
    } else {
      // Only the last such argument counts as the filter.
      only = arg;
    }
  }
#ifdef MV_BENCH_TALIB
  // TA-Lib must be initialized before any of its functions run.
  TA_Initialize();
  const char* talib = "TA-Lib 0.4 (npm talib@1.1.6)";
#else
  const char* talib = "TA-Lib: not built (run scripts/bench)";
#endif
#ifdef MV_BENCH_TULIP
  const char* tulip = "Tulip Indicators " TI_VERSION " (npm tulind@0.8.20)";
#else
  const char* tulip = "Tulip Indicators: not built (run scripts/bench)";
#endif
  // Built after the arguments are read, because Walk and the buffers take their size from gBars.
  Bench b;
  std::printf("ns per bar over %d bars (x%d), min/median of %d runs in turns; %s; %s; %s\n", gBars, Repeats(),
              kRuns, talib, tulip, bench::LoadText().c_str());
  std::printf(
      "In cells: TA-Lib as it would run here, reading its columns out of the 48-byte price bars\n"
      "and writing its results into 16-byte value cells, as our built-ins do.\n"
      "TA-Lib/ours, Tulip/ours: the library's time over ours in each turn, min/median.\n");
  std::printf("%-16s %6s %13s %13s %13s %13s %11s %11s\n", "built-in", "length", "ours", "TA-Lib", "Tulip",
              "in cells", "TA-Lib/ours", "Tulip/ours");
  // A side with no runs prints "-"; otherwise its least and median figures print with two
  // decimals.
  auto spreadText = [](const std::vector<double>& values) {
    if (values.empty()) return std::string("-");
    const bench::Spread s = bench::SpreadOf(values);
    char text[40];
    std::snprintf(text, sizeof text, "%.2f/%.2f", s.min, s.median);
    return std::string(text);
  };
  // Divides run r of a library by run r of ours, pairing times taken in the same turn: 3.00 ns
  // against 2.00 ns gives 1.50. A side with no runs gives no ratios and prints "-".
  auto ratioText = [&](const std::vector<double>& peer, const std::vector<double>& ours) {
    std::vector<double> ratios;
    for (size_t r = 0; r < peer.size(); ++r) ratios.push_back(peer[r] / ours[r]);
    return spreadText(ratios);
  };
  for (const Row& row : Rows()) {
    // Rewinds the node pool, so each row's tree is built from the start of the pool again rather
    // than after the nodes of every earlier row.
    ManageExpressionNodes(b.context, kPoolRewind);
    std::string name = row.name;
    // A name that begins with a digit is a formula id, looked up in the name-only mode described
    // below.
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
      FormulaCall named;
      std::memset(&named, 0, sizeof named);
      named.context = b.context;
      named.formulaId = std::stoi(name);
      // Name-only mode: an id without a routine leaves the name empty, and the row says so.
      (void)RunBuiltinFormula(named);
      name = named.name;
    }
    // The filter is matched against the looked-up name, so a row given by its id is found by its
    // built-in's name.
    if (!only.empty() && name.find(only) == std::string::npos) continue;
    // The tree is built once, outside every timed span.
    ExpressionNode* node = row.ours(b, row.length);
    // TA-Lib with its columns taken out of the bars and its results put into value cells.
    std::function<void(Bench&, int)> inCells;
    // Exists only where TA-Lib does. Its time includes copying the flagged columns out of the
    // bars, the TA-Lib call, and writing the results into cells.
    if (row.talib) {
      inCells = [&row](Bench& bench, int n) {
        for (int i = 0; i < gBars; ++i) {
          const Prices& bar = bench.bars[static_cast<size_t>(i)];
          if (row.columns & kClose) bench.close[static_cast<size_t>(i)] = bar.close;
          if (row.columns & kFraction) bench.fraction[static_cast<size_t>(i)] = bar.open;
          if (row.columns & kVolume) bench.volume[static_cast<size_t>(i)] = bar.volume;
          if (row.columns & kHigh) bench.high[static_cast<size_t>(i)] = bar.high;
          if (row.columns & kLow) bench.low[static_cast<size_t>(i)] = bar.low;
        }
        row.talib(bench, n);
        // Only the first output, out, is written into the cells, with one SetValue per bar.
        for (int i = 0; i < gBars; ++i) SetValue(bench.cells[static_cast<size_t>(i)], bench.out[static_cast<size_t>(i)]);
      };
    }
    // The sides in turns: ours, TA-Lib, Tulip, in cells; a side the row lacks is left out. An
    // untimed run of each first, so that a first call's set-up is no turn's figure.
    const std::function<void(Bench&, int)> peers[] = {row.talib, row.tulip, inCells};
    // The untimed pass also fills PriceColumn's columns and the MACD peers' buffers on their first
    // call, so that work falls outside every timing.
    b.Ours(node);
    for (const auto& peer : peers) {
      if (peer) peer(b, row.length);
    }
    std::vector<double> ours, peerNs[3];
    // Each run times ours and then each peer in turn, so every side is measured five times,
    // interleaved under much the same load.
    for (int r = 0; r < kRuns; ++r) {
      ours.push_back(NanosPerBar([&] { b.Ours(node); }));
      for (int k = 0; k < 3; ++k) {
        if (peers[k]) peerNs[k].push_back(NanosPerBar([&] { peers[k](b, row.length); }));
      }
    }
    // A length of 0 prints as an empty cell.
    std::printf("%-16s %6s %13s %13s %13s %13s %11s %11s\n", name.c_str(),
                row.length ? std::to_string(row.length).c_str() : "", spreadText(ours).c_str(),
                spreadText(peerNs[0]).c_str(), spreadText(peerNs[1]).c_str(), spreadText(peerNs[2]).c_str(),
                ratioText(peerNs[0], ours).c_str(), ratioText(peerNs[1], ours).c_str());
  }
  // The load again, to set beside the figure printed at the start.
  std::printf("%s\n", bench::LoadText().c_str());
  return 0;
}
