// Position admission limits of the equity simulation: a symbol already held may not be bought
// again while it is held, and no more than a given number of open positions may come from one
// system. The system of a trade is the text after the first TAB of its detail symbol text (the
// combination that produced it in a Multi-System analysis); a text without a TAB names no
// system and never counts against a limit.
//
// Both tables are made empty for each equity report and dropped when the report ends. The
// open-position counts are 32-bit, so a custom portfolio size above 127 counts correctly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mv {

// Symbol -> '1' while a position in the symbol is open, '0' after it closed.
using AdmissionSymbolTable = std::unordered_map<std::string, char>;
// System -> open-position counts; [0] is the count the equity simulation uses (side 0), [1]
// the count of every other side.
using AdmissionSystemTable = std::unordered_map<std::string, std::array<int32_t, 2>>;

// 1 admit, 0 refuse. Refuses when `onePerSymbol` is set and the symbol is open, or when
// `systemLimit` is not 0 and the trade's system has reached it. With `book` set an admitted
// trade is also entered: its symbol marked open (when `onePerSymbol`) and one position added
// to its system's first count (when `systemLimit` is not 0).
int AdmitTrade(int onePerSymbol, int32_t systemLimit, std::string_view symbol, std::string_view detailSymbol,
               AdmissionSymbolTable& symbols, AdmissionSystemTable& systems, int book);

// True when the detail text names a system (holds a TAB) that is in the table with at least
// `limit` positions in its two counts together.
bool IsSystemLimitReached(const AdmissionSystemTable& systems, std::string_view detailSymbol, int32_t limit);
// One more open position of the detail text's system: the first count for side 0, the second
// for any other side. Nothing when the text holds no TAB.
void AddSystemPosition(AdmissionSystemTable& systems, std::string_view detailSymbol, int side);
// One position fewer of the side's count, never below 0; nothing when the system is unknown.
void RemoveSystemPosition(AdmissionSystemTable& systems, std::string_view detailSymbol, int side);
// Marks the symbol closed ('0') when it is in the table (a closing position).
void ReleaseSymbol(AdmissionSymbolTable& symbols, std::string_view symbol);

}  // namespace mv
