/*
 * Implements the engine's C-style calls on top of Table and PagedFile. Each call checks its handle
 * and forwards to the table. Failures go into the context's errorCode through Fail or Outcome.
 * Wrap builds a DATA4 around an opened Table, creates one FIELD4 per field and one TAG4 per tag
 * that point back at it, and adds the handle to the context's open list. Unwrap takes it off that
 * list and deletes it, which is how d4close and d4remove end a handle's life. DATA4 also serves
 * query relations: its Tag methods step the table's index through relation_cursor and hand back
 * each entry's key and record number.
 */
#include "db/xbase/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mv::xbase {

namespace {

// Stores any code other than kDone in the context and returns it unchanged, so a caller can write
// return Fail(code, rc). Positive outcomes such as kEof are stored too, unlike with Outcome. A
// null context just passes rc through.
int Fail(CODE4* code, int rc) {
  if (code && rc != kDone) code->errorCode = rc;
  return rc;
}

// Takes ownership of the table. The FIELD4 and TAG4 handles are built once here with their 0-based
// positions, so pointers handed out by d4field or d4tag stay valid until the DATA4 is deleted.
// code must not be null, because the handle is pushed onto its open list.
DATA4* Wrap(CODE4* code, std::unique_ptr<Table> table) {
  auto* data = new DATA4;
  data->code = code;
  data->table = std::move(table);
  // The embedded INDEX4 points back at its own DATA4, so i4reindex can reach the table from the
  // index handle alone.
  data->index.data = data;
  for (int i = 0; i < data->table->FieldCount(); ++i) {
    auto field = std::make_unique<FIELD4>();
    field->data = data;
    field->index = i;
    data->fields.push_back(std::move(field));
  }
  for (int t = 0; t < data->table->TagCount(); ++t) {
    auto tag = std::make_unique<TAG4>();
    tag->data = data;
    tag->index = t;
    data->tags.push_back(std::move(tag));
  }
  code->open.push_back(data);
  return data;
}

// Removes every entry for this handle from the open list before deleting it, so code4initUndo
// never walks a freed table.
void Unwrap(DATA4* data) {
  auto& open = data->code->open;
  open.erase(std::remove(open.begin(), open.end(), data), open.end());
  delete data;
}

// A handle is usable only when it is non-null and still owns a table. Every public call below runs
// this check before anything else.
Table* TableOf(DATA4* data) { return data && data->table ? data->table.get() : nullptr; }
Table* TableOf(FIELD4* field) { return field ? TableOf(field->data) : nullptr; }

// Positioning results are outcomes, not errors; only failures go into errorCode.
int Outcome(DATA4* data, int rc) {
  // For example, kEof (3) or kAfter (2) from a skip or seek is returned as is and leaves errorCode
  // alone, while kErrIndex (-310) is also stored.
  if (rc < 0) Fail(data->code, rc);
  return rc;
}

// A relation's tag step: the entry's key and record number, or where the walk ended.
int Report(int rc, const IndexFile::Cursor& cursor, std::string& at_key, uint32_t& recno) {
  // On any outcome other than kDone, at_key and recno keep whatever they held before, so callers
  // must test the result before reading them.
  if (rc != kDone) return rc;
  at_key = cursor.key;
  recno = cursor.recno;
  return kDone;
}

}  // namespace

int DATA4::Go(uint32_t recno) { return table->Go(recno); }

int DATA4::TagSeek(int tag, std::string_view key, std::string& at_key, uint32_t& recno) {
  // All five tag calls position the one relation_cursor held by this handle, so TagNext and
  // TagPrev step from the entry the previous call left there.
  return Report(table->TagSeekEntry(tag, key, relation_cursor), relation_cursor, at_key, recno);
}
int DATA4::TagFirst(int tag, std::string& at_key, uint32_t& recno) {
  return Report(table->TagFirstEntry(tag, relation_cursor), relation_cursor, at_key, recno);
}
int DATA4::TagLast(int tag, std::string& at_key, uint32_t& recno) {
  return Report(table->TagLastEntry(tag, relation_cursor), relation_cursor, at_key, recno);
}
int DATA4::TagNext(int tag, std::string& at_key, uint32_t& recno) {
  return Report(table->TagNextEntry(tag, relation_cursor), relation_cursor, at_key, recno);
}
int DATA4::TagPrev(int tag, std::string& at_key, uint32_t& recno) {
  return Report(table->TagPrevEntry(tag, relation_cursor), relation_cursor, at_key, recno);
}
// The owner that closes this way has no caller to tell.
void DATA4::Close() { (void)d4close(this); }

