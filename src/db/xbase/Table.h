// A table: its data file, memo file and compound index kept in step, and a cursor over it.
//
// What this layer guarantees:
// - Every open of the same data file in the process shares one set of files (and one index
//   cache), so a change made through one handle is seen by every other handle at once.
// - A record change is written in this order: the index's changing mark, new memos, the
//   record bytes (the header count last for an append), then the index entries. A crash at
//   any point leaves a data file with every record that was complete before; an index that
//   may be out of step carries the changing mark and is reported as damaged when opened.
// - Every tag is kept in step incrementally on append, update and delete; a unique tag that
//   already holds a key refuses the write (kDuplicate) before anything is written. Records a
//   tag's filter rejects (".NOT. DELETED()") are not in that tag.
// - Pack and memo compression build new files beside the old ones and rename them into
//   place. A memo compression writes a commit mark once both new files are complete and on
//   disk: an interrupted compression is completed at the next open when the mark exists, and
//   discarded (the table kept as it was) when it does not. A failure before the mark removes
//   the new files.
// - A memo that cannot be read is reported (SetMemoDamageReporter), never dropped silently.
// - Changes to the current record are buffered and written when the cursor moves, the table
//   is flushed or closed, as xBase engines do. An append's record (its memos first) and the
//   header count are in the files when Append returns; index nodes may stay changed in memory
//   until the table is flushed or closed (the changing mark covers a crash meanwhile).
// - A move through a tag (seek, skip, top, bottom) positions on its record without reading it;
//   the record is read when first looked at or changed, and a failure of that read is reported
//   by the table's next step (its fields read as blanks meanwhile).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/xbase/DbfFile.h"
#include "db/xbase/IndexFile.h"
#include "db/xbase/MemoFile.h"
#include "db/xbase/RecordSource.h"
#include "db/xbase/TagKey.h"

namespace mv::xbase {

struct TagDefinition {
  std::string name;
  std::string expression;
  std::string filter;  // empty = every record
  bool unique = false;
  bool descending = false;
};

struct TableFiles;

// A record on its way into a new layout (Table::CopyIntoLayout): the old record's values by the
// old layout's field numbers, and the new record's numbers to set by the new layout's.
class LayoutRow {
 public:
  uint32_t recno = 0;  // the old record's number
  // Field numbers by name (-1 when the layout has none).
  int OldField(std::string_view name) const;
  int NewField(std::string_view name) const;
  // The old record's number (blank or no field: 0) and text (trailing blanks dropped).
  double OldNumber(int field) const;
  std::string_view OldText(int field) const;
  // Sets a number field of the new record: kDone, or kErrFieldValue when it does not fit.
  int SetNumber(int field, double value);

 private:
  friend class Table;
  const std::vector<FieldInfo>* old_fields_ = nullptr;
  const std::vector<FieldInfo>* new_fields_ = nullptr;
  const std::vector<int>* old_offsets_ = nullptr;
  const std::vector<int>* new_offsets_ = nullptr;
  const std::string* old_record_ = nullptr;
  std::string* new_record_ = nullptr;
};

// How CopyIntoLayout goes: whether deleted records are left out, a step before each record
// (false stops the copy with kStopped) and a step that completes each new record.
struct LayoutCopy {
  bool drop_deleted = true;
  bool zero_new_numbers = false;  // number fields without an old field get 0, not blanks
  std::function<bool(uint32_t recno, uint32_t count)> proceed;
  std::function<int(LayoutRow& row)> fill;
};

// Told of every memo that cannot be read (its block or length lies outside the memo file):
// `dropped` when a memo compression had to leave it out of the new memo file. The reporter may
// be called from any thread that uses a table; none is installed at first.
using MemoDamageReporter = std::function<void(const std::string& table_path, uint32_t recno,
                                              const std::string& field, bool dropped)>;
MemoDamageReporter SetMemoDamageReporter(MemoDamageReporter reporter);

class Table final : public RecordSource {
 public:
  ~Table() override;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Opens a table by the path of its data file (".dbf" may be left out). Without the index,
  // the table has no tags. kDone, kNoOpen, kErrData (damaged data or memo file) or kErrIndex.
  [[nodiscard]] static int Open(const std::string& path, bool with_index, std::unique_ptr<Table>& out);
  // Creates (replacing) the table's files. kDone, kNoCreate, kErrData or kErrTagExpression.
  [[nodiscard]] static int Create(const std::string& path, const std::vector<FieldInfo>& fields,
                                  const std::vector<TagDefinition>& tags, std::unique_ptr<Table>& out);
  // A second handle on the same files with its own cursor.
  std::unique_ptr<Table> Clone() const;
  // Writes what is pending and clears the index's changing mark (the files agree again);
  // the files close with their last handle.
  [[nodiscard]] int Close();
  // What Close writes, with the table kept open: a process killed after it leaves files that
  // open as they are, without a rebuild.
  [[nodiscard]] int Commit();
  // Closes the table and deletes its files.
  int Remove();

