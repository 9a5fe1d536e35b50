// The catalogue's consistency: every table number has a definition whose fields, tags, key
// lists and member descriptors agree with each other, plus spot checks per database family of
// field counts, widths, tag expressions and record lengths.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Bytes of one record in the data file: the deletion flag plus every field's width.
int RecordLength(const TableDefinition& def) {
  // Begins at 1 for the deletion flag byte. Take emb: it has two fields, an expected length of 60,
  // and svalue is 50 wide, so the other field must be 9 wide: 1 + 9 + 50 = 60.
  int length = 1;
  for (int f = 0; f < def.fieldCount; ++f) {
    length += def.fields[f].width;
  }
  return length;
}

// Walks every table number from 0 up to TABLE_TYPE_COUNT - 1. A table number with no definition,
// or whose fields, tags and key lists disagree, fails here before any spot check looks at it.
TEST(Catalogue, EveryTableIsConsistent) {
  std::set<std::string> names;
  for (TableType type = 0; type < TABLE_TYPE_COUNT; ++type) {
    SCOPED_TRACE("table type " + std::to_string(type));
    const TableDefinition* def = FindTableDefinition(type);
    ASSERT_NE(def, nullptr);
    // insert() reports false for a name already seen, so two table numbers sharing one name fail
    // with that name in the message.
    EXPECT_TRUE(names.insert(def->name).second) << def->name;
    ASSERT_GT(def->fieldCount, 0);
    EXPECT_LE(def->fieldCount, MAX_TABLE_FIELDS);
    // The field and tag arrays each end with an entry whose name is null, placed right after the
    // last counted one; a count one too small or too large breaks this.
    EXPECT_EQ(def->fields[def->fieldCount].name, nullptr);
    ASSERT_GT(def->tagCount, 0);
    EXPECT_EQ(def->tags[def->tagCount].name, nullptr);

    std::set<std::string> fieldNames;
    for (int f = 0; f < def->fieldCount; ++f) {
      const FieldDef& fd = def->fields[f];
      SCOPED_TRACE(fd.name);
      // A data file keeps 10 characters of a name (itr's entry_string and exit_string are
      // longer): the stored names must still differ.
      EXPECT_TRUE(fieldNames.insert(std::string(fd.name).substr(0, 10)).second);
      // No field of any table may allow nulls.
      EXPECT_EQ(fd.nulls, 0);
      // members runs parallel to fields: entry f gives the offset, size and kind of field f inside
      // the in-memory record. That record is recordSize bytes, which the spot checks compare with
      // sizeof of each record struct.
      const MemberDesc& m = def->members[f];
      EXPECT_LE(m.offset + m.size, def->recordSize);
      switch (fd.type) {
        case 'C':
          ASSERT_EQ(m.kind, MemberKind::Text);
          // A text member needs one byte beyond the field width, so a 'C' field 50 wide needs at
          // least 51 bytes.
          EXPECT_GE(m.size, static_cast<uint32_t>(fd.width) + 1);
          break;
        case 'M':
          // Memo fields are 10 wide in the data file, while their in-memory text member must still
          // hold at least 51 bytes.
          EXPECT_EQ(fd.width, 10);
          ASSERT_EQ(m.kind, MemberKind::Text);
          EXPECT_GE(m.size, 51u);
          break;
        case 'N':
          if (m.kind == MemberKind::Int32) {
            // Only the itr day and end counters hold decimals in an int.
            EXPECT_TRUE(fd.decimals == 0 || type == TABLE_ITR);
          } else {
            // A numeric field that is not an Int32 must be a Double with decimals, so a
            // whole-number field held in a double also fails.
            ASSERT_EQ(m.kind, MemberKind::Double);
            EXPECT_GT(fd.decimals, 0);
          }
          break;
        default:
          // Only the letters C, M and N are accepted as field types.
          ADD_FAILURE() << "type " << fd.type;
      }
      // A heap offset is set exactly for the itr memo fields other than variables and comments.
      // Any other field that has one fails, and so does such an itr memo without one.
      EXPECT_EQ(m.heapOffset >= 0, type == TABLE_ITR && fd.type == 'M' && std::strcmp(fd.name, "variables") != 0 &&
                                       std::strcmp(fd.name, "comments") != 0);
    }

    // No two fields share bytes of the record.
    std::vector<int> owner(def->recordSize, -1);
    // owner maps each record byte to the index of the field that claimed it, with -1 while
    // unclaimed; a second claim on a byte reports both field names.
    for (int f = 0; f < def->fieldCount; ++f) {
      for (uint32_t b = 0; b < def->members[f].size; ++b) {
        int& o = owner[def->members[f].offset + b];
        // The o >= 0 check keeps fields[-1] from being read when the byte was still free.
        EXPECT_EQ(o, -1) << def->fields[f].name << " overlaps " << (o >= 0 ? def->fields[o].name : "");
        o = f;
      }
    }

    for (int t = 0; t < def->tagCount; ++t) {
      const TagDef& tag = def->tags[t];
      SCOPED_TRACE(tag.expression);
      // Tag names follow their position: tag 0 is key, tag 1 is key1 and tag 2 must be key2.
      EXPECT_STREQ(tag.name, t == 0 ? "key" : (std::string("key") + std::to_string(t)).c_str());
      EXPECT_TRUE(tag.unique == UNIQUE_KEY || tag.unique == 0);
      EXPECT_EQ(tag.descending, 0);
      // Every name in the expression that is not a function is a field of the table, and the
      // key list holds exactly those fields.
      const KeyFieldRow& row = def->keyFields[t];
      std::string rebuilt;
      int parts = 0;
      // A key row has six slots, ended by -1. Each listed index must be a field whose name appears
      // in the expression. This substring test alone would also accept ident inside str_ident,
      // which is why the names are counted below.
      for (int k = 0; k < 6 && row[k] >= 0; ++k, ++parts) {
        ASSERT_LT(row[k], def->fieldCount);
        EXPECT_NE(std::string(tag.expression).find(def->fields[row[k]].name), std::string::npos);
      }
      EXPECT_GT(parts, 0);
      // At most five key fields are allowed, so a row always keeps a -1 slot after them.
      EXPECT_LE(parts, 5);
      // As many key fields as names outside function calls: a misspelt name would be missing.
      int names = 0;
      const std::string e = tag.expression;
      // An identifier starts with a letter and runs over letters, digits and underscores; it
      // counts as a field name unless a '(' follows at once. For STR(ident, 9, 0) + STR(seq, 9,
      // 0), both STR calls are skipped and 9 and 0 never start an identifier, so ident and seq
      // give 2.
      for (size_t i = 0; i < e.size();) {
        if (!std::isalpha(static_cast<unsigned char>(e[i]))) {
          ++i;
          continue;
        }
        size_t end = i;
        while (end < e.size() && (std::isalnum(static_cast<unsigned char>(e[end])) || e[end] == '_')) ++end;
        if (end >= e.size() || e[end] != '(') ++names;
        i = end;
      }
      EXPECT_EQ(parts, names);
      // The slot after the last key field must hold -1, so a key row cannot list more fields than
      // the expression names.
      EXPECT_EQ(row[static_cast<size_t>(parts)], -1);
    }
  }
}

