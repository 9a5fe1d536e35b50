// TradeRecord: one simulated trade of a run, 608 bytes. The same bytes are kept in memory and
// written to the OneClick trade files, so the layout is fixed: every offset is checked at
// compile time, and the file bytes are produced field by field in little-endian order by
// WriteTradeRecordBytes (never by copying the structure), with every reserved and padding byte
// zero.
//
// The first 43 bytes (SortKey, then the first 16 bytes of Symbol) are the record's list key: the
// order of the trades entered on one day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/ResultsRecords.h"

namespace mv {

struct TradeRecord {
  char SortKey[27];  // "%03d%s" of entry priority and symbol, or a group sort key of the rank
  char Symbol[17];
  int32_t SymbolIdent;
  float TradeReturn;
  float SpreadEffect;
  float SlippageEffect;
  int32_t BarsHeld;
  int32_t ExitDayIndex;  // exit DayNumber minus the run's first day
  char Reserved68[4];
  TradeDetailRecord Detail;
  float SizedReturnPct;
  float SizedProfit;
  float PeakPrice;
  float TroughPrice;
  uint8_t IsShort;
  uint8_t ExitedAtDataEnd;
  char EntryNoAdjust;  // '1' when the entry price already holds every cost, else 0
  char ExitNoAdjust;
  float RawSpreadValue;
  uint8_t SecurityKind;  // 0 stock or index, 1 mutual fund, 2 future, 3 forex
  char Reserved585[23];
};

constexpr size_t kTradeRecordBytes = 608;
constexpr size_t kTradeDetailBytes = 488;
// SortKey and the first 16 bytes of Symbol.
constexpr size_t kTradeListKeyBytes = 43;
constexpr size_t kTradeSortKeyBytes = 27;
// The value the simulation writes into SpreadEffect first and into RawSpreadValue.
constexpr float kUnsetTradeValue = 9999999.0f;

static_assert(sizeof(TradeRecord) == kTradeRecordBytes);
static_assert(offsetof(TradeRecord, SortKey) == 0);
static_assert(offsetof(TradeRecord, Symbol) == 27);
static_assert(offsetof(TradeRecord, SymbolIdent) == 44);
static_assert(offsetof(TradeRecord, TradeReturn) == 48);
static_assert(offsetof(TradeRecord, SpreadEffect) == 52);
static_assert(offsetof(TradeRecord, SlippageEffect) == 56);
static_assert(offsetof(TradeRecord, BarsHeld) == 60);
static_assert(offsetof(TradeRecord, ExitDayIndex) == 64);
static_assert(offsetof(TradeRecord, Reserved68) == 68);
static_assert(offsetof(TradeRecord, Detail) == 72);
static_assert(offsetof(TradeRecord, SizedReturnPct) == 560);
static_assert(offsetof(TradeRecord, SizedProfit) == 564);
static_assert(offsetof(TradeRecord, PeakPrice) == 568);
static_assert(offsetof(TradeRecord, TroughPrice) == 572);
static_assert(offsetof(TradeRecord, IsShort) == 576);
static_assert(offsetof(TradeRecord, ExitedAtDataEnd) == 577);
static_assert(offsetof(TradeRecord, EntryNoAdjust) == 578);
static_assert(offsetof(TradeRecord, ExitNoAdjust) == 579);
static_assert(offsetof(TradeRecord, RawSpreadValue) == 580);
static_assert(offsetof(TradeRecord, SecurityKind) == 584);
static_assert(offsetof(TradeRecord, Reserved585) == 585);

// The detail record inside a TradeRecord (the row of the dtl tables).
static_assert(sizeof(TradeDetailRecord) == kTradeDetailBytes);
static_assert(offsetof(TradeDetailRecord, symbol) == 0);
static_assert(offsetof(TradeDetailRecord, buydate) == 28);
static_assert(offsetof(TradeDetailRecord, buyprice) == 32);
static_assert(offsetof(TradeDetailRecord, selldate) == 40);
static_assert(offsetof(TradeDetailRecord, sellprice) == 48);
static_assert(offsetof(TradeDetailRecord, gainloss) == 56);
static_assert(offsetof(TradeDetailRecord, daysheld) == 64);
static_assert(offsetof(TradeDetailRecord, port) == 68);
static_assert(offsetof(TradeDetailRecord, fport) == 108);
static_assert(offsetof(TradeDetailRecord, vport) == 148);
static_assert(offsetof(TradeDetailRecord, ls) == 188);
static_assert(offsetof(TradeDetailRecord, no_en_adj) == 190);
static_assert(offsetof(TradeDetailRecord, no_ex_adj) == 192);
static_assert(offsetof(TradeDetailRecord, lowprice) == 200);
static_assert(offsetof(TradeDetailRecord, highprice) == 208);
static_assert(offsetof(TradeDetailRecord, maxrange) == 216);
static_assert(offsetof(TradeDetailRecord, product) == 224);
static_assert(offsetof(TradeDetailRecord, pointval) == 232);
static_assert(offsetof(TradeDetailRecord, margin) == 240);
static_assert(offsetof(TradeDetailRecord, mintick) == 248);
static_assert(offsetof(TradeDetailRecord, adjentry) == 256);
static_assert(offsetof(TradeDetailRecord, adjexit) == 264);
static_assert(offsetof(TradeDetailRecord, entryrate) == 272);
static_assert(offsetof(TradeDetailRecord, exitrate) == 280);
static_assert(offsetof(TradeDetailRecord, spread) == 288);
static_assert(offsetof(TradeDetailRecord, ctc) == 296);
static_assert(offsetof(TradeDetailRecord, lotsize) == 304);
static_assert(offsetof(TradeDetailRecord, vareqty) == 312);
static_assert(offsetof(TradeDetailRecord, vareqty00) == 472);
static_assert(offsetof(TradeDetailRecord, port00) == 480);
static_assert(offsetof(TradeDetailRecord, fport00) == 482);
static_assert(offsetof(TradeDetailRecord, vport00) == 484);

// The 608 file bytes of the record, little-endian, reserved and padding bytes zero.
void WriteTradeRecordBytes(const TradeRecord& record, unsigned char* out);
// The record from its 608 file bytes. Bytes read from a file may be anything: every text field
// is ended with a zero at its last byte, so no text runs past its field.
void ReadTradeRecordBytes(const unsigned char* in, TradeRecord& record);

// A record with every byte zero (the simulation builds each trade in one).
TradeRecord ZeroedTradeRecord();

// Symbol: the text cut to 16 bytes.
void SetTradeSymbol(TradeRecord& record, std::string_view symbol);
// SortKey without a ranking formula: the entry priority (0..999) in three digits, then the
// symbol, cut to the field's 26 characters.
void SetTradeSortKey(TradeRecord& record, int32_t priority, std::string_view symbol);
// SortKey with a ranking formula: the group sort key of the priority and the rank value.
void SetTradeRankSortKey(TradeRecord& record, int32_t priority, double rank, int descending);

// Byte order of the 43-byte list keys: <0, 0 or >0.
int CompareTradeListKeys(const TradeRecord& a, const TradeRecord& b);

}  // namespace mv