  // Gives the closed table at `path` a new layout: every record is copied into new files
  // beside it (`<base>.lay.dbf`, `.lay.fpt`, `.lay.cdx`), each field of the new layout taking
  // the value of the old field of the same name (blank when there is none), memos copied whole;
  // deleted records are left out when `drop_deleted`, else copied with their flag. The index
  // gets `tags`, or with null the tags the old index has. Once the new files are complete and
  // on disk a commit mark (`<base>.lay`) is written and they are renamed over the old ones;
  // an interrupted change is finished by the next open when the mark exists, and discarded
  // (the old table kept whole) when it does not. A value that the new layout cannot hold
  // (a narrower text, a number that no longer fits, another type) refuses the change with
  // kErrFieldValue before anything is replaced. kLocked when the table is open in this process.
  static int ChangeLayout(const std::string& path, const std::vector<FieldInfo>& fields,
                          const std::vector<TagDefinition>* tags, bool drop_deleted);
  // Writes a new table at `to_path` with the layout `fields` and the tags `tags` (null: those of
  // the table at `from_path`) holding every record of the table at `from_path` (which must not
  // be open in this process), as ChangeLayout copies them, the index built once at the end and
  // the files synced. `copied` gets the number of records written. A failure or a stop removes
  // the new files; the old table is never changed.
  static int CopyIntoLayout(const std::string& from_path, const std::string& to_path,
                            const std::vector<FieldInfo>& fields, const std::vector<TagDefinition>* tags,
                            const LayoutCopy& copy, uint32_t* copied);
  // Where a new layout of the table at `path` is prepared: `<base>.lay.dbf`.
  static std::string LayoutPath(const std::string& path);
  // Puts a table prepared (complete and closed) at LayoutPath(path) in place of the table at
  // `path`, under the commit mark, as ChangeLayout does. kNoOpen when nothing is prepared;
  // kLocked (the prepared files removed) when either table is open in this process.
  [[nodiscard]] static int CommitLayout(const std::string& path);

  // RecordSource: the current record.
  int FieldCount() const override;
  int FieldIndex(std::string_view name) const override;
  const FieldInfo& Field(int index) const override;
  std::string_view RawField(int index) const override;
  std::string MemoText(int index) const override;
  bool Deleted() const override;

  const std::string& path() const;
  uint32_t RecordCount() const;
  uint32_t RecordNumber() const { return recno_; }
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }

  // Field values of the current record. Assignments fail with kErrFieldValue when a number
  // does not fit even without decimals; the record then refuses to be written.
  // The memo text of a field of the current record: kDone, or kErrData when the memo's
  // block lies outside the memo file (the text is then empty).
  int ReadMemo(int field, std::string& text) const;
  double Number(int field) const;
  // Number() of `count` fields into `out`, the record looked at once.
  void Numbers(const int* fields, int count, double* out) const;
  [[nodiscard]] int AssignText(int field, std::string_view text);
  [[nodiscard]] int AssignNumber(int field, double value);
  [[nodiscard]] int AssignMemo(int field, std::string_view text);

  // Moves; each writes a changed current record first.
  [[nodiscard]] int Go(uint32_t recno);
  int Top();
  int Bottom();
  int Skip(long count);
  // Writes the changed current record and the index nodes that changes keep in memory.
  [[nodiscard]] int Flush();

  // Append: a blank record to fill, then write it.
  [[nodiscard]] int AppendStart();
  [[nodiscard]] int Append();
  [[nodiscard]] int Delete();
  [[nodiscard]] int Recall();

  int TagCount() const;
  int TagIndex(std::string_view name) const;
  const TagSpec& Tag(int tag) const;
  void SelectTag(int tag) { tag_ = tag; }  // -1 = record order
  int SelectedTag() const { return tag_; }
  // Exact seeks on the selected tag (the first tag when none is selected): kDone on a match,
  // kAfter (positioned on the next key) or kEof. A text shorter than the key matches its
  // start; a longer text is cut to the key's length.
  int Seek(std::string_view text);
  int SeekNumber(double value);
  // The next record with the same key after the current one, else as Seek.
  int SeekNext(std::string_view text);
  int SeekNextNumber(double value);
  // The key of the current record in a tag ("" when the tag's filter rejects it).
  std::string CurrentKey(int tag) const;
  // Tag positions that leave the current record alone (query relations walk tags with
  // them): kDone on an entry, kEof past the end, kBof before the start. Pending changes of
  // the current record are written first.
  int TagSeekEntry(int tag, std::string_view key, IndexFile::Cursor& cursor);
  int TagFirstEntry(int tag, IndexFile::Cursor& cursor);
  int TagLastEntry(int tag, IndexFile::Cursor& cursor);
  int TagNextEntry(int tag, IndexFile::Cursor& cursor);
  int TagPrevEntry(int tag, IndexFile::Cursor& cursor);

  // Leaves the deleted records out and reindexes; with `compress_memos` the memo file is
  // compressed in the same rewrite (MemoCompress's files and commit mark).
  [[nodiscard]] int Pack(bool compress_memos = false);
  // The records that are not deleted: the entries of a tag that holds exactly those (filtered
  // by .NOT. DELETED() alone, not unique), else counted from the records' deleted flags.
  int CountLive(uint32_t& count);
  [[nodiscard]] int MemoCompress();
  [[nodiscard]] int Reindex();
  // Removes `count` records from `first` on (deleted or not), then reindexes.
  [[nodiscard]] int Zap(uint32_t first, uint32_t count);
  bool HasIndex() const;