RELATE4* relate4init(DATA4* data) {
  // A null or closed handle gives null. Otherwise the DATA4 is handed to the relation layer as its
  // RelationTable base.
  return TableOf(data) ? relate4init(static_cast<RelationTable*>(data)) : nullptr;
}

// Resets the context to its defaults and marks it initialised; the name, version, size and flag
// arguments are ignored. Only a null context fails, with kErrMemory.
int code4initLow(CODE4* code, const char*, long, long, long) {
  if (!code) return kErrMemory;
  code->errOpen = 1;
  code->errDefaultUnique = kDuplicate;
  code->errOff = 0;
  code->autoOpen = 1;
  code->safety = 0;
  code->errorCode = 0;
  code->initialised = true;
  return kDone;
}

// Flushes each open table and carries on past failures, returning the last failing code or kDone.
// Tables stay open and stay in the list. errorCode is cleared at the end, so a flush failure shows
// only in the return value.
int code4initUndo(CODE4* code) {
  if (!code) return kErrMemory;
  int result = kDone;
  for (DATA4* data : code->open) {
    int rc = data->table->Flush();
    if (rc != kDone) result = rc;
  }
  code->initialised = false;
  code->errorCode = 0;
  return result;
}

// The context argument is not used; the text depends on the code alone.
const char* error4text(CODE4*, int error) { return ResultText(error); }

DATA4* d4open(CODE4* code, const char* path) {
  if (!code || !path) return nullptr;
  std::unique_ptr<Table> table;
  // The context's autoOpen setting is passed to Table::Open as a flag. When the open fails, the
  // code is stored and no handle is created.
  int rc = Table::Open(path, code->autoOpen != 0, table);
  if (rc != kDone) {
    Fail(code, rc);
    return nullptr;
  }
  return Wrap(code, std::move(table));
}

// The clone gets its own DATA4, fields and tags, but shares the context. A failed Clone is
// reported as kNoOpen, whatever the reason.
DATA4* d4openClone(DATA4* data) {
  if (!TableOf(data)) return nullptr;
  auto clone = data->table->Clone();
  if (!clone) {
    Fail(data->code, kNoOpen);
    return nullptr;
  }
  return Wrap(data->code, std::move(clone));
}

DATA4* d4create(CODE4* code, const char* path, const FIELD4INFO* fields, const TAG4INFO* tags) {
  // Both arrays end at the first entry whose name is null. tags may itself be null, meaning no
  // tags. Null expression or filter texts become empty strings before Table::Create sees them.
  if (!code || !path || !fields) return nullptr;
  std::vector<FieldInfo> list;
  for (const FIELD4INFO* f = fields; f->name; ++f)
    list.push_back(FieldInfo{f->name, static_cast<char>(f->type), f->len, f->dec});
  std::vector<TagDefinition> tag_list;
  for (const TAG4INFO* t = tags; t && t->name; ++t)
    tag_list.push_back(TagDefinition{t->name, t->expression ? t->expression : "",
                                     t->filter ? t->filter : "", t->unique != 0,
                                     t->descending != 0});
  std::unique_ptr<Table> table;
  int rc = Table::Create(path, list, tag_list, table);
  if (rc != kDone) {
    Fail(code, rc == kNoCreate ? kNoCreate : rc);
    return nullptr;
  }
  return Wrap(code, std::move(table));
}