// The dta table and every table whose name begins with dtl have no tag filters. Every tag of every
// other table filters with .NOT. DELETED().
TEST(Catalogue, TagsFilterDeletedRecordsExceptInTheAnalysisTables) {
  for (TableType type = 0; type < TABLE_TYPE_COUNT; ++type) {
    const TableDefinition* def = FindTableDefinition(type);
    // rfind with position 0 is a prefix test, so dtl, dtl15 and dtl20 all count as analysis
    // tables.
    const bool analysis = type == TABLE_DTA || (std::string(def->name).rfind("dtl", 0) == 0);
    for (int t = 0; t < def->tagCount; ++t) {
      if (analysis) {
        EXPECT_EQ(def->tags[t].filter, nullptr) << def->name;
      } else {
        ASSERT_NE(def->tags[t].filter, nullptr) << def->name;
        EXPECT_STREQ(def->tags[t].filter, ".NOT. DELETED()");
      }
    }
  }
}

// Expected layout of one table, plus one of its fields chosen by index. recordLength is the
// data-file length from RecordLength; recordSize is the byte size of the in-memory record struct.
struct SpotCheck {
  TableType type;
  const char* name;
  int fieldCount;
  int tagCount;
  int recordLength;
  size_t recordSize;
  int field;  // one field to look at
  const char* fieldName;
  char fieldType;
  int width;
  int decimals;
};

