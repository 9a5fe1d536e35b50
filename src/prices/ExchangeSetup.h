// What the exchange dialogs check and save. Names and external identities are unique without
// regard to case; an exchange that a security uses cannot be deleted; new exchanges take their
// ident from securities counter 111. Every table operation takes the database lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/SecuritiesRecords.h"
#include "prices/DialogCheck.h"

namespace mv {

constexpr int32_t COUNTER_EXCHANGE = 111;

// OK of the Exchange Setup: name, external identity, then the other rows (every row but the one
// with `ident`; -1 for a new exchange). Field 1 name, 2 external identity.
DialogCheck CheckExchangeSetup(const std::vector<ExchangeRecord>& rows, int32_t ident, std::string_view name,
                               std::string_view external);
// The confirmation a change of the exclusion flag asks for (question icon, Yes/No/Cancel);
// empty when the flag is unchanged.
DialogCheck ExclusionQuestion(bool excludedBefore, bool excludedNow);

// The delete refusal for an exchange in use.
DialogCheck CheckExchangeDelete(bool inUse);

// true when some security has the exchange.
bool IsExchangeInUse(int32_t ident);
// The exchanges in table order.
std::vector<ExchangeRecord> ListExchanges();
// Updates the row of an existing exchange, or gives a new one (ident -1 or 0) its ident from
// counter 111 and inserts it; the exchange lookup tables are rebuilt. 0, or 1 with `error`.
[[nodiscard]] int SaveExchange(ExchangeRecord& record, bool isNew, std::string* error);
// Deletes the exchange's row and rebuilds the lookup tables. 0, or 1 with `error`.
[[nodiscard]] int DeleteExchange(int32_t ident, std::string* error);

}  // namespace mv
