/*
 * Decides whether the equity simulation may take a trade, and keeps the two admission tables in
 * step with the positions it holds. AdmitTrade reads both tables and, when it books a trade,
 * writes them itself and through AddSystemPosition. RemoveSystemPosition and ReleaseSymbol undo a
 * booking when its position closes. The system key of every call comes from SystemOf, so a detail
 * text without a TAB leaves the system table untouched.
 */
#include "analysis/AdmissionLimits.h"

namespace mv {
namespace {

// The system of a detail symbol text: what follows the first TAB; false when there is no TAB.
bool SystemOf(std::string_view detailSymbol, std::string& system) {
  // Only the first TAB splits the text, so "ABC\tS1\tX" gives the system "S1\tX".
  const size_t tab = detailSymbol.find('\t');
  if (tab == std::string_view::npos) return false;
  system.assign(detailSymbol.substr(tab + 1));
  return true;
}

}  // namespace

int AdmitTrade(int onePerSymbol, int32_t systemLimit, std::string_view symbol, std::string_view detailSymbol,
               AdmissionSymbolTable& symbols, AdmissionSystemTable& systems, int book) {
  if (onePerSymbol) {
    auto it = symbols.find(std::string(symbol));
    // A symbol never seen, or one that ReleaseSymbol has marked '0', passes this check.
    if (it != symbols.end() && it->second == '1') return 0;
  }
  // The system check follows the symbol check, so a refused trade leaves both tables as they were.
  if (systemLimit != 0 && IsSystemLimitReached(systems, detailSymbol, systemLimit)) return 0;
  // With book 0 the call only answers, and neither table changes.
  if (!book) return 1;
  if (onePerSymbol) symbols[std::string(symbol)] = '1';
  // A booked trade always counts on side 0. IsSystemLimitReached adds side 1 to it.
  if (systemLimit != 0) AddSystemPosition(systems, detailSymbol, 0);
  return 1;
}

bool IsSystemLimitReached(const AdmissionSystemTable& systems, std::string_view detailSymbol, int32_t limit) {
  std::string system;
  if (!SystemOf(detailSymbol, system)) return false;
  auto it = systems.find(system);
  if (it == systems.end()) return false;
  // The sum is taken in 64 bits, so two large counts cannot overflow. Counts 3 and 2 reach a limit
  // of 5.
  return static_cast<int64_t>(it->second[0]) + it->second[1] >= limit;
}

void AddSystemPosition(AdmissionSystemTable& systems, std::string_view detailSymbol, int side) {
  std::string system;
  if (!SystemOf(detailSymbol, system)) return;
  // For an unknown system, operator[] first creates an entry with both counts at 0.
  ++systems[system][side == 0 ? 0 : 1];
}

void RemoveSystemPosition(AdmissionSystemTable& systems, std::string_view detailSymbol, int side) {
  std::string system;
  if (!SystemOf(detailSymbol, system)) return;
  auto it = systems.find(system);
  if (it == systems.end()) return;
  int32_t& count = it->second[side == 0 ? 0 : 1];
  if (count > 0) --count;
}

void ReleaseSymbol(AdmissionSymbolTable& symbols, std::string_view symbol) {
  auto it = symbols.find(std::string(symbol));
  if (it != symbols.end()) it->second = '0';
}

}  // namespace mv
