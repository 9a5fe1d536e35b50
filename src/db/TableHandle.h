// Table handles. A TableHandle names one database folder and holds at most one open table (or
// one query relation over it) at a time, with the text of its last error. Three global handles
// stand for the three databases of a data folder; code that works on other folders makes local
// handles. All work on tables, through any handle, happens under the program-wide database lock
// (DatabaseLock.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/TableCatalogue.h"
#include "db/xbase/Engine.h"

namespace mv {

// One field of the open table, bound at every open: reads and writes that field of the table's
// current record. Number fields read blank as 0; assignments pad or cut to the field's width.
class BoundField {
 public:
  virtual ~BoundField() = default;
  // The field's text as stored (blank padded); for a memo field, its memo text.
  virtual std::string Text() const = 0;
  // Each Assign gives 0, or the engine's code when the value was refused (a number that does not
  // fit its field): the field then keeps its previous value.
  [[nodiscard]] virtual int AssignText(std::string_view text) = 0;
  // The memo's text (for a non-memo field the same as Text).
  virtual std::string MemoText() const = 0;
  // The memo's text into `text`: 0, or the engine's code when it cannot be read.
  [[nodiscard]] virtual int ReadMemo(std::string& text) const {
    text = MemoText();
    return 0;
  }
  [[nodiscard]] virtual int AssignMemo(std::string_view text) = 0;
  virtual int32_t Long() const = 0;
  [[nodiscard]] virtual int AssignLong(int32_t value) = 0;
  virtual double Double() const = 0;
  [[nodiscard]] virtual int AssignDouble(double value) = 0;
};

// A field of an engine table.
class EngineField final : public BoundField {
 public:
  xbase::FIELD4* field = nullptr;

  std::string Text() const override;
  [[nodiscard]] int AssignText(std::string_view text) override;
  std::string MemoText() const override;
  [[nodiscard]] int ReadMemo(std::string& text) const override;
  [[nodiscard]] int AssignMemo(std::string_view text) override;
  int32_t Long() const override;
  [[nodiscard]] int AssignLong(int32_t value) override;
  double Double() const override;
  [[nodiscard]] int AssignDouble(double value) override;
};

// The int32 an engine number field holding `value` reads as (EngineField::Long).
int32_t EngineLongOf(double value);

struct TableHandle {
  TableHandle() = default;
  // A handle's bound fields point into the handle itself: handles are not copied.
  TableHandle(const TableHandle&) = delete;
  TableHandle& operator=(const TableHandle&) = delete;

  // The last error text of an operation on this handle; empty after success.
  std::string errorText;
  // The database folder, always ending in "/".
  std::string folder;
  // The open table, or null.
  xbase::DATA4* table = nullptr;
  // Field handle j for field number j of the open table, bound at every open; fieldCount of them
  // (0 when no table is open).
  std::array<BoundField*, MAX_TABLE_FIELDS> fields{};
  int fieldCount = 0;
  // The tag chosen by the last keyed operation.
  xbase::TAG4* selectedTag = nullptr;
  // The query relation of an open select walk.
  xbase::RELATE4* relation = nullptr;
  // 1 when the last key seek used a number, not a text.
  int numericSeek = 0;
  // The key text of the last key seek, for the seek of the next match.
  std::string seekKey;
  // 1 on the handle that builds a replacement table, so that an index failure on it starts no
  // second rebuild.
  int noRebuild = 0;
  // 1 when the binder of table itr is to put the long memo texts into heap buffers.
  int dynamicMemos = 0;
  // The engine fields behind `fields` while an engine table is open.
  std::array<EngineField, MAX_TABLE_FIELDS> engineFields{};
};

// The three databases of the data folder: system (folder SystemPath), securities (PricesPath)
// and the current Results Database (ResultsPath + Database).
extern TableHandle SystemDb;
extern TableHandle SecuritiesDb;
extern TableHandle ResultsDb;

// Empty error text, no table, tag or relation, both flags 0. The folder is kept.
void InitTableHandle(TableHandle* handle);
// Forgets the handle's table, tag, relation and bound fields without closing anything (for a
// table that was closed or never opened).
void DetachTable(TableHandle* handle);

// Stores the folder with every "\" turned into "/" and exactly one trailing "/", and creates it
// with every missing parent. 0 = done, 1 = the folder is not absolute or could not be created
// (it is stored all the same).
[[nodiscard]] int SetTableDirectory(TableHandle* handle, std::string_view folder);
// The handle's folder.
std::string GetTableDirectory(const TableHandle* handle);
// Copies the handle's last error text into `out` and gives `out`; with a null `out` gives the
// handle's own text.
const std::string& CopyTableErrorText(const TableHandle* handle, std::string* out);

// folder + the table's file name + ".dbf" into `out`; 0, or 1 for an unknown table type.
[[nodiscard]] int BuildTablePath(const TableHandle* handle, TableType type, std::string* out);
// The same path with another extension ("cdx", "fpt").
std::string ChangeTableExtension(const std::string& dbfPath, std::string_view extension);

// Builds a field list (field numbers ended by -1) in `out`, which holds MAX_TABLE_FIELDS + 1
// ints. With `list` given: copies it (with its -1) and gives -1. Without: every field of the
// open table (0 .. n-1, then -1) and gives n; with no table open an empty list and 0.
int MakeFieldList(const TableHandle* handle, const int* list, int* out);

// Tables open through any handle: raised at every successful open (also of a clone), lowered at
// every close.
int32_t OpenTableCount();
void RaiseOpenTableCount();
void LowerOpenTableCount();

}  // namespace mv