// The handle is freed even when Close fails, so the caller must not touch data afterwards,
// whatever the result.
int d4close(DATA4* data) {
  if (!TableOf(data)) return kErrMemory;
  int rc = data->table->Close();
  if (rc != kDone) Fail(data->code, rc);
  Unwrap(data);
  return rc;
}

int d4numFields(DATA4* data) { return TableOf(data) ? data->table->FieldCount() : 0; }

FIELD4* d4fieldJ(DATA4* data, int j) {
  // j counts from 1: d4fieldJ(data, 1) gives fields[0], and 0 or anything past the field count
  // gives null.
  if (!TableOf(data) || j < 1 || j > static_cast<int>(data->fields.size())) return nullptr;
  return data->fields[static_cast<size_t>(j - 1)].get();
}

FIELD4* d4field(DATA4* data, const char* name) {
  if (!TableOf(data) || !name) return nullptr;
  int i = data->table->FieldIndex(name);
  return i < 0 ? nullptr : data->fields[static_cast<size_t>(i)].get();
}

// -1 marks a null or closed handle.
long d4recCountDo2(DATA4* data) { return TableOf(data) ? static_cast<long>(data->table->RecordCount()) : -1; }
int d4recCountLive(DATA4* data, long* count) {
  *count = 0;
  if (!TableOf(data)) return kErrMemory;
  uint32_t live = 0;
  const int rc = data->table->CountLive(live);
  if (rc == kDone) *count = static_cast<long>(live);
  return Fail(data->code, rc);
}
long d4recNo(DATA4* data) { return TableOf(data) ? static_cast<long>(data->table->RecordNumber()) : -1; }

int d4go(DATA4* data, long recno) {
  if (!TableOf(data)) return kErrMemory;
  // Record numbers start at 1 and must fit in 32 bits. Anything else is refused as
  // kErrRecordNumber before the table is touched.
  if (recno < 1 || recno > UINT32_MAX) return Fail(data->code, kErrRecordNumber);
  return Outcome(data, data->table->Go(static_cast<uint32_t>(recno)));
}

// A missing table reports both end and beginning of file (1), so a loop that tests either one
// stops at once.
int d4eof(DATA4* data) { return TableOf(data) ? data->table->Eof() : 1; }
int d4bof(DATA4* data) { return TableOf(data) ? data->table->Bof() : 1; }
int d4flush(DATA4* data) { return TableOf(data) ? Outcome(data, data->table->Flush()) : kErrMemory; }
int d4commit(DATA4* data) { return TableOf(data) ? Outcome(data, data->table->Commit()) : kErrMemory; }

// The memo-entries argument is ignored.
int d4appendStart(DATA4* data, int) {
  return TableOf(data) ? Outcome(data, data->table->AppendStart()) : kErrMemory;
}

int d4append(DATA4* data) {
  if (!TableOf(data)) return kErrMemory;
  // Unlike the positioning calls, any result other than kDone is stored in errorCode, positive
  // ones such as kDuplicate included.
  int rc = data->table->Append();
  if (rc != kDone) Fail(data->code, rc);
  return rc;
}

int d4delete(DATA4* data) { return TableOf(data) ? data->table->Delete() : kErrMemory; }
int d4recall(DATA4* data) { return TableOf(data) ? data->table->Recall() : kErrMemory; }
// Any unusable handle reads as not deleted.
int d4deleted(DATA4* data) { return TableOf(data) && data->table->Deleted() ? 1 : 0; }
int d4top(DATA4* data) { return TableOf(data) ? Outcome(data, data->table->Top()) : kErrMemory; }
int d4bottom(DATA4* data) { return TableOf(data) ? Outcome(data, data->table->Bottom()) : kErrMemory; }
int d4skip(DATA4* data, long count) {
  return TableOf(data) ? Outcome(data, data->table->Skip(count)) : kErrMemory;
}

TAG4* d4tag(DATA4* data, const char* name) {
  if (!TableOf(data) || !name) return nullptr;
  int t = data->table->TagIndex(name);
  return t < 0 ? nullptr : data->tags[static_cast<size_t>(t)].get();
}

