// The engine's C-style calls, in the form the table layer uses: an engine context (CODE4),
// open tables (DATA4) with their fields (FIELD4), tags (TAG4) and index (INDEX4), and the
// raw file calls of the header repair (FILE4). Each call is a thin step onto Table and the
// file classes; results follow the engine's codes (Errors.h): 0 done, positive outcomes
// (2 no exact match, 3 end of file, 4 beginning of file, 20 duplicate key, 70 not opened),
// negative failures (-200 damaged data file, -310 damaged index, ...). After a failure the
// context's errorCode holds the code.
//
// What this layer guarantees:
// - A null handle passed to any call is refused (a failure code or null), never followed.
// - Re-initialising the context (code4initUndo) writes every table's pending changes but
//   closes none: a table handle stays valid until d4close, so a handle that another part of
//   the program still holds never dangles.
// - Nothing here shows a message; errOpen and errOff are kept for the layer to read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/xbase/Errors.h"
#include "db/xbase/PagedFile.h"
#include "db/xbase/Relate.h"
#include "db/xbase/Table.h"

namespace mv::xbase {

struct DATA4;

struct CODE4 {
  int errOpen = 1;
  int errDefaultUnique = kDuplicate;
  int errOff = 0;
  int autoOpen = 1;
  int safety = 0;
  int errorCode = 0;
  bool initialised = false;
  std::vector<DATA4*> open;  // every table opened through this context
};

struct FIELD4 {
  DATA4* data = nullptr;
  int index = 0;
  std::string text;  // the last text handed out by f4str / f4memoStr
};

struct TAG4 {
  DATA4* data = nullptr;
  int index = 0;
};

struct INDEX4 {
  DATA4* data = nullptr;
};

// An open table. It is also what a query relation walks (relate4init).
struct DATA4 final : RelationTable {
  CODE4* code = nullptr;
  std::unique_ptr<Table> table;
  std::vector<std::unique_ptr<FIELD4>> fields;
  std::vector<std::unique_ptr<TAG4>> tags;
  INDEX4 index;
  IndexFile::Cursor relation_cursor;  // the tag position of a relation's walk

