// Query relations over one table: a query (a logical dBASE expression) picks the records, an
// optional sort expression orders them, and the caller walks the matches first to last or
// back. Without a sort the matches come in record order.
//
// What this layer guarantees:
// - A walk visits every record for which the query is true, each once, and no other.
// - The query and the sort are parsed once, when they are set; a malformed text is refused
//   with an expression error code (Expression.h) and the relation keeps no query.
// - When the table has a tag whose filter the query implies (the tag has no filter, or the
//   query's top-level .AND. parts include the filter) the walk uses it instead of reading
//   every record:
//     * query parts "field = literal" that give the leading parts of the tag's key (a bare
//       field, UPPER(field), STR(field, w, d), joined with +) are turned into a key prefix,
//       and only the records under that prefix are read (the whole query is still checked on
//       each of them); a part "(f = a .OR. f = b ...)" on one field gives one prefix, and one
//       range, per value;
//     * a tag whose expression is the sort expression gives the order without sorting.
//   Otherwise matches are collected and sorted in memory by their sort keys (byte order of
//   the keys, equal keys by record number, as a tag orders them).
// - Values from outside belong in the query as literal nodes: build the query with
//   Expression::Literal / Expression::Combine and set it with the Expression overload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/xbase/Expression.h"
#include "db/xbase/RecordSource.h"

namespace mv::xbase {

// Walk results.
inline constexpr int kRelateMatch = 0;
inline constexpr int kRelateEof = 3;  // past the last match (also: no match at all)
inline constexpr int kRelateBof = 4;  // before the first match

// What a relation needs of its table. The table engine implements it.
class RelationTable {
 public:
  virtual ~RelationTable() = default;
  // The current record (fields, raw bytes, deletion flag).
  virtual const RecordSource& Record() const = 0;
  // Records in the file, deleted ones included; record numbers run from 1.
  virtual uint32_t RecordCount() const = 0;
  // Makes record `recno` the current one; 0 when done.
  virtual int Go(uint32_t recno) = 0;

  virtual int TagCount() const = 0;
  virtual std::string TagExpression(int tag) const = 0;
  virtual std::string TagFilter(int tag) const = 0;  // "" = none
  virtual bool TagDescending(int tag) const { (void)tag; return false; }
  // A tag position: the entry's key and record number. Seek goes to the first entry whose
  // key, compared on the length of `key`, is at or after `key`; First/Last to the ends;
  // Next/Prev one entry on. Each gives 0 when positioned, 3 (past the end) or 4 (before the
  // start) otherwise. They move only the tag position, not the current record.
  virtual int TagSeek(int tag, std::string_view key, std::string& at_key, uint32_t& recno) = 0;
  virtual int TagFirst(int tag, std::string& at_key, uint32_t& recno) = 0;
  virtual int TagLast(int tag, std::string& at_key, uint32_t& recno) = 0;
  virtual int TagNext(int tag, std::string& at_key, uint32_t& recno) = 0;
  virtual int TagPrev(int tag, std::string& at_key, uint32_t& recno) = 0;
  // Closes the table (relate4free with closeFiles set).
  virtual void Close() {}
};

struct RELATE4;

// A relation over any table that implements RelationTable (kept by the caller); the engine's
// open tables (DATA4) are such tables, with relate4init(DATA4*) in Engine.h. With close_files
// set, relate4free closes the table, so the caller must not close it again.
RELATE4* relate4init(RelationTable* table);
// The relation type of a single-table relation changes nothing; kept for the callers' order.
int relate4type(RELATE4* relation, int type);
// Sets the query (empty text = every record). 0 accepted, else an expression error code.
int relate4querySet(RELATE4* relation, std::string_view query);
int relate4querySet(RELATE4* relation, const Expression& query);
// Sets the sort (empty text = record order). 0 accepted, else an expression error code.
int relate4sortSet(RELATE4* relation, std::string_view sort);
int relate4sortSet(RELATE4* relation, const Expression& sort);
// First or last match: 0 on a match (the table's current record), 3 when none.
int relate4top(RELATE4* relation);
int relate4bottom(RELATE4* relation);
// Moves `count` matches forward (or back when negative): 0 on a match, 3 past the last,
// 4 before the first. From past the last, one step back reaches the last match again, and
// from before the first one step forward the first.
int relate4skip(RELATE4* relation, long count);
// Frees the relation; with close_files set also closes its table. Always 0.
int relate4free(RELATE4* relation, int close_files);

// The message of the last refused query or sort ("" when none).
const std::string& relate4errorText(const RELATE4* relation);

// How the last top or bottom planned the walk (for tests and benchmarks).
enum class RelatePlan { None, ScanRecords, WalkTag, CollectFromTag, CollectFromScan };
struct RelateStats {
  RelatePlan plan = RelatePlan::None;
  int tag = -1;              // the tag used, -1 = none
  size_t prefix_bytes = 0;   // length of the key prefix sought
  uint64_t records_read = 0; // records made current while planning and walking
};
const RelateStats& relate4stats(const RELATE4* relation);

}  // namespace mv::xbase
