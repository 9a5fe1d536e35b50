// Tables of the securities database: securities, sectors and their members, exchanges, sector
// conditions, fundamental names, futures products and forex pairs.
#include <cstddef>
#include <iterator>

#include "db/CatalogueData.h"
#include "db/SecuritiesRecords.h"

namespace mv::catalogue_detail {
namespace {

// sym: securities.
constexpr FieldDef kSymFields[] = {
    N("ident", 9),
    C("symbol", 25),
    C("desc", 35),
    N("category", 2),
    N("optionable", 2),
    N("exchange", 9),
    N("firstdate", 9),
    N("lastdate", 9),
    N("totdays", 9),
    C("exclude", 1),
    kEndOfFields,
};
// Both tags are Unique, so no two securities share an ident, nor a symbol once UPPER has folded
// case ("msft" and "MSFT" give one key). Each tag factory also attaches NOT_DELETED_FILTER.
// kEndOfTags is the list's only end marker, because FamilyTable holds no tag count.
constexpr TagDef kSymTags[] = {
    Unique("key", "ident"),
    Unique("key1", "UPPER(symbol)"),
    kEndOfTags,
};
// A MemberDesc holds an offset, a size and a kind but no name, so entry i binds to field i of
// kSymFields. Keep the two lists in the same order.
constexpr MemberDesc kSymMembers[] = {
    MV_MEMBER(SecurityRecord, ident),
    MV_MEMBER(SecurityRecord, symbol),
    MV_MEMBER(SecurityRecord, desc),
    MV_MEMBER(SecurityRecord, category),
    MV_MEMBER(SecurityRecord, optionable),
    MV_MEMBER(SecurityRecord, exchange),
    MV_MEMBER(SecurityRecord, firstdate),
    MV_MEMBER(SecurityRecord, lastdate),
    MV_MEMBER(SecurityRecord, totdays),
    MV_MEMBER(SecurityRecord, exclude),
};
// std::size counts the kEndOfFields terminator, hence the minus one. A missing or extra member
// fails the build, but two swapped members still pass.
static_assert(std::size(kSymMembers) == std::size(kSymFields) - 1);

// pgp: sectors.
constexpr FieldDef kPgpFields[] = {
    C("grp_name", 50),
    N("grp_ident", 9),
    N("sym_count", 9),
    N("src_ctr", 9),
    N("src_ident", 9),
    N("ex_random", 9),
    N("manual", 9),
    kEndOfFields,
};
// Sector names are unique without regard to case, and grp_ident is unique on its own as well.
constexpr TagDef kPgpTags[] = {
    Unique("key", "UPPER(grp_name)"),
    Unique("key1", "grp_ident"),
    kEndOfTags,
};
constexpr MemberDesc kPgpMembers[] = {
    MV_MEMBER(SectorRecord, grp_name),
    MV_MEMBER(SectorRecord, grp_ident),
    MV_MEMBER(SectorRecord, sym_count),
    MV_MEMBER(SectorRecord, src_ctr),
    MV_MEMBER(SectorRecord, src_ident),
    MV_MEMBER(SectorRecord, ex_random),
    MV_MEMBER(SectorRecord, manual),
};
static_assert(std::size(kPgpMembers) == std::size(kPgpFields) - 1);

// grs: sector members.
constexpr FieldDef kGrsFields[] = {
    N("ident", 9),
    N("ident_seq", 9),
    M("sym_idents"),
    kEndOfFields,
};
// STR pads each number to 9 characters. So ident 1 with ident_seq 23 and ident 12 with ident_seq 3
// give different 18-character keys, where bare digits would both read "123". key1 has no
// UNIQUE_KEY, so it reaches every block of one sector.
constexpr TagDef kGrsTags[] = {
    Unique("key", "STR(ident, 9, 0) + STR(ident_seq, 9, 0)"),
    Repeated("key1", "ident"),
    kEndOfTags,
};
// sym_idents is a memo, so the record holds its 10-character block number. MV_MEMBER still takes
// the kind from the C++ type of the member.
constexpr MemberDesc kGrsMembers[] = {
    MV_MEMBER(SectorMemberBlock, ident),
    MV_MEMBER(SectorMemberBlock, ident_seq),
    MV_MEMBER(SectorMemberBlock, sym_idents),
};
static_assert(std::size(kGrsMembers) == std::size(kGrsFields) - 1);

// exc: exchanges.
constexpr FieldDef kExcFields[] = {
    N("ident", 9),
    C("name", 35),
    C("external", 35),
    C("exclude", 1),
    kEndOfFields,
};
constexpr TagDef kExcTags[] = {
    Unique("key", "ident"),
    kEndOfTags,
};
constexpr MemberDesc kExcMembers[] = {
    MV_MEMBER(ExchangeRecord, ident),
    MV_MEMBER(ExchangeRecord, name),
    MV_MEMBER(ExchangeRecord, external),
    MV_MEMBER(ExchangeRecord, exclude),
};
static_assert(std::size(kExcMembers) == std::size(kExcFields) - 1);

// cdn: sector conditions.
constexpr FieldDef kCdnFields[] = {
    C("sector", 50),
    N("ident", 9),
    M("condition"),
    kEndOfFields,
};
// A sector may hold each ident once, with sector names compared without case.
constexpr TagDef kCdnTags[] = {
    Unique("key", "UPPER(sector) + STR(ident, 9, 0)"),
    kEndOfTags,
};
constexpr MemberDesc kCdnMembers[] = {
    MV_MEMBER(SectorCondition, sector),
    MV_MEMBER(SectorCondition, ident),
    MV_MEMBER(SectorCondition, condition),
};
static_assert(std::size(kCdnMembers) == std::size(kCdnFields) - 1);

// fnd: fundamental names.
constexpr FieldDef kFndFields[] = {
    N("ident", 9),
    C("name", 50),
    kEndOfFields,
};
constexpr TagDef kFndTags[] = {
    Unique("key", "ident"),
    Unique("key1", "UPPER(name)"),
    kEndOfTags,
};
// EmbeddedValue also serves ocp and emb. Its text member stands for the field "name" here, which
// works because binding goes by position, not by name.
constexpr MemberDesc kFndMembers[] = {
    MV_MEMBER(EmbeddedValue, ident),
    MV_MEMBER(EmbeddedValue, text),
};
static_assert(std::size(kFndMembers) == std::size(kFndFields) - 1);

// fpm: futures products.
constexpr FieldDef kFpmFields[] = {
    C("exchange", 35),
    C("product", 10),
    C("desc", 50),
    N("pointval", 19, 6),
    N("margin", 19, 6),
    N("mintick", 19, 6),
    N("lotsize", 15),
    kEndOfFields,
};
// The same product code may appear on two exchanges, but only once on each.
constexpr TagDef kFpmTags[] = {
    Unique("key", "UPPER(exchange) + UPPER(product)"),
    kEndOfTags,
};
constexpr MemberDesc kFpmMembers[] = {
    MV_MEMBER(FuturesProduct, exchange),
    MV_MEMBER(FuturesProduct, product),
    MV_MEMBER(FuturesProduct, desc),
    MV_MEMBER(FuturesProduct, pointval),
    MV_MEMBER(FuturesProduct, margin),
    MV_MEMBER(FuturesProduct, mintick),
    MV_MEMBER(FuturesProduct, lotsize),
};
static_assert(std::size(kFpmMembers) == std::size(kFpmFields) - 1);

// pip: forex pairs.
constexpr FieldDef kPipFields[] = {
    C("pair", 15),
    N("pip", 19, 6),
    N("spread", 19, 6),
    N("leverage", 19, 6),
    N("ctc", 19, 6),
    N("inverse", 9),
    C("basecur", 15),
    C("quotecur", 15),
    kEndOfFields,
};
// The key uses pair as stored, without UPPER, so pairs that differ only in case are distinct keys.
constexpr TagDef kPipTags[] = {
    Unique("key", "pair"),
    kEndOfTags,
};
constexpr MemberDesc kPipMembers[] = {
    MV_MEMBER(ForexPair, pair),
    MV_MEMBER(ForexPair, pip),
    MV_MEMBER(ForexPair, spread),
    MV_MEMBER(ForexPair, leverage),
    MV_MEMBER(ForexPair, ctc),
    MV_MEMBER(ForexPair, inverse),
    MV_MEMBER(ForexPair, basecur),
    MV_MEMBER(ForexPair, quotecur),
};
static_assert(std::size(kPipMembers) == std::size(kPipFields) - 1);

// recordSize is sizeof the record struct. SecuritiesFamily hands the tables out in the row order
// written here.
constexpr FamilyTable kSecuritiesTables[] = {
    {TABLE_SYM, "sym", kSymFields, kSymTags, kSymMembers, sizeof(SecurityRecord)},
    {TABLE_PGP, "pgp", kPgpFields, kPgpTags, kPgpMembers, sizeof(SectorRecord)},
    {TABLE_GRS, "grs", kGrsFields, kGrsTags, kGrsMembers, sizeof(SectorMemberBlock)},
    {TABLE_EXC, "exc", kExcFields, kExcTags, kExcMembers, sizeof(ExchangeRecord)},
    {TABLE_CDN, "cdn", kCdnFields, kCdnTags, kCdnMembers, sizeof(SectorCondition)},
    {TABLE_FND, "fnd", kFndFields, kFndTags, kFndMembers, sizeof(EmbeddedValue)},
    {TABLE_FPM, "fpm", kFpmFields, kFpmTags, kFpmMembers, sizeof(FuturesProduct)},
    {TABLE_PIP, "pip", kPipFields, kPipTags, kPipMembers, sizeof(ForexPair)},
};

}  // namespace

// The count of 8 comes from std::size, so adding a row needs no other edit. The array lives in
// static storage, so the returned pointer stays valid for the whole run.
FamilyTables SecuritiesFamily() { return {kSecuritiesTables, static_cast<int>(std::size(kSecuritiesTables))}; }

}  // namespace mv::catalogue_detail