class CatalogueSpot : public ::testing::TestWithParam<SpotCheck> {};

// c.field indexes the fields array directly, so each case must pick an index below its fieldCount.
TEST_P(CatalogueSpot, MatchesTheTableLayout) {
  const SpotCheck& c = GetParam();
  const TableDefinition* def = FindTableDefinition(c.type);
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->name, c.name);
  EXPECT_EQ(def->fieldCount, c.fieldCount);
  EXPECT_EQ(def->tagCount, c.tagCount);
  EXPECT_EQ(RecordLength(*def), c.recordLength);
  EXPECT_EQ(def->recordSize, c.recordSize);
  const FieldDef& f = def->fields[c.field];
  EXPECT_STREQ(f.name, c.fieldName);
  EXPECT_EQ(f.type, c.fieldType);
  EXPECT_EQ(f.width, c.width);
  EXPECT_EQ(f.decimals, c.decimals);
}

// Each instantiation covers one database family. For example, cfg has 5 fields and one tag, takes
// 301 bytes per data-file record, and its field 2, dvalue, is numeric, 19 wide with 6 decimals.
INSTANTIATE_TEST_SUITE_P(
    System, CatalogueSpot,
    ::testing::Values(SpotCheck{TABLE_CFG, "cfg", 5, 1, 301, sizeof(SettingRecord), 2, "dvalue", 'N', 19, 6},
                      SpotCheck{TABLE_STR, "str", 17, 2, 250, sizeof(StrategySetup), 16, "conditions", 'M', 10, 0},
                      SpotCheck{TABLE_COM, "com", 16, 2, 170, sizeof(TradingRule), 3, "type", 'N', 2, 0},
                      SpotCheck{TABLE_GRP, "grp", 20, 2, 290, sizeof(AutoSearchSetup), 13, "idx_symbol", 'C', 25, 0},
                      SpotCheck{TABLE_LNK, "lnk", 7, 3, 67, sizeof(AutoSearchRuleLink), 6, "apr", 'N', 12, 6},
                      SpotCheck{TABLE_SCR, "scr", 43, 1, 570, sizeof(ScreenerSetup), 33, "ranktext11", 'C', 15, 0},
                      SpotCheck{TABLE_SCH, "sch", 7, 1, 106, sizeof(Schedule), 6, "disable", 'N', 9, 0},
                      SpotCheck{TABLE_FD2, "fd2", 5, 1, 47, sizeof(Fd2Record), 4, "value", 'M', 10, 0},
                      SpotCheck{TABLE_CLT, "clt", 2, 1, 116, sizeof(ClientLogin), 1, "pass", 'C', 100, 0},
                      SpotCheck{TABLE_ENT, "ent", 5, 2, 53, sizeof(EntRecord), 4, "svalue_key", 'C', 15, 0},
                      SpotCheck{TABLE_VW2, "vw2", 8, 2, 131, sizeof(CustomColumn), 7, "desc", 'C', 50, 0},
                      SpotCheck{TABLE_EMB, "emb", 2, 2, 60, sizeof(EmbeddedValue), 1, "svalue", 'C', 50, 0}));

INSTANTIATE_TEST_SUITE_P(
    Securities, CatalogueSpot,
    ::testing::Values(SpotCheck{TABLE_SYM, "sym", 10, 2, 111, sizeof(SecurityRecord), 9, "exclude", 'C', 1, 0},
                      SpotCheck{TABLE_PGP, "pgp", 7, 2, 105, sizeof(SectorRecord), 5, "ex_random", 'N', 9, 0},
                      SpotCheck{TABLE_GRS, "grs", 3, 2, 29, sizeof(SectorMemberBlock), 2, "sym_idents", 'M', 10, 0},
                      SpotCheck{TABLE_FND, "fnd", 2, 2, 60, sizeof(FundamentalName), 1, "name", 'C', 50, 0},
                      SpotCheck{TABLE_FPM, "fpm", 7, 1, 168, sizeof(FuturesProduct), 6, "lotsize", 'N', 15, 0},
                      SpotCheck{TABLE_PIP, "pip", 8, 1, 131, sizeof(ForexPair), 4, "ctc", 'N', 19, 6}));