 private:
  explicit Table(std::shared_ptr<TableFiles> files);
  int Load(uint32_t recno);
  // Reads record `recno` into disk_; a walk record by record (the next or previous of the
  // last one read) takes its records from a run read ahead in one go.
  int ReadRecord(uint32_t recno);
  int End(bool first);  // Top or Bottom
  int TagReady(int tag);  // flushes; kNoTag for a tag the table does not have
  void SetEof();
  int Position(const IndexFile::Cursor& cursor);
  // Puts the tag position on the current record, whose key in the selected tag is `key`.
  void Follow(const std::string& key);
  int SeekKey(const std::string& key, bool next);
  std::string KeyText(std::string_view text) const;
  void Keys(const std::string& record, std::vector<std::string>& keys,
            std::vector<bool>& in) const;
  [[nodiscard]] int WriteMemos();
  // Writes a changed current record (what every move does first). The writer's lock that
  // appends keep is dropped unless keep_append_lock (the next append starts).
  [[nodiscard]] int WritePending(bool keep_append_lock = false);
  // Checks the unique tags (old keys: an update), sets the index's changing mark and
  // writes the new memos: everything that comes before the record bytes.
  int BeginWrite(const std::vector<std::string>& keys, const std::vector<bool>& in,
                 const std::vector<std::string>* old_keys, const std::vector<bool>* old_in);
  // The entries of every tag, as IndexFile::Build takes them once sorted.
  using TagEntries = std::vector<std::vector<IndexEntry>>;
  // Writes the records `keep` (ascending) into new files that replace the table's. With
  // `entries`, the index gets its changing mark first and the tag entries of the records under
  // their new numbers are collected (for BuildIndex).
  [[nodiscard]] int Rewrite(const std::vector<uint32_t>& keep, bool compress_memos, TagEntries* entries);
  // Sorts the entries and builds every tag from them (the caller holds the writer's lock).
  [[nodiscard]] int BuildIndex(TagEntries& entries);
  void Discard();

  std::shared_ptr<TableFiles> files_;
  // Reads the current record when a seek left it unread, or takes it from disk_ when an
  // append left record_ behind.
  void Fetch() const {
    if (unread_ || record_behind_) FetchUnread();
  }
  void FetchUnread() const;

  mutable std::string record_;
  mutable std::string disk_;
  mutable const std::string* view_ = nullptr;
  // Memo texts assigned to the current record, in field order. Clearing keeps the slots and
  // their buffers, so that a record filled per append allocates nothing once warmed up.
  class PendingMemos {
   public:
    const std::string* Find(int field) const;
    void Assign(int field, std::string_view text);
    void Clear() { used_ = 0; }
    size_t size() const { return used_; }
    int field(size_t i) const { return slots_[i].field; }
    const std::string& text(size_t i) const { return slots_[i].text; }

   private:
    struct Slot {
      int field = 0;
      std::string text;
    };
    std::vector<Slot> slots_;
    size_t used_ = 0;
  };
  PendingMemos memos_;
  // WriteMemos' lists, kept from one record to the next.
  std::vector<int> memo_fields_;
  std::vector<const std::string*> memo_texts_;
  std::vector<uint32_t> memo_blocks_;
  uint32_t recno_ = 0;
  bool eof_ = true;
  bool bof_ = false;
  bool changed_ = false;
  bool appending_ = false;
  mutable bool unread_ = false;   // positioned by a seek; the record not read yet
  // An append moved its record into disk_ without copying it back: record_ holds old bytes
  // until the record is looked at (the next append's start overwrites it anyway).
  mutable bool record_behind_ = false;
  mutable int read_error_ = 0;    // the failure of that later read, for the next step to report
  int pending_error_ = 0;
  int tag_ = -1;
  IndexFile::Cursor cursor_;
  // Records read ahead by a walk: records ahead_first_ .. ahead_first_ + ahead_count_ - 1 as
  // the data file held them under generation ahead_generation_; used only while it stands.
  std::string ahead_;
  uint32_t ahead_first_ = 0;
  uint32_t ahead_count_ = 0;
  uint64_t ahead_generation_ = 0;
  int64_t ahead_since_ = 0;  // CoarseMilliseconds() of the read
  static constexpr int64_t kAheadMilliseconds = 50;
  uint32_t last_read_ = 0;
  // Whether the current record was read as the next one of a walk: its memos are then read
  // through memo_run_, which stands while the data file's generation is memo_run_generation_
  // and for kAheadMilliseconds from memo_run_since_, the CoarseMilliseconds() of its read.
  mutable bool walked_ = false;
  mutable MemoRun memo_run_;
  mutable uint64_t memo_run_generation_ = 0;
  mutable int64_t memo_run_since_ = 0;
};

}  // namespace mv::xbase