  const RecordSource& Record() const override { return *table; }
  uint32_t RecordCount() const override { return table->RecordCount(); }
  int Go(uint32_t recno) override;
  int TagCount() const override { return table->TagCount(); }
  std::string TagExpression(int tag) const override { return table->Tag(tag).expression; }
  std::string TagFilter(int tag) const override { return table->Tag(tag).filter; }
  bool TagDescending(int tag) const override { return table->Tag(tag).descending; }
  int TagSeek(int tag, std::string_view key, std::string& at_key, uint32_t& recno) override;
  int TagFirst(int tag, std::string& at_key, uint32_t& recno) override;
  int TagLast(int tag, std::string& at_key, uint32_t& recno) override;
  int TagNext(int tag, std::string& at_key, uint32_t& recno) override;
  int TagPrev(int tag, std::string& at_key, uint32_t& recno) override;
  // relate4free(relation, 1) closes the table: this frees the handle.
  void Close() override;
};

struct FIELD4INFO {
  const char* name;
  short type;
  unsigned short len;
  unsigned short dec;
  unsigned short nulls;
};

struct TAG4INFO {
  const char* name;
  const char* expression;
  const char* filter;
  short unique;
  unsigned short descending;
};

struct FILE4 {
  CODE4* code = nullptr;
  PagedFile file;
};

// Context.
[[nodiscard]] int code4initLow(CODE4* code, const char* name, long version, long structure_size, long flags);
[[nodiscard]] int code4initUndo(CODE4* code);
const char* error4text(CODE4* code, int error);

// Tables.
DATA4* d4open(CODE4* code, const char* path);
DATA4* d4openClone(DATA4* data);
DATA4* d4create(CODE4* code, const char* path, const FIELD4INFO* fields, const TAG4INFO* tags);
[[nodiscard]] int d4close(DATA4* data);
int d4numFields(DATA4* data);
FIELD4* d4fieldJ(DATA4* data, int j);
FIELD4* d4field(DATA4* data, const char* name);
long d4recCountDo2(DATA4* data);
// The records that are not deleted (Table::CountLive) into `count`. 0, or the engine's code.
int d4recCountLive(DATA4* data, long* count);
long d4recNo(DATA4* data);
[[nodiscard]] int d4go(DATA4* data, long recno);
int d4eof(DATA4* data);
int d4bof(DATA4* data);
[[nodiscard]] int d4flush(DATA4* data);
// Writes what is pending and clears the index's changing mark, as d4close does, and keeps the
// table open.
[[nodiscard]] int d4commit(DATA4* data);
[[nodiscard]] int d4appendStart(DATA4* data, int use_memo_entries);
[[nodiscard]] int d4append(DATA4* data);
[[nodiscard]] int d4delete(DATA4* data);
[[nodiscard]] int d4recall(DATA4* data);
int d4deleted(DATA4* data);
int d4top(DATA4* data);
int d4bottom(DATA4* data);
int d4skip(DATA4* data, long count);
TAG4* d4tag(DATA4* data, const char* name);
void d4tagSelect(DATA4* data, TAG4* tag);
TAG4* d4tagSelected(DATA4* data);
int d4seek(DATA4* data, const char* text);
int d4seekDouble(DATA4* data, double value);
int d4seekNext(DATA4* data, const char* text);
int d4seekNextDouble(DATA4* data, double value);
[[nodiscard]] int d4pack(DATA4* data);
// Rewrites the closed table at `path` with the layout `fields` (values taken from the old fields
// of the same names) and the index tags `tags` (null: the tags it has), leaving deleted records
// out when `drop_deleted`; the old files are replaced only once the new ones are complete
// (Table::ChangeLayout). 0, or the engine's code (also kept in the context).
[[nodiscard]] int d4changeLayout(CODE4* code, const char* path, const FIELD4INFO* fields,
                                 const TAG4INFO* tags, int drop_deleted);
// The path at which a replacement of the table at `path` is prepared (d4create it there, fill
// it, close it), and the call that puts it in place under the same commit mark.
std::string d4layoutPath(const char* path);
[[nodiscard]] int d4commitLayout(CODE4* code, const char* path);
[[nodiscard]] int d4memoCompress(DATA4* data);
// d4pack and d4memoCompress in one rewrite of the table.
[[nodiscard]] int d4packMemos(DATA4* data);
INDEX4* d4index(DATA4* data, const char* name);
[[nodiscard]] int i4reindex(INDEX4* index);
[[nodiscard]] int d4zap(DATA4* data, long first, long count);
[[nodiscard]] int d4remove(DATA4* data);

// A query relation over an open table (Relate.h has the rest of the relate4 calls).
RELATE4* relate4init(DATA4* data);

// Tags.
const char* t4alias(TAG4* tag);
const char* t4expr(TAG4* tag);
const char* t4filter(TAG4* tag);
short t4unique(TAG4* tag);

// Fields.
const char* f4str(FIELD4* field);
[[nodiscard]] int f4assign(FIELD4* field, const char* text);
const char* f4memoStr(FIELD4* field);
// The memo's text into `text` (for a non-memo field its text): 0, or the engine's code when the
// memo file cannot be read (`text` is then empty).
[[nodiscard]] int f4memoRead(FIELD4* field, std::string& text);
[[nodiscard]] int f4memoAssign(FIELD4* field, const char* text);
unsigned f4memoLen(FIELD4* field);
long f4long(FIELD4* field);
// The whole number f4long gives for a field holding `value`.
long f4longOf(double value);
// f4double of `count` number fields of one table, read from its current record in one step.
void f4doubles(FIELD4* const* fields, int count, double* out);
[[nodiscard]] int f4assignLong(FIELD4* field, long value);
double f4double(FIELD4* field);
[[nodiscard]] int f4assignDouble(FIELD4* field, double value);
const char* f4name(FIELD4* field);
int f4type(FIELD4* field);
unsigned f4len(FIELD4* field);
int f4decimals(FIELD4* field);
// Copies at most size - 1 bytes and ends the text; gives the number copied.
unsigned u4ncpy(char* destination, const char* source, unsigned size);

// Raw files (the header repair).
[[nodiscard]] int file4open(FILE4* file, CODE4* code, const char* path, int do_alloc);
[[nodiscard]] int file4readAll(FILE4* file, long position, void* buffer, unsigned length);
unsigned long file4lenLow(FILE4* file);
[[nodiscard]] int file4write(FILE4* file, long position, const void* buffer, unsigned length);
[[nodiscard]] int file4close(FILE4* file);
// Drops trailing blanks of a text held in a buffer of `size` bytes (ended within it).
void c4trimN(char* text, int size);

}  // namespace mv::xbase