// itr appears twice so that a middle field, 45, and its last field, 117 of 118, are both checked.
// dtl and dtl20 share one record struct and one length.
INSTANTIATE_TEST_SUITE_P(
    Results, CatalogueSpot,
    ::testing::Values(SpotCheck{TABLE_ITR, "itr", 118, 3, 1233, sizeof(CombinationResult), 45, "std_trade", 'N', 9, 4},
                      SpotCheck{TABLE_ITR, "itr", 118, 3, 1233, sizeof(CombinationResult), 117, "fxmargin", 'N', 12, 6},
                      SpotCheck{TABLE_QUE, "que", 6, 1, 147, sizeof(QueueJob), 5, "string", 'M', 10, 0},
                      SpotCheck{TABLE_DTL, "dtl", 108, 1, 831, sizeof(TradeDetailRecord), 107, "vareqty00", 'N', 19, 6},
                      SpotCheck{TABLE_DTL20, "dtl20", 108, 1, 831, sizeof(TradeDetailRecord), 66, "vport20", 'C', 1, 0},
                      SpotCheck{TABLE_DTA, "dta", 5, 1, 47, sizeof(ReportDataRecord), 3, "port", 'N', 9, 0}));

INSTANTIATE_TEST_SUITE_P(
    OneClickSignalsPortfolio, CatalogueSpot,
    ::testing::Values(SpotCheck{TABLE_OCS, "ocs", 92, 2, 1171, sizeof(OneClickSetup), 88, "alt10pgp", 'N', 9, 0},
                      SpotCheck{TABLE_OCF, "ocf", 12, 1, 304, sizeof(OneClickField), 6, "bestval", 'N', 15, 6},
                      SpotCheck{TABLE_OCP, "ocp", 2, 1, 60, sizeof(OneClickSector), 1, "sect_name", 'C', 50, 0},
                      SpotCheck{TABLE_OCR, "ocr", 10, 1, 131, sizeof(OneClickResult), 9, "conditions", 'M', 10, 0},
                      SpotCheck{TABLE_DYN, "dyn", 10, 1, 95, sizeof(DynamicStrategy), 8, "ls", 'N', 9, 0},
                      SpotCheck{TABLE_SIG, "sig", 32, 1, 1739, sizeof(SignalSetup), 27, "notes", 'M', 10, 0},
                      SpotCheck{TABLE_EML, "eml", 8, 1, 667, sizeof(EmailRecipient), 4, "phone", 'C', 80, 0},
                      SpotCheck{TABLE_SGS, "sgs", 10, 2, 128, sizeof(SignalSystem), 5, "cond", 'M', 10, 0},
                      SpotCheck{TABLE_PM1, "pm1", 11, 2, 132, sizeof(PortfolioRecord), 2, "begequity", 'N', 19, 6},
                      SpotCheck{TABLE_PM2, "pm2", 24, 1, 404, sizeof(PortfolioTransaction), 23, "drawdamt", 'N', 19, 6}));

// Expected expression, uniqueness flag and key field indices, in expression order, for one tag of
// one table.
struct TagCheck {
  TableType type;
  int tag;
  const char* expression;
  int unique;
  std::vector<int> keyFields;
};

