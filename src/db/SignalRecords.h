// Record structures of the OneClick, daily signal and Portfolio Manager tables. The OneClick
// sectors (ocp) use the shared EmbeddedValue record of SystemRecords.h.
#pragma once

#include <cstdint>

#include "db/SystemRecords.h"

namespace mv {

// The request of a walk-forward setup (declared with the setups that create one).
struct WalkForwardRequest;

// One alternate-data evaluation of a OneClick setup (fields alt<n>use, alt<n>beg, alt<n>end,
// alt<n>pgp).
struct AltEvaluation {
  int32_t use;
  int32_t beg;
  int32_t end;
  int32_t pgp;
};

// ocs: OneClick setups. alt[n] holds the fields alt<n+1>... The last three members live only in
// memory: the table's binder names the stored fields alone, so they are never written or read.
struct OneClickSetup {
  int32_t ident;
  char name[101];
  int32_t ls;
  int32_t autosearch;
  int32_t portsize;
  int32_t domulti;
  int32_t maxstrat;
  int32_t maxpos;
  int32_t selsect;
  int32_t keepall;
  int32_t symreuse;
  int32_t refresh;
  int32_t runda;
  int32_t sendemail;
  char address[255];
  int32_t doopt;
  int32_t optevery;
  int32_t doopt1;
  int32_t numopt1;
  int32_t combopt1;
  int32_t doopt2;
  int32_t autoopt2;
  int32_t numopt2;
  int32_t combopt2;
  int32_t acconly;
  int32_t accfirst;
  int32_t freq;
  int32_t freqdays;
  int32_t keepprior;
  int32_t exitprior;
  int32_t rolling;
  int32_t rolldays;
  int32_t searchday;
  int32_t searchhour;
  int32_t usedynamic;
  int32_t rollbuff;
  int32_t initday;
  int32_t inithour;
  int32_t searchmin;
  int32_t initmin;
  int32_t use_first;
  int32_t use_last;
  int32_t begdate;
  int32_t enddate;
  int32_t portsizem;
  int32_t archive;
  int32_t useterm;
  int32_t termhours;
  int32_t termopenda;
  AltEvaluation alt[10];
  char benchsym[16];
  int32_t protectad;
  int32_t adjustad;
  // The Strategy Performance page while the OneClick Setup dialog is open, else null.
  void* fieldsPage;
  // The walk-forward request while a walk-forward setup is being created, else null.
  const WalkForwardRequest* walkForward;
  // 1 when the record is only the template of a new setup (Copy, walk-forward), 0 when it is
  // stored under its ident.
  int32_t isTemplate;
};

// ocf: evaluation fields of a OneClick setup.
struct OneClickField {
  int32_t ident;
  int32_t type;
  char name[51];
  char desc[151];
  char def[1001];
  int32_t importance;
  double bestval;
  int32_t rejbest;
  double worstval;
  int32_t rejworst;
  int32_t weight;
  int32_t rejcount;
};

// ocr: strategies found by a OneClick run (in the run's own folder).
struct OneClickResult {
  int32_t ident;
  int32_t type;
  int32_t seq;
  char sect_name[51];
  char entry_str[4097];
  char exit_str[4097];
  char rank[1002];
  double grade;
  char ls[2];
  char conditions[4097];
};

// dyn: strategies a OneClick setup traded over a period.
struct DynamicStrategy {
  int32_t ocs_ident;
  int32_t begdate;
  int32_t ident;
  int32_t pgp_ident;
  char entry_str[4097];
  char exit_str[4097];
  char rank[1002];
  int32_t enddate;
  int32_t ls;
  char conditions[4097];
};

// sig: daily signal setups (about 110 KB: allocate it on the heap).
struct SignalSetup {
  int32_t ident;
  char name[51];
  char entry_str[4097];
  char exit_str[4097];
  char use_first[2];
  char buy_sell[2];
  int32_t use_eml;
  int32_t use_eml_hd;
  int32_t use_eml_ft;
  char eml_header[256];
  char eml_footer[256];
  int32_t use_ftp;
  char ftp_path[256];
  int32_t use_loc;
  char loc_path[256];
  int32_t use_htp_hd;
  int32_t use_htp_ft;
  char htp_header[256];
  char htp_footer[256];
  int32_t daystokeep;
  int32_t shortpos;
  char rank[1002];
  int32_t portsize;
  int32_t maxpos;
  int32_t symreuse;
  int32_t notesemail;
  int32_t notesweb;
  char notes[100000];
  int32_t portonly;
  int32_t v2date;
  int32_t portdate;
  int32_t usetopnet;
};

// eml: recipients of signal e-mails.
struct EmailRecipient {
  int32_t ident;
  char name[51];
  char email[255];
  char address[255];
  char phone[81];
  char disable[2];
  int32_t altfiller;
  int32_t use_nbsp;
};

// sge: which recipient receives which signal setup.
struct SignalRecipientLink {
  int32_t sig_ident;
  int32_t eml_ident;
};

// sgs: systems of a signal setup.
struct SignalSystem {
  int32_t sig_ident;
  int32_t pgp_ident;
  char entry_str[4097];
  char exit_str[4097];
  char rank[1002];
  char cond[8300];
  char use_first[2];
  int32_t shortpos;
  int32_t priority;
  char name[51];
};

// pm1: portfolios of the Portfolio Manager.
struct PortfolioRecord {
  int32_t portident;
  char name[26];
  double begequity;
  int32_t startdate;
  int32_t portsize;
  int32_t reinvest;
  int32_t actcolor;
  int32_t poscolor;
  int32_t eqcolor;
  char benchmark[16];
  int32_t includeop;
};

// pm2: transactions of a portfolio.
struct PortfolioTransaction {
  int32_t portident;
  int32_t ident;
  int32_t type;
  int32_t seq;
  char symbol[26];
  int32_t date;
  int32_t ls;
  double price;
  double shares;
  double comm;
  double fees;
  double leverage;
  double posamt;
  double trdamt;
  int32_t closepos;
  char desc[51];
  double amt;
  int32_t includegl;
  double lowprice;
  double highprice;
  double maxrange;
  int32_t daysheld;
  double drawdpct;
  double drawdamt;
};

}  // namespace mv