void d4tagSelect(DATA4* data, TAG4* tag) {
  if (!TableOf(data)) return;
  // A null tag, or a tag that belongs to another table, selects -1, which d4tagSelected reads back
  // as null.
  data->table->SelectTag(tag && tag->data == data ? tag->index : -1);
}

TAG4* d4tagSelected(DATA4* data) {
  if (!TableOf(data)) return nullptr;
  int t = data->table->SelectedTag();
  return t < 0 ? nullptr : data->tags[static_cast<size_t>(t)].get();
}

int d4seek(DATA4* data, const char* text) {
  if (!TableOf(data) || !text) return kErrMemory;
  return Outcome(data, data->table->Seek(text));
}
int d4seekDouble(DATA4* data, double value) {
  return TableOf(data) ? Outcome(data, data->table->SeekNumber(value)) : kErrMemory;
}
int d4seekNext(DATA4* data, const char* text) {
  if (!TableOf(data) || !text) return kErrMemory;
  return Outcome(data, data->table->SeekNext(text));
}
int d4seekNextDouble(DATA4* data, double value) {
  return TableOf(data) ? Outcome(data, data->table->SeekNextNumber(value)) : kErrMemory;
}

int d4changeLayout(CODE4* code, const char* path, const FIELD4INFO* fields, const TAG4INFO* tags, int drop_deleted) {
  // The lists are built as in d4create, with one difference: a null tags array passes nullptr to
  // ChangeLayout, while an array holding only its null terminator passes an empty list.
  if (!code || !path || !fields) return kErrMemory;
  std::vector<FieldInfo> list;
  for (const FIELD4INFO* f = fields; f->name; ++f)
    list.push_back(FieldInfo{f->name, static_cast<char>(f->type), f->len, f->dec});
  std::vector<TagDefinition> tag_list;
  for (const TAG4INFO* t = tags; t && t->name; ++t)
    tag_list.push_back(TagDefinition{t->name, t->expression ? t->expression : "", t->filter ? t->filter : "",
                                     t->unique != 0, t->descending != 0});
  const int rc = Table::ChangeLayout(path, list, tags ? &tag_list : nullptr, drop_deleted != 0);
  return rc == kDone ? kDone : Fail(code, rc);
}

std::string d4layoutPath(const char* path) { return path ? Table::LayoutPath(path) : std::string(); }

int d4commitLayout(CODE4* code, const char* path) {
  if (!code || !path) return kErrMemory;
  const int rc = Table::CommitLayout(path);
  return rc == kDone ? kDone : Fail(code, rc);
}

// Pack results go through Fail, so any result other than kDone, positive ones included, stays in
// the context.
int d4pack(DATA4* data) { return TableOf(data) ? Fail(data->code, data->table->Pack()) : kErrMemory; }
int d4packMemos(DATA4* data) {
  return TableOf(data) ? Fail(data->code, data->table->Pack(true)) : kErrMemory;
}
int d4memoCompress(DATA4* data) {
  return TableOf(data) ? Fail(data->code, data->table->MemoCompress()) : kErrMemory;
}

INDEX4* d4index(DATA4* data, const char*) {
  // Each table has at most one index handle, the INDEX4 embedded in its DATA4. The name argument
  // is ignored, and null means the table has no index.
  if (!TableOf(data) || !data->table->HasIndex()) return nullptr;
  return &data->index;
}

int i4reindex(INDEX4* index) {
  if (!index || !TableOf(index->data)) return kErrMemory;
  return Fail(index->data->code, index->data->table->Reindex());
}

int d4zap(DATA4* data, long first, long count) {
  if (!TableOf(data)) return kErrMemory;
  // first counts from 1 and count may be 0. Both are clamped to UINT32_MAX before the cast so a
  // large long cannot wrap; for example, first 5000000000 becomes 4294967295.
  if (first < 1 || count < 0) return Fail(data->code, kErrRecordNumber);
  const uint32_t f = static_cast<uint32_t>(std::min<long>(first, UINT32_MAX));
  const uint32_t c = static_cast<uint32_t>(std::min<long>(count, UINT32_MAX));
  return Fail(data->code, data->table->Zap(f, c));
}