// Compares whole expressions and key lists for chosen tags. itr tag 2, for example, keys on fields
// 1, 2, 66 and 67 in the order its expression names them.
TEST(Catalogue, TagExpressionsAndTheirKeyFields) {
  const TagCheck checks[] = {
      {TABLE_CFG, 0, "STR(ident, 9, 0) + STR(seq, 9, 0)", UNIQUE_KEY, {0, 1}},
      {TABLE_STR, 1, "ident", UNIQUE_KEY, {1}},
      {TABLE_CGR, 1, "UPPER(name)", 0, {1}},
      {TABLE_ITR, 2, "STR(str_ident, 9, 0) + STR(pgp_ident, 9, 0) + UPPER(entry_key) + UPPER(exit_key)", 0, {1, 2, 66, 67}},
      {TABLE_LNK, 2, "STR(grp_ident, 9, 0) + STR(type, 9, 0)", 0, {0, 2}},
      {TABLE_DBN, 0, "UPPER(dbname) + STR(dbrandom, 9, 0)", UNIQUE_KEY, {0, 1}},
      {TABLE_ENT, 1, "UPPER(svalue_key)", 0, {4}},
      {TABLE_DTL15, 0, "symbol", 0, {0}},
      {TABLE_DTA, 0, "STR(report, 9, 0) + STR(year, 9, 0) + STR(month, 9, 0) + STR(port, 9, 0)", UNIQUE_KEY, {0, 1, 2, 3}},
      {TABLE_PM2, 0, "STR(portident, 9, 0) + STR(ident, 9, 0) + STR(type, 9, 0) + STR(seq, 9, 0)", UNIQUE_KEY, {0, 1, 2, 3}},
      {TABLE_FD2, 0, "STR(ident, 9, 0) + STR(line, 9, 0) + STR(column, 9, 0)", UNIQUE_KEY, {0, 1, 2}},
      {TABLE_FPM, 0, "UPPER(exchange) + UPPER(product)", UNIQUE_KEY, {0, 1}},
      {TABLE_PIP, 0, "pair", UNIQUE_KEY, {0}},
      {TABLE_SGS, 0, "STR(sig_ident, 9, 0) + STR(pgp_ident, 9, 0) + UPPER(name)", UNIQUE_KEY, {0, 1, 9}},
      {TABLE_OCS, 0, "STR(ident, 9, 0)", UNIQUE_KEY, {0}},
      {TABLE_VW2, 1, "UPPER(name)", UNIQUE_KEY, {1}},
  };
  for (const TagCheck& c : checks) {
    const TableDefinition* def = FindTableDefinition(c.type);
    SCOPED_TRACE(std::string(def->name) + " tag " + std::to_string(c.tag));
    ASSERT_LT(c.tag, def->tagCount);
    EXPECT_STREQ(def->tags[c.tag].expression, c.expression);
    EXPECT_EQ(def->tags[c.tag].unique, c.unique);
    std::vector<int> keys;
    // The key row is read up to its first negative entry, so cfg tag 0 with the row 0, 1, -1 gives
    // the list 0, 1.
    for (int k : def->keyFields[c.tag]) {
      if (k < 0) break;
      keys.push_back(k);
    }
    EXPECT_EQ(keys, c.keyFields);
  }
}

// For table numbers below 0, or at or past TABLE_TYPE_COUNT, GetTableDefinition returns 1 and
// leaves every out-pointer as it was.
TEST(Catalogue, UnknownTableNumbers) {
  for (TableType type : {-1, TABLE_TYPE_COUNT, 1000}) {
    const char* name = "untouched";
    // fields is preset to a recognisable non-null address, that of name, only so that any write to
    // it shows; it is never read through.
    const FieldDef* fields = reinterpret_cast<const FieldDef*>(&name);
    const TagDef* tags = nullptr;
    const KeyFieldRow* keys = nullptr;
    EXPECT_EQ(GetTableDefinition(type, &name, &fields, &tags, &keys), 1);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(fields, reinterpret_cast<const FieldDef*>(&name));
    EXPECT_EQ(tags, nullptr);
    EXPECT_EQ(keys, nullptr);
  }
  const char* name = nullptr;
  const TagDef* tags = nullptr;
  // A valid number returns 0. Null out-pointers for fields and key lists are accepted, while name
  // and tags are still filled.
  EXPECT_EQ(GetTableDefinition(TABLE_VW2, &name, nullptr, &tags, nullptr), 0);
  EXPECT_STREQ(name, "vw2");
  EXPECT_STREQ(tags[1].expression, "UPPER(name)");
}

// An invalid number yields no binder and one warning box. The count taken after the loop over
// valid numbers shows that those lookups show no box at all.
TEST(Catalogue, UnknownBinderShowsASevereError) {
  test::RecordingMessageBox boxes;
  EXPECT_EQ(GetTableBinder(TABLE_TYPE_COUNT), nullptr);
  ASSERT_EQ(boxes.Count(), 1u);
  const test::RecordedBox box = boxes.Boxes()[0];
  EXPECT_EQ(box.text, "Referencing invalid table function.");
  EXPECT_EQ(box.title, "Severe Error");
  // Masking with MB_ICONMASK compares just the icon bits, so any other MB_ flags on the box do not
  // matter.
  EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONWARNING);
  for (TableType type = 0; type < TABLE_TYPE_COUNT; ++type) {
    EXPECT_NE(GetTableBinder(type), nullptr);
  }
  EXPECT_EQ(boxes.Count(), 1u);
}

}  // namespace
}  // namespace mv
