// Record structures of the securities database's tables. Dates are YYYYMMDD integers. The
// fundamental names (fnd) use the shared EmbeddedValue record of SystemRecords.h.
#pragma once

#include <cstdint>

#include "db/SystemRecords.h"

namespace mv {

// sym: securities.
struct SecurityRecord {
  int32_t ident;
  char symbol[26];
  char desc[36];
  int32_t category;
  int32_t optionable;
  int32_t exchange;
  int32_t firstdate;
  int32_t lastdate;
  int32_t totdays;
  char exclude[2];
};

// pgp: sectors (also in the system database).
struct SectorRecord {
  char grp_name[51];
  int32_t grp_ident;
  int32_t sym_count;
  int32_t src_ident;
  int32_t src_ctr;
  int32_t ex_random;
  int32_t manual;
};

// grs: member securities of a sector, as blocks of idents in text form.
struct SectorMemberBlock {
  int32_t ident;
  int32_t ident_seq;
  char sym_idents[5001];
};

// exc: exchanges.
struct ExchangeRecord {
  int32_t ident;
  char name[36];
  char external[36];
  char exclude[2];
};

// cdn: sector condition formulas.
struct SectorCondition {
  char sector[51];
  int32_t ident;
  char condition[4097];
};

// fpm: futures products.
struct FuturesProduct {
  char exchange[36];
  char product[11];
  char desc[51];
  double pointval;
  double margin;
  double mintick;
  int32_t lotsize;
};

// pip: forex pairs.
struct ForexPair {
  char pair[16];
  double pip;
  double spread;
  double leverage;
  double ctc;
  int32_t inverse;
  char basecur[16];
  char quotecur[16];
};

}  // namespace mv