int d4remove(DATA4* data) {
  if (!TableOf(data)) return kErrMemory;
  // As in d4close, the handle is freed whatever Remove returns.
  int rc = data->table->Remove();
  if (rc != kDone) Fail(data->code, rc);
  Unwrap(data);
  return rc;
}

const char* t4alias(TAG4* tag) {
  // A missing tag gives an empty string. The returned pointer views the table's own tag definition
  // and lives as long as that definition.
  return tag && TableOf(tag->data) ? tag->data->table->Tag(tag->index).name.c_str() : "";
}
const char* t4expr(TAG4* tag) {
  return tag && TableOf(tag->data) ? tag->data->table->Tag(tag->index).expression.c_str() : "";
}
const char* t4filter(TAG4* tag) {
  return tag && TableOf(tag->data) ? tag->data->table->Tag(tag->index).filter.c_str() : "";
}
short t4unique(TAG4* tag) {
  // A unique tag reports the context's errDefaultUnique (kDuplicate, 20, by default) rather than
  // 1. A non-unique or missing tag gives 0.
  if (!tag || !TableOf(tag->data) || !tag->data->table->Tag(tag->index).unique) return 0;
  return static_cast<short>(tag->data->code->errDefaultUnique);
}

const char* f4str(FIELD4* field) {
  Table* table = TableOf(field);
  if (!table) return "";
  // The text is copied into the field handle's own buffer, so the pointer stays valid until the
  // next f4str or f4memoStr on the same FIELD4.
  field->text.assign(table->RawField(field->index));
  return field->text.c_str();
}

int f4assign(FIELD4* field, const char* text) {
  Table* table = TableOf(field);
  if (!table || !text) return kErrMemory;
  int rc = table->AssignText(field->index, text);
  return rc == kDone ? rc : Fail(field->data->code, rc);
}

const char* f4memoStr(FIELD4* field) {
  Table* table = TableOf(field);
  if (!table) return "";
  // A non-memo field falls back to f4str. After a failed memo read the buffer is still returned,
  // holding whatever ReadMemo left in it.
  if (table->Field(field->index).type != 'M') return f4str(field);
  int rc = table->ReadMemo(field->index, field->text);
  if (rc != kDone) Fail(field->data->code, rc);
  return field->text.c_str();
}

int f4memoRead(FIELD4* field, std::string& text) {
  text.clear();
  Table* table = TableOf(field);
  if (!table) return kErrMemory;
  if (table->Field(field->index).type != 'M') {
    text = f4str(field);
    // Success is reported as a plain 0, the same value as kDone.
    return 0;
  }
  const int rc = table->ReadMemo(field->index, text);
  if (rc == kDone) return 0;
  text.clear();
  return Fail(field->data->code, rc);
}

int f4memoAssign(FIELD4* field, const char* text) {
  Table* table = TableOf(field);
  if (!table || !text) return kErrMemory;
  return table->AssignMemo(field->index, text);
}

unsigned f4memoLen(FIELD4* field) {
  Table* table = TableOf(field);
  if (!table) return 0;
  // For a non-memo field this is the declared width, not the length of the trimmed text.
  if (table->Field(field->index).type != 'M') return static_cast<unsigned>(table->Field(field->index).width);
  return static_cast<unsigned>(table->MemoText(field->index).size());
}

long f4longOf(double value) {
  // Truncates toward zero, then clamps at plus or minus 9.2e18, just inside the 64-bit range. So
  // 1e19 gives INT64_MAX rather than an out-of-range conversion, and -3.9 gives -3.
  const double v = std::trunc(value);
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<long>(v);
}

long f4long(FIELD4* field) {
  Table* table = TableOf(field);
  return table ? f4longOf(table->Number(field->index)) : 0;
}

