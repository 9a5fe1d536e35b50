// Record structures of a Results Database (itr, que) and of the Detailed Analysis tables (the
// six trade detail tables and the report data table).
#pragma once

#include <cstdint>

namespace mv {

// itr: one evaluated combination of a run.
//
// The four long memos (entry_string, exit_string, rank, conditions) have fixed buffers and heap
// texts. When the handle's dynamic-memo flag is set, reading puts each memo whole into a heap
// block (AllocTracked; free it with FreeTracked) whose pointer lands in the matching *Text member
// (a pointer already there is overwritten, not freed: records are copied as plain bytes, so
// the old text may belong to a copy), and writing stores the heap text and then frees it and
// nulls the pointer. When a heap block cannot be had, the memo is read into its fixed buffer. With the flag clear,
// reading fills the fixed buffers (cut to their size minus one) and writing uses a heap text
// when its pointer is set, else the fixed buffer. gaindays .. totend are N(12,6) fields held as
// int32_t.
struct CombinationResult {
  int32_t ident;
  int32_t str_ident;
  int32_t pgp_ident;
  char variables[4097];
  int32_t run_pct;
  int32_t numgain;
  int32_t numloss;
  int32_t numtrades;
  double avggain;
  double avgloss;
  double avgtrade;
  int32_t gaindays;
  int32_t lossdays;
  int32_t days;
  int32_t gainend;
  int32_t lossend;
  int32_t totend;
  double raw_apr;
  double raw_spd;
  int32_t eff_trd_1;
  double eff_grs_1;
  double eff_spd_1;
  double eff_avg_1;
  int32_t eff_trd_5;
  double eff_grs_5;
  double eff_spd_5;
  double eff_avg_5;
  int32_t eff_trd_10;
  double eff_grs_10;
  double eff_spd_10;
  double eff_avg_10;
  int32_t eff_trd_15;
  double eff_grs_15;
  double eff_spd_15;
  double eff_avg_15;
  int32_t eff_trd_20;
  double eff_grs_20;
  double eff_spd_20;
  double eff_avg_20;
  char use_first[2];
  char use_last[2];
  int32_t rmv_best;
  int32_t rmv_worst;
  int32_t src_ident;
  int32_t src_ctr;
  double std_trade;
  double std_month;
  double std_year;
  double sh_raw_apr;
  double sh_avg_1;
  double sh_avg_5;
  double sh_avg_10;
  double sh_avg_15;
  double sh_avg_20;
  int32_t sym_count;
  int32_t crt_ident;
  int32_t crt_random;
  int32_t run_date;
  int32_t run_time;
  double best_trd;
  double worst_trd;
  int32_t first_date;
  int32_t last_date;
  int32_t itr_speed;
  char entry_string[4097];
  char exit_string[4097];
  char entry_key[26];
  char exit_key[26];
  char havel2[2];
  char user1[2];
  char user2[2];
  char nondelete[2];
  char comments[256];
  double ratio;
  int32_t sh_trd_1;
  double sh_grs_1;
  int32_t sh_trd_5;
  double sh_grs_5;
  int32_t sh_trd_10;
  double sh_grs_10;
  int32_t sh_trd_15;
  double sh_grs_15;
  int32_t sh_trd_20;
  double sh_grs_20;
  char rank[1002];
  double grade;
  char ls[2];
  char conditions[8300];
  int32_t numlimit;
  double zratio;
  double portapr1;
  double portapr5;
  double portapr10;
  double portapr15;
  double portapr20;
  int32_t mainteqty;
  double equityamt;
  double entrycomm;
  double exitcomm;
  int32_t commtype;
  double spreadsize;
  double slippage;
  double mfencomm;
  double mfexcomm;
  int32_t mfcommtype;
  double mfspread;
  double mfslipp;
  double ftencomm;
  double ftexcomm;
  int32_t ftcommtype;
  double ftspread;
  double ftslipp;
  double crencomm;
  double crexcomm;
  int32_t crcommtype;
  double crspread;
  double crslipp;
  double fxmargin;
  // Filled by the results reader; no field stores them.
  char setupName[105];
  char databaseName[55];
  char sectorName[56];
  // Heap texts of the long memos, null when unused.
  char* entryText;
  char* exitText;
  char* rankText;
  char* conditionsText;
  // Tick count (GetTickCount32) at which the run started the combination; no field stores it.
  uint32_t StartTick;
};

// que: the job queue.
struct QueueJob {
  int32_t priority;
  int32_t ident;
  int32_t type;
  int32_t hold;
  char name[101];
  char string[5000];
};

// dtl, dtl1, dtl5, dtl10, dtl15, dtl20: trades of a Detailed Analysis. port[n] is the field
// port<n+1> (likewise fport, vport, vareqty); the "00" set follows, vareqty00 first.
struct TradeDetailRecord {
  char symbol[26];
  int32_t buydate;
  double buyprice;
  int32_t selldate;
  double sellprice;
  double gainloss;
  int32_t daysheld;
  char port[20][2];
  char fport[20][2];
  char vport[20][2];
  char ls[2];
  char no_en_adj[2];
  char no_ex_adj[2];
  double lowprice;
  double highprice;
  double maxrange;
  int32_t product;
  double pointval;
  double margin;
  double mintick;
  double adjentry;
  double adjexit;
  double entryrate;
  double exitrate;
  double spread;
  double ctc;
  double lotsize;
  double vareqty[20];
  double vareqty00;
  char port00[2];
  char fport00[2];
  char vport00[2];
};

// dta: report rows of a Detailed Analysis.
struct ReportDataRecord {
  int32_t report;
  int32_t year;
  int32_t month;
  int32_t port;
  char data[11000];
};

}  // namespace mv
