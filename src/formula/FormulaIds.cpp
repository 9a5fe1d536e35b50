#include "formula/FormulaIds.h"

#include "core/Strings.h"
#include "db/CacheLoaders.h"

namespace mv {

namespace {

struct CallTextEntry {
  std::string_view text;  // the name and "("
  int32_t id;
};

// Every call text of a built-in. No text is the beginning of another (each ends in "("), so at
// most one matches a call; two texts name id 215.
constexpr CallTextEntry kCallTexts[] = {
    {"rsi(", 1},
    {"mov(", 2},
    {"ref(", 3},
    {"symbol(", 4},
    {"svi(", 5},
    {"high(", 6},
    {"low(", 7},
    {"stochk(", 8},
    {"stochd(", 9},
    {"mfi(", 10},
    {"ad(", 11},
    {"aroonu(", 12},
    {"aroond(", 13},
    {"atr(", 14},
    {"bbu(", 15},
    {"bbm(", 16},
    {"bbl(", 17},
    {"cmf(", 18},
    {"advdecl(", 19},
    {"advdecr(", 20},
    {"arms(", 21},
    {"abi(", 22},
    {"adv(", 23},
    {"dec(", 24},
    {"unc(", 25},
    {"tot(", 26},
    {"bth(", 27},
    {"cho(", 28},
    {"cmo(", 29},
    {"cci(", 30},
    {"cor(", 31},
    {"cvi(", 32},
    {"dema(", 33},
    {"tema(", 34},
    {"pdi(", 35},
    {"mdi(", 36},
    {"dx(", 37},
    {"adx(", 38},
    {"adxr(", 39},
    {"csi(", 40},
    {"dmi(", 41},
    {"eom(", 42},
    {"envu(", 44},
    {"imi(", 45},
    {"kvo(", 46},
    {"macd(", 47},
    {"fco(", 48},
    {"tsf(", 49},
    {"lri(", 50},
    {"lrs(", 51},
    {"mfidx(", 52},
    {"mi(", 53},
    {"mco(", 54},
    {"mcsi(", 55},
    {"mp(", 56},
    {"mom(", 57},
    {"nvi(", 58},
    {"obv(", 59},
    {"oti(", 60},
    {"obos(", 61},
    {"pfi(", 62},
    {"pvi(", 63},
    {"psar(", 64},
    {"pcu(", 65},
    {"pcl(", 66},
    {"po(", 67},
    {"proc(", 68},
    {"pvt(", 69},
    {"pbu(", 70},
    {"pbl(", 71},
    {"pjo(", 72},
    {"qst(", 73},
    {"rsq(", 74},
    {"ri(", 75},
    {"rmi(", 76},
    {"sdev(", 77},
    {"serr(", 78},
    {"sebu(", 79},
    {"sebl(", 80},
    {"stix(", 81},
    {"trix(", 82},
    {"tp(", 83},
    {"wc(", 84},
    {"rvi(", 85},
    {"inr(", 86},
    {"smi(", 87},
    {"si(", 88},
    {"asi(", 89},
    {"uo(", 90},
    {"udr(", 91},
    {"udv(", 92},
    {"vhf(", 93},
    {"vch(", 94},
    {"vo(", 95},
    {"vroc(", 96},
    {"wsm(", 97},
    {"wad(", 98},
    {"wlr(", 99},
    {"abs(", 100},
    {"round(", 101},
    {"trunc(", 102},
    {"sqrt(", 103},
    {"power(", 104},
    {"nh(", 105},
    {"nl(", 106},
    {"sector(", 107},
    {"envl(", 109},
    {"crossabove(", 110},
    {"crossbelow(", 111},
    {"dscrossabove(", 151},
    {"dscrossbelow(", 152},
    {"dshigh(", 153},
    {"dslow(", 154},
    {"diverge(", 155},
    {"dayofweek(", 156},
    {"dayofmonth(", 157},
    {"month(", 158},
    {"year(", 159},
    {"increasing(", 160},
    {"decreasing(", 161},
    {"exchid(", 162},
    {"stopdown(", 164},
    {"stopup(", 165},
    {"if(", 166},
    {"add(", 168},
    {"ceil(", 169},
    {"accum(", 170},
    {"div(", 171},
    {"floor(", 172},
    {"frac(", 173},
    {"IsGapUp(", 174},
    {"IsGapDown(", 175},
    {"highest(", 176},
    {"IsInside(", 177},
    {"int(", 178},
    {"IsValid(", 179},
    {"lowest(", 180},
    {"higher(", 181},
    {"lower(", 182},
    {"mod(", 183},
    {"mult(", 184},
    {"neg(", 185},
    {"IsOutside(", 186},
    {"sum(", 187},
    {"sub(", 188},
    {"cos(", 189},
    {"cosh(", 190},
    {"sin(", 191},
    {"sinh(", 192},
    {"tan(", 193},
    {"tanh(", 194},
    {"sqr(", 195},
    {"hypot(", 196},
    {"log(", 197},
    {"log10(", 198},
    {"mid(", 199},
    {"dayssince(", 200},
    {"acos(", 201},
    {"asin(", 202},
    {"atan(", 203},
    {"hadalert(", 204},
    {"valuewhen(", 205},
    {"random(", 206},
    {"barcount(", 207},
    {"traildown(", 208},
    {"trailup(", 209},
    {"totsymbols(", 210},
    {"numsymbols(", 211},
    {"beta(", 212},
    {"alpha(", 213},
    {"fund(", 214},
    {"GTCStop(", 215},
    {"intrastopdown(", 215},
    {"GTCLimit(", 216},
    {"GTCTrailStop(", 217},
    {"variable(", 219},
    {"lastvalue(", 220},
    {"dirref(", 221},
    {"rsi2(", 222},
    {"macdex(", 223},
    {"macdavg(", 224},
    {"period(", 225},
};

// The name each routine writes, by id.
constexpr std::string_view kNames[kLastFormulaId + 1] = {
    "",  // 0
    "rsi",  // 1
    "mov",  // 2
    "ref",  // 3
    "symbol",  // 4
    "svi",  // 5
    "high",  // 6
    "low",  // 7
    "stochk",  // 8
    "stochd",  // 9
    "mfi",  // 10
    "ad",  // 11
    "aroonu",  // 12
    "aroond",  // 13
    "atr",  // 14
    "bbu",  // 15
    "bbm",  // 16
    "bbl",  // 17
    "cmf",  // 18
    "advdecl",  // 19
    "advdecr",  // 20
    "arms",  // 21
    "abi",  // 22
    "adv",  // 23
    "dec",  // 24
    "unc",  // 25
    "tot",  // 26
    "bth",  // 27
    "cho",  // 28
    "cmo",  // 29
    "cci",  // 30
    "cor",  // 31
    "cvi",  // 32
    "dema",  // 33
    "tema",  // 34
    "pdi",  // 35
    "mdi",  // 36
    "dx",  // 37
    "adx",  // 38
    "adxr",  // 39
    "csi",  // 40
    "dmi",  // 41
    "eom",  // 42
    "",  // 43
    "envu",  // 44
    "imi",  // 45
    "kvo",  // 46
    "macd",  // 47
    "fco",  // 48
    "tsf",  // 49
    "lri",  // 50
    "lrs",  // 51
    "mfidx",  // 52
    "mi",  // 53
    "mco",  // 54
    "mcsi",  // 55
    "mp",  // 56
    "mom",  // 57
    "nvi",  // 58
    "obv",  // 59
    "oti",  // 60
    "obos",  // 61
    "pfi",  // 62
    "pvi",  // 63
    "psar",  // 64
    "pcu",  // 65
    "pcl",  // 66
    "po",  // 67
    "proc",  // 68
    "pvt",  // 69
    "pbu",  // 70
    "pbl",  // 71
    "pjo",  // 72
    "qst",  // 73
    "rsq",  // 74
    "ri",  // 75
    "rmi",  // 76
    "sdev",  // 77
    "serr",  // 78
    "sebu",  // 79
    "sebl",  // 80
    "stix",  // 81
    "trix",  // 82
    "tp",  // 83
    "wc",  // 84
    "rvi",  // 85
    "inr",  // 86
    "smi",  // 87
    "si",  // 88
    "asi",  // 89
    "uo",  // 90
    "udr",  // 91
    "udv",  // 92
    "vhf",  // 93
    "vch",  // 94
    "vo",  // 95
    "vroc",  // 96
    "wsm",  // 97
    "wad",  // 98
    "wlr",  // 99
    "abs",  // 100
    "round",  // 101
    "trunc",  // 102
    "sqrt",  // 103
    "power",  // 104
    "nh",  // 105
    "nl",  // 106
    "sector",  // 107
    "",  // 108
    "envl",  // 109
    "crossabove",  // 110
    "crossbelow",  // 111
    "BigBlackCandle",  // 112
    "BigWhiteCandle",  // 113
    "BlackBody",  // 114
    "whitebody",  // 115
    "Doji",  // 116
    "doubledoji",  // 117
    "DragonflyDoji",  // 118
    "GravestoneDoji",  // 119
    "LongLeggedDoji",  // 120
    "BearishEngulfing",  // 121
    "BullishEngulfing",  // 122
    "Hammer",  // 123
    "InvertedHammer",  // 124
    "invertedblackhammer",  // 125
    "BearishHarami",  // 126
    "BullishHarami",  // 127
    "HaramiCross",  // 128
    "BullishHaramiCross",  // 129
    "LongLowerShadow",  // 130
    "LongUpperShadow",  // 131
    "ShavenBottom",  // 132
    "ShavenHead",  // 133
    "DojiStar",  // 134
    "EveningStar",  // 135
    "EveningDojiStar",  // 136
    "MorningStar",  // 137
    "MorningDojiStar",  // 138
    "ShootingStar",  // 139
    "ThreeBlackCrows",  // 140
    "ThreeWhiteSoldiers",  // 141
    "TweezerBottoms",  // 142
    "TweezerTops",  // 143
    "FallingWindow",  // 144
    "RisingWindow",  // 145
    "DarkCloudCover",  // 146
    "HangingMan",  // 147
    "OnNeckLine",  // 148
    "PiercingLine",  // 149
    "SpinningTop",  // 150
    "dscrossabove",  // 151
    "dscrossbelow",  // 152
    "dshigh",  // 153
    "dslow",  // 154
    "diverge",  // 155
    "dayofweek",  // 156
    "dayofmonth",  // 157
    "month",  // 158
    "year",  // 159
    "increasing",  // 160
    "decreasing",  // 161
    "exchid",  // 162
    "",  // 163
    "stopdown",  // 164
    "stopup",  // 165
    "if",  // 166
    "",  // 167
    "add",  // 168
    "ceil",  // 169
    "accum",  // 170
    "div",  // 171
    "floor",  // 172
    "frac",  // 173
    "IsGapUp",  // 174
    "IsGapDown",  // 175
    "highest",  // 176
    "IsInside",  // 177
    "int",  // 178
    "isvalid",  // 179
    "lowest",  // 180
    "higher",  // 181
    "lower",  // 182
    "mod",  // 183
    "mult",  // 184
    "neg",  // 185
    "IsOutside",  // 186
    "sum",  // 187
    "sub",  // 188
    "cos",  // 189
    "cosh",  // 190
    "sin",  // 191
    "sinh",  // 192
    "tan",  // 193
    "tanh",  // 194
    "sqr",  // 195
    "hypot",  // 196
    "log",  // 197
    "log10",  // 198
    "mid",  // 199
    "dayssince",  // 200
    "acos",  // 201
    "asin",  // 202
    "atan",  // 203
    "hadalert",  // 204
    "valuewhen",  // 205
    "random",  // 206
    "barcount",  // 207
    "traildown",  // 208
    "trailup",  // 209
    "totsymbols",  // 210
    "numsymbols",  // 211
    "beta",  // 212
    "alpha",  // 213
    "fund",  // 214
    "GTCStop",  // 215
    "GTCLimit",  // 216
    "GTCTrailStop",  // 217
    "intratrailup",  // 218
    "variable",  // 219
    "lastvalue",  // 220
    "dirref",  // 221
    "rsi2",  // 222
    "macdex",  // 223
    "macdavg",  // 224
    "period",  // 225
};

}  // namespace

int32_t LookupBuiltinFormulaId(std::string_view callText) {
  for (const CallTextEntry& entry : kCallTexts) {
    if (MatchCallPrefix(callText, entry.text, entry.text.size()) == 0) return entry.id;
  }
  return 0;
}

int32_t LookupFormulaId(std::string_view callText) {
  int32_t id = LookupBuiltinFormulaId(callText);
  if (id) return id;
  size_t open = callText.find('(');
  std::string_view name = callText.substr(0, open);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return ClassifyCustomFormula(name);
}

std::string_view FormulaIdName(int32_t formulaId) {
  if (formulaId < kFirstFormulaId || formulaId > kLastFormulaId) return {};
  return kNames[formulaId];
}

}  // namespace mv