void f4doubles(FIELD4* const* fields, int count, double* out) {
  // Every field is read from the first field's table. A count of 0 or less, or an unusable first
  // field, fills out with zeros, and with nothing at all when count is 0 or less.
  Table* table = count > 0 ? TableOf(fields[0]) : nullptr;
  if (!table) {
    std::fill(out, out + std::max(count, 0), 0.0);
    return;
  }
  int indexes[256];
  // Indexes go to Numbers in batches of at most 256; 600 fields, for example, make calls of 256,
  // 256 and 88.
  for (int start = 0; start < count; start += 256) {
    const int n = std::min(256, count - start);
    for (int i = 0; i < n; ++i) indexes[i] = fields[start + i]->index;
    table->Numbers(indexes, n, out + start);
  }
}

int f4assignLong(FIELD4* field, long value) {
  // The value passes through a double, so integers beyond 2^53 lose their lowest digits.
  return f4assignDouble(field, static_cast<double>(value));
}

double f4double(FIELD4* field) {
  Table* table = TableOf(field);
  return table ? table->Number(field->index) : 0.0;
}

int f4assignDouble(FIELD4* field, double value) {
  Table* table = TableOf(field);
  if (!table) return kErrMemory;
  int rc = table->AssignNumber(field->index, value);
  return rc == kDone ? rc : Fail(field->data->code, rc);
}

const char* f4name(FIELD4* field) {
  Table* table = TableOf(field);
  return table ? table->Field(field->index).name.c_str() : "";
}
int f4type(FIELD4* field) {
  Table* table = TableOf(field);
  return table ? table->Field(field->index).type : 0;
}
unsigned f4len(FIELD4* field) {
  Table* table = TableOf(field);
  return table ? static_cast<unsigned>(table->Field(field->index).width) : 0;
}
int f4decimals(FIELD4* field) {
  Table* table = TableOf(field);
  return table ? table->Field(field->index).decimals : 0;
}

unsigned u4ncpy(char* destination, const char* source, unsigned size) {
  // Stops at the end of source or after size - 1 bytes, and always ends the text. A null source
  // leaves an empty string. With size 4 and source "hello", it copies "hel" and returns 3.
  if (!destination || size == 0) return 0;
  unsigned n = 0;
  if (source)
    while (n + 1 < size && source[n]) {
      destination[n] = source[n];
      ++n;
    }
  destination[n] = '\0';
  return n;
}

int file4open(FILE4* file, CODE4* code, const char* path, int) {
  // The file is always opened read-write; the last argument is ignored. A null file or path
  // returns kNoOpen without touching the context.
  if (!file || !path) return kNoOpen;
  file->code = code;
  if (!file->file.Open(path, PagedFile::Mode::kReadWrite)) return Fail(code, kNoOpen);
  return kDone;
}

int file4readAll(FILE4* file, long position, void* buffer, unsigned length) {
  // A negative position is refused before the cast to uint64_t, which would turn it into a huge
  // offset.
  if (!file || !buffer || position < 0) return kErrRead;
  return file->file.Read(static_cast<uint64_t>(position), buffer, length) ? kDone
                                                                          : Fail(file->code, kErrRead);
}

unsigned long file4lenLow(FILE4* file) { return file ? file->file.Size() : 0; }

int file4write(FILE4* file, long position, const void* buffer, unsigned length) {
  if (!file || !buffer || position < 0) return kErrWrite;
  return file->file.Write(static_cast<uint64_t>(position), buffer, length)
             ? kDone
             : Fail(file->code, kErrWrite);
}

int file4close(FILE4* file) {
  // Always reports kDone.
  if (file) file->file.Close();
  return kDone;
}

void c4trimN(char* text, int size) {
  // First ends the text inside the buffer, at its first nul or at byte size - 1, then strips
  // trailing blanks. "ab  " in an 8-byte buffer becomes "ab".
  if (!text || size <= 0) return;
  int n = 0;
  while (n < size - 1 && text[n]) ++n;
  text[n] = '\0';
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

}  // namespace mv::xbase
