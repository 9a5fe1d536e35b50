// Tables of the OneClick setups and runs, the daily signal setups with their recipients and
// systems, and the Portfolio Manager.
#include <cstddef>
#include <iterator>

#include "db/CatalogueData.h"
#include "db/SignalRecords.h"

namespace mv::catalogue_detail {
namespace {

// ocs: OneClick setups.
constexpr FieldDef kOcsFields[] = {
    N("ident", 9),
    C("name", 100),
    N("ls", 9),
    N("autosearch", 9),
    N("portsize", 9),
    N("domulti", 9),
    N("maxstrat", 9),
    N("maxpos", 9),
    N("selsect", 9),
    N("keepall", 9),
    N("symreuse", 9),
    N("refresh", 9),
    N("runda", 9),
    N("sendemail", 9),
    C("address", 254),
    N("doopt", 9),
    N("optevery", 9),
    N("doopt1", 9),
    N("numopt1", 9),
    N("combopt1", 9),
    N("doopt2", 9),
    N("autoopt2", 9),
    N("numopt2", 9),
    N("combopt2", 9),
    N("acconly", 9),
    N("accfirst", 9),
    N("freq", 9),
    N("freqdays", 9),
    N("keepprior", 9),
    N("exitprior", 9),
    N("rolling", 9),
    N("rolldays", 9),
    N("searchday", 9),
    N("searchhour", 9),
    N("usedynamic", 9),
    N("rollbuff", 9),
    N("initday", 9),
    N("inithour", 9),
    N("searchmin", 9),
    N("initmin", 9),
    N("use_first", 9),
    N("use_last", 9),
    N("begdate", 9),
    N("enddate", 9),
    N("portsizem", 9),
    N("archive", 9),
    N("useterm", 9),
    N("termhours", 9),
    N("termopenda", 9),
    N("alt1use", 9),
    N("alt1beg", 9),
    N("alt1end", 9),
    N("alt1pgp", 9),
    N("alt2use", 9),
    N("alt2beg", 9),
    N("alt2end", 9),
    N("alt2pgp", 9),
    N("alt3use", 9),
    N("alt3beg", 9),
    N("alt3end", 9),
    N("alt3pgp", 9),
    N("alt4use", 9),
    N("alt4beg", 9),
    N("alt4end", 9),
    N("alt4pgp", 9),
    N("alt5use", 9),
    N("alt5beg", 9),
    N("alt5end", 9),
    N("alt5pgp", 9),
    N("alt6use", 9),
    N("alt6beg", 9),
    N("alt6end", 9),
    N("alt6pgp", 9),
    N("alt7use", 9),
    N("alt7beg", 9),
    N("alt7end", 9),
    N("alt7pgp", 9),
    N("alt8use", 9),
    N("alt8beg", 9),
    N("alt8end", 9),
    N("alt8pgp", 9),
    N("alt9use", 9),
    N("alt9beg", 9),
    N("alt9end", 9),
    N("alt9pgp", 9),
    N("alt10use", 9),
    N("alt10beg", 9),
    N("alt10end", 9),
    N("alt10pgp", 9),
    C("benchsym", 15),
    N("protectad", 9),
    N("adjustad", 9),
    kEndOfFields,
};
// The ident is indexed as STR(ident, 9, 0), a 9-character text key, whereas sig, eml and pm1 index
// their number directly. Setup names are unique once UPPER has folded case.
constexpr TagDef kOcsTags[] = {
    Unique("key", "STR(ident, 9, 0)"),
    Unique("key1", "UPPER(name)"),
    kEndOfTags,
};
// The ten alt groups bind element by element to alt[0] through alt[9]. Fields alt1use to alt1pgp
// map to alt[0], so field altNuse lives in alt[N-1].
constexpr MemberDesc kOcsMembers[] = {
    MV_MEMBER(OneClickSetup, ident),
    MV_MEMBER(OneClickSetup, name),
    MV_MEMBER(OneClickSetup, ls),
    MV_MEMBER(OneClickSetup, autosearch),
    MV_MEMBER(OneClickSetup, portsize),
    MV_MEMBER(OneClickSetup, domulti),
    MV_MEMBER(OneClickSetup, maxstrat),
    MV_MEMBER(OneClickSetup, maxpos),
    MV_MEMBER(OneClickSetup, selsect),
    MV_MEMBER(OneClickSetup, keepall),
    MV_MEMBER(OneClickSetup, symreuse),
    MV_MEMBER(OneClickSetup, refresh),
    MV_MEMBER(OneClickSetup, runda),
    MV_MEMBER(OneClickSetup, sendemail),
    MV_MEMBER(OneClickSetup, address),
    MV_MEMBER(OneClickSetup, doopt),
    MV_MEMBER(OneClickSetup, optevery),
    MV_MEMBER(OneClickSetup, doopt1),
    MV_MEMBER(OneClickSetup, numopt1),
    MV_MEMBER(OneClickSetup, combopt1),
    MV_MEMBER(OneClickSetup, doopt2),
    MV_MEMBER(OneClickSetup, autoopt2),
    MV_MEMBER(OneClickSetup, numopt2),
    MV_MEMBER(OneClickSetup, combopt2),
    MV_MEMBER(OneClickSetup, acconly),
    MV_MEMBER(OneClickSetup, accfirst),
    MV_MEMBER(OneClickSetup, freq),
    MV_MEMBER(OneClickSetup, freqdays),
    MV_MEMBER(OneClickSetup, keepprior),
    MV_MEMBER(OneClickSetup, exitprior),
    MV_MEMBER(OneClickSetup, rolling),
    MV_MEMBER(OneClickSetup, rolldays),
    MV_MEMBER(OneClickSetup, searchday),
    MV_MEMBER(OneClickSetup, searchhour),
    MV_MEMBER(OneClickSetup, usedynamic),
    MV_MEMBER(OneClickSetup, rollbuff),
    MV_MEMBER(OneClickSetup, initday),
    MV_MEMBER(OneClickSetup, inithour),
    MV_MEMBER(OneClickSetup, searchmin),
    MV_MEMBER(OneClickSetup, initmin),
    MV_MEMBER(OneClickSetup, use_first),
    MV_MEMBER(OneClickSetup, use_last),
    MV_MEMBER(OneClickSetup, begdate),
    MV_MEMBER(OneClickSetup, enddate),
    MV_MEMBER(OneClickSetup, portsizem),
    MV_MEMBER(OneClickSetup, archive),
    MV_MEMBER(OneClickSetup, useterm),
    MV_MEMBER(OneClickSetup, termhours),
    MV_MEMBER(OneClickSetup, termopenda),
    MV_MEMBER(OneClickSetup, alt[0].use),
    MV_MEMBER(OneClickSetup, alt[0].beg),
    MV_MEMBER(OneClickSetup, alt[0].end),
    MV_MEMBER(OneClickSetup, alt[0].pgp),
    MV_MEMBER(OneClickSetup, alt[1].use),
    MV_MEMBER(OneClickSetup, alt[1].beg),
    MV_MEMBER(OneClickSetup, alt[1].end),
    MV_MEMBER(OneClickSetup, alt[1].pgp),
    MV_MEMBER(OneClickSetup, alt[2].use),
    MV_MEMBER(OneClickSetup, alt[2].beg),
    MV_MEMBER(OneClickSetup, alt[2].end),
    MV_MEMBER(OneClickSetup, alt[2].pgp),
    MV_MEMBER(OneClickSetup, alt[3].use),
    MV_MEMBER(OneClickSetup, alt[3].beg),
    MV_MEMBER(OneClickSetup, alt[3].end),
    MV_MEMBER(OneClickSetup, alt[3].pgp),
    MV_MEMBER(OneClickSetup, alt[4].use),
    MV_MEMBER(OneClickSetup, alt[4].beg),
    MV_MEMBER(OneClickSetup, alt[4].end),
    MV_MEMBER(OneClickSetup, alt[4].pgp),
    MV_MEMBER(OneClickSetup, alt[5].use),
    MV_MEMBER(OneClickSetup, alt[5].beg),
    MV_MEMBER(OneClickSetup, alt[5].end),
    MV_MEMBER(OneClickSetup, alt[5].pgp),
    MV_MEMBER(OneClickSetup, alt[6].use),
    MV_MEMBER(OneClickSetup, alt[6].beg),
    MV_MEMBER(OneClickSetup, alt[6].end),
    MV_MEMBER(OneClickSetup, alt[6].pgp),
    MV_MEMBER(OneClickSetup, alt[7].use),
    MV_MEMBER(OneClickSetup, alt[7].beg),
    MV_MEMBER(OneClickSetup, alt[7].end),
    MV_MEMBER(OneClickSetup, alt[7].pgp),
    MV_MEMBER(OneClickSetup, alt[8].use),
    MV_MEMBER(OneClickSetup, alt[8].beg),
    MV_MEMBER(OneClickSetup, alt[8].end),
    MV_MEMBER(OneClickSetup, alt[8].pgp),
    MV_MEMBER(OneClickSetup, alt[9].use),
    MV_MEMBER(OneClickSetup, alt[9].beg),
    MV_MEMBER(OneClickSetup, alt[9].end),
    MV_MEMBER(OneClickSetup, alt[9].pgp),
    MV_MEMBER(OneClickSetup, benchsym),
    MV_MEMBER(OneClickSetup, protectad),
    MV_MEMBER(OneClickSetup, adjustad),
};
// 92 fields plus the terminator give 93 entries against 92 members. There are 49 plain fields
// ahead of the alt groups, so alt10pgp is field 89 and must be kOcsMembers[88], which is
// alt[9].pgp.
static_assert(std::size(kOcsMembers) == std::size(kOcsFields) - 1);

// ocf: OneClick evaluation fields.
constexpr FieldDef kOcfFields[] = {
    N("ident", 9),
    N("type", 9),
    C("name", 50),
    C("desc", 150),
    M("def"),
    N("importance", 9),
    N("bestval", 15, 6),
    N("rejbest", 9),
    N("worstval", 15, 6),
    N("rejworst", 9),
    N("weight", 9),
    N("rejcount", 9),
    kEndOfFields,
};
// The key joins ident and type as two padded 9-character blocks, followed by the upper-cased name.
// One ident may therefore hold the same name once per type.
constexpr TagDef kOcfTags[] = {
    Unique("key", "STR(ident, 9, 0) + STR(type, 9, 0) + UPPER(name)"),
    kEndOfTags,
};
// def is a memo kept in the record as a 10-character block number, while desc is a plain
// 150-character text field. Both bestval and worstval carry six decimals.
constexpr MemberDesc kOcfMembers[] = {
    MV_MEMBER(OneClickField, ident),
    MV_MEMBER(OneClickField, type),
    MV_MEMBER(OneClickField, name),
    MV_MEMBER(OneClickField, desc),
    MV_MEMBER(OneClickField, def),
    MV_MEMBER(OneClickField, importance),
    MV_MEMBER(OneClickField, bestval),
    MV_MEMBER(OneClickField, rejbest),
    MV_MEMBER(OneClickField, worstval),
    MV_MEMBER(OneClickField, rejworst),
    MV_MEMBER(OneClickField, weight),
    MV_MEMBER(OneClickField, rejcount),
};
// Twelve members against thirteen entries, the last entry being kEndOfFields.
static_assert(std::size(kOcfMembers) == std::size(kOcfFields) - 1);

// ocp: OneClick sectors.
constexpr FieldDef kOcpFields[] = {
    N("ident", 9),
    C("sect_name", 50),
    kEndOfFields,
};
// A sector name may appear once per ident, compared without case. Because the number is padded
// first, all rows of one ident sit together in the key order.
constexpr TagDef kOcpTags[] = {
    Unique("key", "STR(ident, 9, 0) + UPPER(sect_name)"),
    kEndOfTags,
};
// EmbeddedValue again: ident stands for field 0, and text stands for sect_name, the 50-character
// field 1.
constexpr MemberDesc kOcpMembers[] = {
    MV_MEMBER(EmbeddedValue, ident),
    MV_MEMBER(EmbeddedValue, text),
};
// Two members against three entries.
static_assert(std::size(kOcpMembers) == std::size(kOcpFields) - 1);

// ocr: OneClick run results.
constexpr FieldDef kOcrFields[] = {
    N("ident", 9),
    N("type", 9),
    N("seq", 9),
    C("sect_name", 50),
    M("entry_str"),
    M("exit_str"),
    M("rank"),
    N("grade", 12, 6),
    C("ls", 1),
    M("conditions"),
    kEndOfFields,
};
// Only ident is indexed, so ident alone must be unique across the table even though type and seq
// are stored too.
constexpr TagDef kOcrTags[] = {
    Unique("key", "STR(ident, 9, 0)"),
    kEndOfTags,
};
// Four of the ten members (entry_str, exit_str, rank and conditions) are memos, each held in the
// record as a 10-character block number. Their positions among the plain members must match the
// field list.
constexpr MemberDesc kOcrMembers[] = {
    MV_MEMBER(OneClickResult, ident),
    MV_MEMBER(OneClickResult, type),
    MV_MEMBER(OneClickResult, seq),
    MV_MEMBER(OneClickResult, sect_name),
    MV_MEMBER(OneClickResult, entry_str),
    MV_MEMBER(OneClickResult, exit_str),
    MV_MEMBER(OneClickResult, rank),
    MV_MEMBER(OneClickResult, grade),
    MV_MEMBER(OneClickResult, ls),
    MV_MEMBER(OneClickResult, conditions),
};
// Ten members against eleven entries.
static_assert(std::size(kOcrMembers) == std::size(kOcrFields) - 1);

// dyn: dynamic strategies.
constexpr FieldDef kDynFields[] = {
    N("ocs_ident", 9),
    N("begdate", 9),
    N("ident", 9),
    N("pgp_ident", 9),
    M("entry_str"),
    M("exit_str"),
    M("rank"),
    N("enddate", 9),
    N("ls", 9),
    M("conditions"),
    kEndOfFields,
};
// Three padded 9-character parts make a 27-character key. Setup 4 may hold strategy 2 once per
// begdate value, and hold it again under any other begdate.
constexpr TagDef kDynTags[] = {
    Unique("key", "STR(ocs_ident, 9, 0) + STR(begdate, 9, 0) + STR(ident, 9, 0)"),
    kEndOfTags,
};
// The members follow the field order, where begdate sits between ocs_ident and ident and enddate
// comes after three memos. Listing them in any other order would bind members to the wrong fields.
constexpr MemberDesc kDynMembers[] = {
    MV_MEMBER(DynamicStrategy, ocs_ident),
    MV_MEMBER(DynamicStrategy, begdate),
    MV_MEMBER(DynamicStrategy, ident),
    MV_MEMBER(DynamicStrategy, pgp_ident),
    MV_MEMBER(DynamicStrategy, entry_str),
    MV_MEMBER(DynamicStrategy, exit_str),
    MV_MEMBER(DynamicStrategy, rank),
    MV_MEMBER(DynamicStrategy, enddate),
    MV_MEMBER(DynamicStrategy, ls),
    MV_MEMBER(DynamicStrategy, conditions),
};
// Ten members against eleven entries.
static_assert(std::size(kDynMembers) == std::size(kDynFields) - 1);

// sig: signal setups.
constexpr FieldDef kSigFields[] = {
    N("ident", 9),
    C("name", 50),
    M("entry_str"),
    M("exit_str"),
    C("use_first", 1),
    C("buy_sell", 1),
    N("use_eml", 2),
    N("use_eml_hd", 2),
    N("use_eml_ft", 2),
    C("eml_header", 254),
    C("eml_footer", 254),
    N("use_ftp", 2),
    C("ftp_path", 254),
    N("use_loc", 2),
    C("loc_path", 254),
    N("use_htp_hd", 2),
    N("use_htp_ft", 2),
    C("htp_header", 254),
    C("htp_footer", 254),
    N("daystokeep", 9),
    N("shortpos", 9),
    M("rank"),
    N("portsize", 9),
    N("maxpos", 9),
    N("symreuse", 9),
    N("notesemail", 9),
    N("notesweb", 9),
    M("notes"),
    N("portonly", 9),
    N("v2date", 9),
    N("portdate", 9),
    N("usetopnet", 9),
    kEndOfFields,
};
// Signal setups are keyed by the number itself. No tag covers name, so two setups may share a
// name.
constexpr TagDef kSigTags[] = {
    Unique("key", "ident"),
    kEndOfTags,
};
// entry_str, exit_str, rank and notes are memos. The 254-character header, footer and path fields
// are plain C fields.
constexpr MemberDesc kSigMembers[] = {
    MV_MEMBER(SignalSetup, ident),
    MV_MEMBER(SignalSetup, name),
    MV_MEMBER(SignalSetup, entry_str),
    MV_MEMBER(SignalSetup, exit_str),
    MV_MEMBER(SignalSetup, use_first),
    MV_MEMBER(SignalSetup, buy_sell),
    MV_MEMBER(SignalSetup, use_eml),
    MV_MEMBER(SignalSetup, use_eml_hd),
    MV_MEMBER(SignalSetup, use_eml_ft),
    MV_MEMBER(SignalSetup, eml_header),
    MV_MEMBER(SignalSetup, eml_footer),
    MV_MEMBER(SignalSetup, use_ftp),
    MV_MEMBER(SignalSetup, ftp_path),
    MV_MEMBER(SignalSetup, use_loc),
    MV_MEMBER(SignalSetup, loc_path),
    MV_MEMBER(SignalSetup, use_htp_hd),
    MV_MEMBER(SignalSetup, use_htp_ft),
    MV_MEMBER(SignalSetup, htp_header),
    MV_MEMBER(SignalSetup, htp_footer),
    MV_MEMBER(SignalSetup, daystokeep),
    MV_MEMBER(SignalSetup, shortpos),
    MV_MEMBER(SignalSetup, rank),
    MV_MEMBER(SignalSetup, portsize),
    MV_MEMBER(SignalSetup, maxpos),
    MV_MEMBER(SignalSetup, symreuse),
    MV_MEMBER(SignalSetup, notesemail),
    MV_MEMBER(SignalSetup, notesweb),
    MV_MEMBER(SignalSetup, notes),
    MV_MEMBER(SignalSetup, portonly),
    MV_MEMBER(SignalSetup, v2date),
    MV_MEMBER(SignalSetup, portdate),
    MV_MEMBER(SignalSetup, usetopnet),
};
// 32 members against 33 entries.
static_assert(std::size(kSigMembers) == std::size(kSigFields) - 1);

// eml: e-mail recipients.
constexpr FieldDef kEmlFields[] = {
    N("ident", 9),
    C("name", 50),
    C("email", 254),
    C("address", 254),
    C("phone", 80),
    C("disable", 1),
    N("altfiller", 9),
    N("use_nbsp", 9),
    kEndOfFields,
};
// Recipients are found by ident only. No tag covers email, so one address may be stored under
// several idents.
constexpr TagDef kEmlTags[] = {
    Unique("key", "ident"),
    kEndOfTags,
};
// Eight members in field order. disable is a 1-character text field, while altfiller and use_nbsp
// are 9-digit numbers.
constexpr MemberDesc kEmlMembers[] = {
    MV_MEMBER(EmailRecipient, ident),
    MV_MEMBER(EmailRecipient, name),
    MV_MEMBER(EmailRecipient, email),
    MV_MEMBER(EmailRecipient, address),
    MV_MEMBER(EmailRecipient, phone),
    MV_MEMBER(EmailRecipient, disable),
    MV_MEMBER(EmailRecipient, altfiller),
    MV_MEMBER(EmailRecipient, use_nbsp),
};
// Eight members against nine entries.
static_assert(std::size(kEmlMembers) == std::size(kEmlFields) - 1);

// sge: signal recipients.
constexpr FieldDef kSgeFields[] = {
    N("sig_ident", 9),
    N("eml_ident", 9),
    kEndOfFields,
};
// The key lets each recipient join a signal setup once: sig_ident 3 with eml_ident 12 gives eight
// spaces and "3", then seven spaces and "12". key1 has no UNIQUE_KEY, so it reaches every
// recipient row of one setup.
constexpr TagDef kSgeTags[] = {
    Unique("key", "STR(sig_ident, 9, 0) + STR(eml_ident, 9, 0)"),
    Repeated("key1", "sig_ident"),
    kEndOfTags,
};
// The two link numbers make up the whole record.
constexpr MemberDesc kSgeMembers[] = {
    MV_MEMBER(SignalRecipientLink, sig_ident),
    MV_MEMBER(SignalRecipientLink, eml_ident),
};
// Two members against three entries.
static_assert(std::size(kSgeMembers) == std::size(kSgeFields) - 1);

// sgs: signal systems.
constexpr FieldDef kSgsFields[] = {
    N("sig_ident", 9),
    N("pgp_ident", 9),
    M("entry_str"),
    M("exit_str"),
    M("rank"),
    M("cond"),
    C("use_first", 1),
    N("shortpos", 9),
    N("priority", 9),
    C("name", 50),
    kEndOfFields,
};
// A setup may use the same sector several times, as long as each row has a different name. Names
// that differ only in case clash. key1 lists every system of one setup.
constexpr TagDef kSgsTags[] = {
    Unique("key", "STR(sig_ident, 9, 0) + STR(pgp_ident, 9, 0) + UPPER(name)"),
    Repeated("key1", "sig_ident"),
    kEndOfTags,
};
// Four memos (entry_str, exit_str, rank and cond) sit before the plain fields use_first to name,
// and the members keep that order.
constexpr MemberDesc kSgsMembers[] = {
    MV_MEMBER(SignalSystem, sig_ident),
    MV_MEMBER(SignalSystem, pgp_ident),
    MV_MEMBER(SignalSystem, entry_str),
    MV_MEMBER(SignalSystem, exit_str),
    MV_MEMBER(SignalSystem, rank),
    MV_MEMBER(SignalSystem, cond),
    MV_MEMBER(SignalSystem, use_first),
    MV_MEMBER(SignalSystem, shortpos),
    MV_MEMBER(SignalSystem, priority),
    MV_MEMBER(SignalSystem, name),
};
// Ten members against eleven entries.
static_assert(std::size(kSgsMembers) == std::size(kSgsFields) - 1);

// pm1: portfolios.
constexpr FieldDef kPm1Fields[] = {
    N("portident", 9),
    C("name", 25),
    N("begequity", 19, 6),
    N("startdate", 9),
    N("portsize", 9),
    N("reinvest", 9),
    N("actcolor", 9),
    N("poscolor", 9),
    N("eqcolor", 9),
    C("benchmark", 15),
    N("includeop", 9),
    kEndOfFields,
};
// Both tags are Unique, so a portident number and a case-folded name each identify at most one
// portfolio.
constexpr TagDef kPm1Tags[] = {
    Unique("key", "portident"),
    Unique("key1", "UPPER(name)"),
    kEndOfTags,
};
// begequity is an N(19, 6) field, but KindOf picks Double or Int32 only from the member's C++
// type. Any type other than int32_t, double or a char array stops the build.
constexpr MemberDesc kPm1Members[] = {
    MV_MEMBER(PortfolioRecord, portident),
    MV_MEMBER(PortfolioRecord, name),
    MV_MEMBER(PortfolioRecord, begequity),
    MV_MEMBER(PortfolioRecord, startdate),
    MV_MEMBER(PortfolioRecord, portsize),
    MV_MEMBER(PortfolioRecord, reinvest),
    MV_MEMBER(PortfolioRecord, actcolor),
    MV_MEMBER(PortfolioRecord, poscolor),
    MV_MEMBER(PortfolioRecord, eqcolor),
    MV_MEMBER(PortfolioRecord, benchmark),
    MV_MEMBER(PortfolioRecord, includeop),
};
// Eleven members against twelve entries.
static_assert(std::size(kPm1Members) == std::size(kPm1Fields) - 1);

// pm2: portfolio transactions.
constexpr FieldDef kPm2Fields[] = {
    N("portident", 9),
    N("ident", 9),
    N("type", 9),
    N("seq", 9),
    C("symbol", 25),
    N("date", 9),
    N("ls", 9),
    N("price", 19, 6),
    N("shares", 19, 6),
    N("comm", 19, 6),
    N("fees", 19, 6),
    N("leverage", 19, 6),
    N("posamt", 19, 6),
    N("trdamt", 19, 6),
    N("closepos", 9),
    C("desc", 50),
    N("amt", 19, 6),
    N("includegl", 9),
    N("lowprice", 19, 6),
    N("highprice", 19, 6),
    N("maxrange", 19, 6),
    N("daysheld", 9),
    N("drawdpct", 19, 6),
    N("drawdamt", 19, 6),
    kEndOfFields,
};
// The key pads four numbers into 36 characters. portident 1, ident 7, type 2 and seq 0 give four
// 9-character blocks, so a transaction row is fixed only by all four values together.
constexpr TagDef kPm2Tags[] = {
    Unique("key", "STR(portident, 9, 0) + STR(ident, 9, 0) + STR(type, 9, 0) + STR(seq, 9, 0)"),
    kEndOfTags,
};
// The members must follow the 24 fields, including symbol after seq and desc and amt after
// closepos, where text breaks the run of numbers.
constexpr MemberDesc kPm2Members[] = {
    MV_MEMBER(PortfolioTransaction, portident),
    MV_MEMBER(PortfolioTransaction, ident),
    MV_MEMBER(PortfolioTransaction, type),
    MV_MEMBER(PortfolioTransaction, seq),
    MV_MEMBER(PortfolioTransaction, symbol),
    MV_MEMBER(PortfolioTransaction, date),
    MV_MEMBER(PortfolioTransaction, ls),
    MV_MEMBER(PortfolioTransaction, price),
    MV_MEMBER(PortfolioTransaction, shares),
    MV_MEMBER(PortfolioTransaction, comm),
    MV_MEMBER(PortfolioTransaction, fees),
    MV_MEMBER(PortfolioTransaction, leverage),
    MV_MEMBER(PortfolioTransaction, posamt),
    MV_MEMBER(PortfolioTransaction, trdamt),
    MV_MEMBER(PortfolioTransaction, closepos),
    MV_MEMBER(PortfolioTransaction, desc),
    MV_MEMBER(PortfolioTransaction, amt),
    MV_MEMBER(PortfolioTransaction, includegl),
    MV_MEMBER(PortfolioTransaction, lowprice),
    MV_MEMBER(PortfolioTransaction, highprice),
    MV_MEMBER(PortfolioTransaction, maxrange),
    MV_MEMBER(PortfolioTransaction, daysheld),
    MV_MEMBER(PortfolioTransaction, drawdpct),
    MV_MEMBER(PortfolioTransaction, drawdamt),
};
// 24 members against 25 entries.
static_assert(std::size(kPm2Members) == std::size(kPm2Fields) - 1);

// The rows start with the daily signal tables and put the OneClick and portfolio tables after
// them, an order unlike the definitions above. SignalFamily hands the tables out in this row
// order.
constexpr FamilyTable kSignalsTables[] = {
    {TABLE_SIG, "sig", kSigFields, kSigTags, kSigMembers, sizeof(SignalSetup)},
    {TABLE_EML, "eml", kEmlFields, kEmlTags, kEmlMembers, sizeof(EmailRecipient)},
    {TABLE_SGE, "sge", kSgeFields, kSgeTags, kSgeMembers, sizeof(SignalRecipientLink)},
    {TABLE_SGS, "sgs", kSgsFields, kSgsTags, kSgsMembers, sizeof(SignalSystem)},
    {TABLE_OCF, "ocf", kOcfFields, kOcfTags, kOcfMembers, sizeof(OneClickField)},
    {TABLE_OCS, "ocs", kOcsFields, kOcsTags, kOcsMembers, sizeof(OneClickSetup)},
    {TABLE_OCP, "ocp", kOcpFields, kOcpTags, kOcpMembers, sizeof(EmbeddedValue)},
    {TABLE_OCR, "ocr", kOcrFields, kOcrTags, kOcrMembers, sizeof(OneClickResult)},
    {TABLE_DYN, "dyn", kDynFields, kDynTags, kDynMembers, sizeof(DynamicStrategy)},
    {TABLE_PM1, "pm1", kPm1Fields, kPm1Tags, kPm1Members, sizeof(PortfolioRecord)},
    {TABLE_PM2, "pm2", kPm2Fields, kPm2Tags, kPm2Members, sizeof(PortfolioTransaction)},
};

}  // namespace

// Eleven rows. The count comes from std::size, so a row added above needs no other edit.
FamilyTables SignalFamily() { return {kSignalsTables, static_cast<int>(std::size(kSignalsTables))}; }

}  // namespace mv::catalogue_detail
