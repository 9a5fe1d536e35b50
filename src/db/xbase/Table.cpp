#include "db/xbase/Table.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "db/xbase/Errors.h"
#include "db/xbase/Expression.h"

namespace mv::xbase {

struct TableFiles {
  std::string base;
  std::string dbf_path, fpt_path, cdx_path;
  DbfFile dbf;
  MemoFile memo;
  IndexFile index;
  bool has_index = false;
  std::vector<TagKey> keys;

  bool stale_marked = false;
  // Appends keep the data file's writer lock from one to the next (since this time), and reuse
  // the buffers of their keys.
  int64_t append_lock_since = 0;  // CoarseMilliseconds()
  std::vector<std::string> append_keys;
  std::vector<bool> append_in;

  ~TableFiles() {
    // A failed change keeps the changing mark, so the next open rebuilds the index.
    if (has_index) (void)index.EndChange();
  }

  // Before a write through a table opened without its index: the index on disk falls out
  // of step, so it gets the changing mark (and stays marked) and the next open with the
  // index reports it as damaged instead of serving stale keys.
  int MarkIndexStale() {
    if (has_index || stale_marked || !FileExists(cdx_path)) return kDone;
    IndexFile stale;
    if (stale.Open(cdx_path, true) == kDone && stale.BeginChange() != kDone) return kErrWrite;
    stale_marked = true;
    return kDone;
  }
};

namespace {

std::mutex g_open_mutex;
std::map<std::string, std::weak_ptr<TableFiles>>& OpenFiles() {
  static std::map<std::string, std::weak_ptr<TableFiles>> open;
  return open;
}

std::string BaseName(const std::string& path) {
  if (path.size() > 4) {
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == ".dbf") return path.substr(0, path.size() - 4);
  }
  return path;
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  ::free(real);
  return out;
}

// A monotonic clock in milliseconds that is cheap to read on every append (its resolution, a
// few milliseconds, is plenty for the append lock's 100 ms turns).
int64_t CoarseMilliseconds() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Holds the writer's lock on the data file for one change. A wait that the lock-wait hooks gave
// up leaves the change undone: given_up() is then true and the caller returns kStopped. A lock
// that cannot be had for another reason lets the change go on unlocked, as before.
class WriteLock {
 public:
  // A lock not had lets the change go on unlocked (see above); given_up() tells a stop.
  explicit WriteLock(PagedFile& file, bool may_give_up = true) : file_(file) {
    (void)file_.LockForWrite(may_give_up);
  }
  ~WriteLock() { file_.Unlock(); }
  bool given_up() const { return file_.lock_given_up(); }

 private:
  PagedFile& file_;
};

int CompileTags(TableFiles& files, std::vector<TagSpec>& specs) {
  const std::vector<FieldInfo>& fields = files.dbf.fields();
  files.keys.clear();
  for (TagSpec& tagSpec : specs) {
    TagKey key;
    if (key.Compile(tagSpec.expression, tagSpec.filter, fields) != kDone) return kErrTagExpression;
    if (tagSpec.key_length != 0 && tagSpec.key_length != key.length()) return kErrIndex;
    tagSpec.key_length = key.length();
    tagSpec.numeric = key.numeric();
    files.keys.push_back(std::move(key));
  }
  return kDone;
}

int AttachIndex(TableFiles& files) {
  int rc = files.index.Open(files.cdx_path, true);
  if (rc != kDone) return kErrIndex;
  std::vector<TagSpec> specs = files.index.tags();
  if (CompileTags(files, specs) != kDone) {
    files.index.Close();
    return kErrIndex;
  }
  for (size_t t = 0; t < specs.size(); ++t) files.index.SetNumeric(static_cast<int>(t), specs[t].numeric);
  files.has_index = true;
  return kDone;
}

// The files of a memo compression: the new data and memo files, and the commit mark, made
// only once both are complete and on disk.
struct CompressFiles {
  std::string dbf, fpt, mark;
  explicit CompressFiles(const std::string& base)
      : dbf(base + ".dbf.mcp"), fpt(base + ".fpt.mcp"), mark(base + ".mcp") {}
};

// Finishes or discards a memo compression or pack that a crash interrupted. With the commit
// mark both new files are complete: whichever is not yet in place is renamed over the old one
// (the memo file first), then the mark goes. Without it the new files may be partial or
// missing: they are deleted and the table stays as it was.
void Recover(const std::string& base) {
  const CompressFiles mcp(base);
  if (FileExists(mcp.mark)) {
    bool done = true;
    if (FileExists(mcp.fpt)) done = RenameFile(mcp.fpt, base + ".fpt") && done;
    if (done && FileExists(mcp.dbf)) done = RenameFile(mcp.dbf, base + ".dbf");
    // Best effort: nothing that follows depends on the file being gone.
    if (done) (void)RemoveFile(mcp.mark);
  } else {
    if (FileExists(mcp.dbf)) (void)RemoveFile(mcp.dbf);
    if (FileExists(mcp.fpt)) (void)RemoveFile(mcp.fpt);
  }
  if (FileExists(base + ".dbf.new")) (void)RemoveFile(base + ".dbf.new");
  // A layout change: the same with its own mark and its three new files.
  const std::string lay = base + ".lay";
  if (FileExists(lay)) {
    bool done = true;
    for (const char* ext : {".fpt", ".cdx", ".dbf"}) {
      const std::string from = lay + ext;
      if (done && FileExists(from)) done = RenameFile(from, base + ext);
    }
    if (done) {
      // Best effort: the files are in place; syncing the folder and removing the mark only tidy up.
      (void)SyncFolderOf(lay);
      (void)RemoveFile(lay);
    }
  } else {
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
      // Best effort: nothing that follows depends on the file being gone.
      if (FileExists(lay + ext)) (void)RemoveFile(lay + ext);
  }
}

std::mutex g_reporter_mutex;
MemoDamageReporter& Reporter() {
  static MemoDamageReporter reporter;
  return reporter;
}

void ReportMemoDamage(const std::string& table, uint32_t recno, const std::string& field, bool dropped) {
  MemoDamageReporter reporter;
  {
    std::lock_guard<std::mutex> guard(g_reporter_mutex);
    reporter = Reporter();
  }
  if (reporter) reporter(table, recno, field, dropped);
}

uint32_t MemoBlock(std::string_view raw) {
  if (raw.size() == 4) {
    return static_cast<uint32_t>(static_cast<unsigned char>(raw[0])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(raw[1])) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(raw[2])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(raw[3])) << 24);
  }
  uint32_t block = 0;
  for (char c : raw) {
    if (c >= '0' && c <= '9') {
      if (block > (UINT32_MAX - 9) / 10) return UINT32_MAX;
      block = block * 10 + static_cast<uint32_t>(c - '0');
    }
  }
  return block;
}

// Writes the memo field of `width` bytes at `out` that points at `block` (0 = no memo).
void PutMemoField(uint32_t block, int width, char* out) {
  if (width == 4) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(block >> (8 * i));
    return;
  }
  if (block == 0 || !FormatNumberInto(block, width, 0, out)) std::memset(out, ' ', static_cast<size_t>(width));
}

}  // namespace

MemoDamageReporter SetMemoDamageReporter(MemoDamageReporter reporter) {
  std::lock_guard<std::mutex> guard(g_reporter_mutex);
  std::swap(Reporter(), reporter);
  return reporter;
}

Table::Table(std::shared_ptr<TableFiles> files) : files_(std::move(files)) {
  view_ = &record_;
  SetEof();
}

// A destructor has no caller to tell; an owner that needs the outcome calls Close first.
Table::~Table() { (void)Close(); }

int Table::Open(const std::string& path, bool with_index, std::unique_ptr<Table>& out) {
  out.reset();
  const std::string base = BaseName(path);
  const std::string dbf_path = base + ".dbf";
  std::lock_guard<std::mutex> guard(g_open_mutex);
  Recover(base);
  if (!FileExists(dbf_path)) return kNoOpen;
  const std::string key = RealPath(dbf_path);
  std::shared_ptr<TableFiles> files = OpenFiles()[key].lock();
  if (!files) {
    files = std::make_shared<TableFiles>();
    files->base = base;
    files->dbf_path = dbf_path;
    files->fpt_path = base + ".fpt";
    files->cdx_path = base + ".cdx";
    int rc = files->dbf.Open(dbf_path, true);
    if (rc != kDone) return rc;
    if (files->dbf.has_memo()) {
      rc = files->memo.Open(files->fpt_path, true);
      if (rc != kDone) return kErrData;
    }
  }
  if (with_index && !files->has_index) {
    if (FileExists(files->cdx_path)) {
      int rc = AttachIndex(*files);
      if (rc != kDone) return rc;
    } else if (files->dbf.has_index_flag()) {
      return kErrIndex;
    }
  }
  OpenFiles()[key] = files;
  out.reset(new Table(files));
  if (!with_index) out->tag_ = -2;  // opened without its index: no tags to select
  return kDone;
}

int Table::Create(const std::string& path, const std::vector<FieldInfo>& fields,
                  const std::vector<TagDefinition>& tags, std::unique_ptr<Table>& out) {
  out.reset();
  const std::string base = BaseName(path);
  auto files = std::make_shared<TableFiles>();
  files->base = base;
  files->dbf_path = base + ".dbf";
  files->fpt_path = base + ".fpt";
  files->cdx_path = base + ".cdx";
  std::lock_guard<std::mutex> guard(g_open_mutex);
  int rc = files->dbf.Create(files->dbf_path, fields, !tags.empty());
  if (rc != kDone) return rc;
  std::vector<TagSpec> specs;
  for (const TagDefinition& t : tags) {
    TagSpec tagSpec;
    tagSpec.name = t.name;
    UpperInPlace(tagSpec.name);
    tagSpec.expression = t.expression;
    tagSpec.filter = t.filter;
    tagSpec.unique = t.unique;
    tagSpec.descending = t.descending;
    specs.push_back(std::move(tagSpec));
  }
  if ((rc = CompileTags(*files, specs)) != kDone) return rc;
  if (files->dbf.has_memo()) {
    if ((rc = files->memo.Create(files->fpt_path)) != kDone) return rc;
  } else {
    // Best effort: nothing that follows depends on the file being gone.
    (void)RemoveFile(files->fpt_path);
  }
  if (!specs.empty()) {
    if ((rc = files->index.Create(files->cdx_path, specs)) != kDone) return rc;
    files->has_index = true;
  } else {
    (void)RemoveFile(files->cdx_path);
  }
  OpenFiles()[RealPath(files->dbf_path)] = files;
  out.reset(new Table(files));
  return kDone;
}

std::unique_ptr<Table> Table::Clone() const {
  if (!files_) return nullptr;
  std::unique_ptr<Table> copy(new Table(files_));
  copy->tag_ = tag_ == -2 ? -2 : -1;
  return copy;
}

int Table::Commit() {
  if (!files_) return kDone;
  int rc = Flush();
  // Once this handle's writes are out the files agree again, so the changing mark goes now and
  // not only when the last handle on the files closes: a process killed while it keeps the
  // table open (between its writes) leaves an index that opens without a rebuild.
  if (rc == kDone && files_->has_index && !files_->index.failed()) rc = files_->index.EndChange();
  return rc;
}

int Table::Close() {
  if (!files_) return kDone;
  const int rc = Commit();
  files_.reset();
  return rc;
}

int Table::Remove() {
  if (!files_) return kNoOpen;
  Discard();
  const std::string dbf = files_->dbf_path, fpt = files_->fpt_path, cdx = files_->cdx_path;
  {
    std::lock_guard<std::mutex> guard(g_open_mutex);
    OpenFiles().erase(RealPath(dbf));
  }
  files_.reset();
  bool ok = RemoveFile(dbf);
  ok = RemoveFile(cdx) && ok;
  ok = RemoveFile(fpt) && ok;
  return ok ? kDone : kErrRemove;
}

// ---- fields --------------------------------------------------------------------------

int Table::FieldCount() const { return static_cast<int>(files_->dbf.fields().size()); }

int Table::FieldIndex(std::string_view name) const { return FindField(files_->dbf.fields(), name); }

const FieldInfo& Table::Field(int index) const {
  return files_->dbf.fields()[static_cast<size_t>(index)];
}

std::string_view Table::RawField(int index) const {
  Fetch();
  const FieldInfo& f = Field(index);
  return std::string_view(*view_).substr(static_cast<size_t>(files_->dbf.FieldOffset(index)),
                                         static_cast<size_t>(f.width));
}

std::string Table::MemoText(int index) const {
  std::string text;
  ReadMemo(index, text);
  return text;
}

int Table::ReadMemo(int index, std::string& text) const {
  text.clear();
  if (view_ == &record_) {
    if (const std::string* pending = memos_.Find(index)) {
      text = *pending;
      return kDone;
    }
  }
  if (Field(index).type != 'M' || !files_->memo.IsOpen()) return kDone;
  const uint32_t block = MemoBlock(RawField(index));
  int rc = kDone;
  if (walked_) {
    // The memos read ahead serve as the records read ahead do: while no write of this process
    // has touched the data file, and within a moment of their read (a writer in another
    // process is not seen by the generation).
    const int64_t now = CoarseMilliseconds();
    if (memo_run_generation_ != files_->dbf.generation() || now - memo_run_since_ > kAheadMilliseconds) {
      memo_run_.Clear();
      memo_run_generation_ = files_->dbf.generation();
      memo_run_since_ = now;
    }
    const uint64_t runAt = memo_run_.at;
    const size_t runBytes = memo_run_.bytes.size();
    rc = files_->memo.Read(block, text, memo_run_);
    if (memo_run_.at != runAt || memo_run_.bytes.size() != runBytes) memo_run_since_ = now;
  } else {
    rc = files_->memo.Read(block, text);
  }
  if (rc != kDone) {
    text.clear();
    ReportMemoDamage(files_->dbf_path, recno_, Field(index).name, false);
  }
  return rc;
}

bool Table::Deleted() const {
  Fetch();
  return !view_->empty() && (*view_)[0] == '*';
}

const std::string& Table::path() const { return files_->dbf_path; }
uint32_t Table::RecordCount() const { return files_->dbf.count(); }

double Table::Number(int field) const { return ParseNumber(RawField(field)); }

void Table::Numbers(const int* fields, int count, double* out) const {
  Fetch();
  const std::string_view record(*view_);
  for (int i = 0; i < count; ++i) {
    const int index = fields[i];
    out[i] = ParseNumber(record.substr(static_cast<size_t>(files_->dbf.FieldOffset(index)),
                                       static_cast<size_t>(Field(index).width)));
  }
}

int Table::AssignText(int field, std::string_view text) {
  Fetch();
  const FieldInfo& f = Field(field);
  if (f.type == 'M') return AssignMemo(field, text);
  if (f.type == 'N' || f.type == 'F') return AssignNumber(field, ParseNumber(text));
  const std::string_view value = CutUtf8(text, static_cast<size_t>(f.width));
  char* out = record_.data() + files_->dbf.FieldOffset(field);
  std::memmove(out, value.data(), value.size());  // the text may be a field of this record
  std::memset(out + value.size(), ' ', static_cast<size_t>(f.width) - value.size());
  changed_ = true;
  return kDone;
}

namespace {

// A number assigned to a character field is stored as its shortest text.
[[gnu::noinline]] int AssignNumberAsText(Table& table, int field, double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return table.AssignText(field, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

}  // namespace

int Table::AssignNumber(int field, double value) {
  Fetch();
  const FieldSlot& slot = files_->dbf.Slot(field);
  if (slot.type == 'N' || slot.type == 'F') {
    changed_ = true;
    if (FormatNumberInto(value, slot.width, slot.decimals, record_.data() + slot.offset)) return kDone;
    pending_error_ = kErrFieldValue;
    return kErrFieldValue;
  }
  return slot.type == 'C' ? AssignNumberAsText(*this, field, value) : kErrFieldValue;
}

int Table::AssignMemo(int field, std::string_view text) {
  Fetch();
  if (Field(field).type != 'M') return AssignText(field, text);
  memos_.Assign(field, text);
  changed_ = true;
  return kDone;
}

const std::string* Table::PendingMemos::Find(int field) const {
  for (size_t i = 0; i < used_; ++i)
    if (slots_[i].field == field) return &slots_[i].text;
  return nullptr;
}

void Table::PendingMemos::Assign(int field, std::string_view text) {
  size_t at = 0;
  while (at < used_ && slots_[at].field < field) ++at;
  if (at < used_ && slots_[at].field == field) {
    slots_[at].text.assign(text);
    return;
  }
  // The next free slot (with its buffer) takes the text and moves into field order.
  if (used_ == slots_.size()) slots_.emplace_back();
  slots_[used_].field = field;
  slots_[used_].text.assign(text);
  std::rotate(slots_.begin() + static_cast<std::ptrdiff_t>(at), slots_.begin() + static_cast<std::ptrdiff_t>(used_),
              slots_.begin() + static_cast<std::ptrdiff_t>(used_) + 1);
  ++used_;
}

// ---- moving --------------------------------------------------------------------------

void Table::SetEof() {
  recno_ = files_ ? files_->dbf.count() + 1 : 0;
  record_ = files_ ? files_->dbf.BlankRecord() : std::string();
  disk_ = record_;
  unread_ = record_behind_ = false;
  eof_ = true;
  bof_ = false;
  cursor_ = IndexFile::Cursor{};
}

int Table::Load(uint32_t recno) {
  if (record_behind_ && !unread_) Fetch();  // a failed read leaves the current record as it was
  unread_ = record_behind_ = false;
  int rc = ReadRecord(recno);
  if (rc != kDone) return rc;
  record_ = disk_;
  recno_ = recno;
  eof_ = bof_ = false;
  return kDone;
}

int Table::ReadRecord(uint32_t recno) {
  DbfFile& dbf = files_->dbf;
  const size_t length = static_cast<size_t>(dbf.record_length());
  const uint32_t previous = last_read_;
  last_read_ = recno;
  const auto fromRun = [&] {
    disk_.assign(ahead_, static_cast<size_t>(recno - ahead_first_) * length, length);
    return kDone;
  };
  const bool forward = previous != 0 && recno == previous + 1;
  const bool backward = previous != 0 && recno + 1 == previous;
  walked_ = forward;
  if ((!forward && !backward) || recno < 1 || recno > dbf.count() || length == 0) {
    ahead_count_ = 0;
    return dbf.Read(recno, disk_);
  }
  // The run serves only the walk that read it: the next step of it, while no write of this
  // process has touched the file, and within a moment of the read (a writer in another
  // process is not seen by the generation).
  const int64_t now = CoarseMilliseconds();
  if (ahead_count_ > 0 && recno >= ahead_first_ && recno - ahead_first_ < ahead_count_ &&
      dbf.generation() == ahead_generation_ && now - ahead_since_ <= kAheadMilliseconds)
    return fromRun();
  // About 128 KB of records a read: a walk makes one system call per run instead of per record.
  constexpr size_t kRunBytes = 128 * 1024;
  const uint32_t most = static_cast<uint32_t>(std::max<size_t>(1, kRunBytes / length));
  uint32_t first = recno;
  uint32_t count = std::min(most, dbf.count() - recno + 1);
  if (backward) {
    first = recno > most ? recno - most + 1 : 1;
    count = recno - first + 1;
  }
  ahead_count_ = 0;
  ahead_generation_ = dbf.generation();
  ahead_since_ = now;
  if (dbf.ReadRun(first, count, ahead_) != kDone) return dbf.Read(recno, disk_);
  ahead_first_ = first;
  ahead_count_ = count;
  return fromRun();
}

void Table::Discard() {
  record_ = disk_;
  record_behind_ = false;
  memos_.Clear();
  changed_ = appending_ = false;
  pending_error_ = 0;
}

int Table::Go(uint32_t recno) {
  int rc = WritePending();
  if (rc != kDone) return rc;
  if (recno < 1) return kErrRecordNumber;
  if (recno > RecordCount()) {
    SetEof();
    return kEof;
  }
  cursor_ = IndexFile::Cursor{};
  return Load(recno);
}

void Table::Follow(const std::string& key) {
  cursor_.key = key;
  cursor_.recno = recno_;
  cursor_.node = 0;
  cursor_.version = 0;  // never current: the next step finds the entry again by key
}

int Table::Position(const IndexFile::Cursor& cursor) {
  if (cursor.recno < 1 || cursor.recno > RecordCount()) return kErrIndex;
  // The record is read when something first looks at it: a seek that only asks whether a key
  // exists reads no record.
  recno_ = cursor.recno;
  eof_ = bof_ = false;
  unread_ = true;
  return kDone;
}

void Table::FetchUnread() const {
  record_behind_ = false;
  if (!unread_) {
    record_ = disk_;
    return;
  }
  unread_ = false;
  walked_ = false;
  const int rc = files_->dbf.Read(recno_, disk_);
  if (rc != kDone) {
    // Reported by the table's next step; the record reads as blanks meanwhile.
    disk_.assign(static_cast<size_t>(files_->dbf.record_length()), ' ');
    read_error_ = rc;
  }
  record_ = disk_;
}

int Table::Top() { return End(true); }
int Table::Bottom() { return End(false); }

int Table::End(bool first) {
  int rc = WritePending();
  if (rc != kDone) return rc;
  if (tag_ >= 0 && HasIndex()) {
    rc = first ? files_->index.First(tag_, cursor_) : files_->index.Last(tag_, cursor_);
    if (rc == kEof) SetEof();
    return rc == kDone ? Position(cursor_) : rc;
  }
  if (RecordCount() == 0) {
    SetEof();
    return kEof;
  }
  return Load(first ? 1 : RecordCount());
}

int Table::Skip(long count) {
  int rc = WritePending();
  if (rc != kDone) return rc;
  const bool forward = count >= 0;
  for (long step = 0; step < (forward ? count : -count); ++step) {
    if (tag_ >= 0 && HasIndex()) {
      if (eof_) {
        if (forward) return kEof;
        rc = files_->index.Last(tag_, cursor_);
        if (rc == kEof) return kBof;
        if (rc != kDone || (rc = Position(cursor_)) != kDone) return rc;
        continue;
      }
      if (cursor_.recno != recno_ || !cursor_.valid()) {
        std::string key;
        files_->keys[static_cast<size_t>(tag_)].Build(*this, key);
        Follow(key);
      }
      rc = forward ? files_->index.Next(tag_, cursor_) : files_->index.Prev(tag_, cursor_);
      if (rc == kEof) {
        SetEof();
        return kEof;
      }
      if (rc == kBof) {
        bof_ = true;
        return kBof;
      }
      if (rc != kDone || (rc = Position(cursor_)) != kDone) return rc;
      continue;
    }
    if (forward) {
      if (eof_ || recno_ >= RecordCount()) {
        SetEof();
        return kEof;
      }
      if ((rc = Load(recno_ + 1)) != kDone) return rc;
    } else {
      if (eof_) {
        if (RecordCount() == 0) return kBof;
        if ((rc = Load(RecordCount())) != kDone) return rc;
        continue;
      }
      if (recno_ <= 1) {
        bof_ = true;
        return kBof;
      }
      if ((rc = Load(recno_ - 1)) != kDone) return rc;
    }
  }
  return kDone;
}

// ---- writing -------------------------------------------------------------------------

void Table::Keys(const std::string& record, std::vector<std::string>& keys,
                 std::vector<bool>& in) const {
  const size_t n = files_->has_index ? files_->keys.size() : 0;
  keys.resize(n);  // the strings keep their buffers from one record to the next
  in.assign(n, false);
  view_ = &record;
  for (size_t t = 0; t < n; ++t) {
    in[t] = files_->keys[t].Passes(*this);
    files_->keys[t].Build(*this, keys[t]);
  }
  view_ = &record_;
}

int Table::WriteMemos() {
  // The changed memos of the record go to the memo file in one write.
  std::vector<int>& fields = memo_fields_;  // kept from one record to the next
  std::vector<const std::string*>& texts = memo_texts_;
  fields.clear();
  texts.clear();
  for (size_t i = 0; i < memos_.size(); ++i) {
    const int field = memos_.field(i);
    const std::string& text = memos_.text(i);
    if (!appending_) {
      view_ = &disk_;
      const bool same = MemoText(field) == text;
      view_ = &record_;
      if (same) continue;
    }
    fields.push_back(field);
    texts.push_back(&text);
  }
  if (fields.empty()) return kDone;
  std::vector<uint32_t>& blocks = memo_blocks_;
  int rc = files_->memo.AppendMany(texts, blocks);
  if (rc != kDone) return rc;
  for (size_t i = 0; i < fields.size(); ++i)
    PutMemoField(blocks[i], Field(fields[i]).width, record_.data() + files_->dbf.FieldOffset(fields[i]));
  return kDone;
}

int Table::BeginWrite(const std::vector<std::string>& keys, const std::vector<bool>& in,
                      const std::vector<std::string>* old_keys, const std::vector<bool>* old_in) {
  // A unique tag that already holds a new key refuses the write before anything is written.
  for (size_t t = 0; t < keys.size(); ++t) {
    if (!in[t] || !files_->index.tags()[t].unique) continue;
    if (old_keys && (*old_in)[t] && (*old_keys)[t] == keys[t]) continue;
    bool found = false;
    int rc = files_->index.Contains(static_cast<int>(t), keys[t], found);
    if (rc != kDone) return rc;
    if (found) {
      Discard();
      return kDuplicate;
    }
  }
  int rc = files_->has_index ? files_->index.BeginChange() : files_->MarkIndexStale();
  if (rc != kDone) return rc;
  return WriteMemos();
}

int Table::Flush() {
  int rc = WritePending();
  if (rc == kDone && files_ && files_->has_index) rc = files_->index.FlushNodes();
  return rc;
}

int Table::WritePending(bool keep_append_lock) {
  // A writer's lock that appends kept ends with anything else the table does.
  if (!keep_append_lock && files_ && files_->dbf.file().locked()) files_->dbf.file().Unlock();
  if (read_error_ != 0) {  // a record read after a seek failed: the caller hears of it now
    const int rc = read_error_;
    read_error_ = 0;
    return rc;
  }
  if (!files_ || !changed_) return kDone;
  if (appending_) {  // an append that was never written
    Discard();
    return kDone;
  }
  if (pending_error_ != 0) {
    int rc = pending_error_;
    Discard();
    return rc;
  }
  if (eof_ || recno_ < 1 || recno_ > RecordCount()) {
    Discard();
    return kDone;
  }
  WriteLock lock(files_->dbf.file());
  if (lock.given_up()) {
    Discard();
    return kStopped;
  }
  std::vector<std::string> old_keys, new_keys;
  std::vector<bool> old_in, new_in;
  Keys(disk_, old_keys, old_in);
  Keys(record_, new_keys, new_in);
  int rc = BeginWrite(new_keys, new_in, &old_keys, &old_in);
  if (rc != kDone) return rc;
  if ((rc = files_->dbf.Write(recno_, record_)) != kDone) return rc;
  // The record is written: a failure of its index entries from here on leaves the index marked
  // (IndexFile keeps the changing mark), and the record is not written again.
  disk_ = record_;
  memos_.Clear();
  changed_ = false;
  if (tag_ >= 0 && static_cast<size_t>(tag_) < new_keys.size()) Follow(new_keys[static_cast<size_t>(tag_)]);
  for (size_t t = 0; t < new_keys.size(); ++t) {
    const bool same = old_in[t] == new_in[t] && old_keys[t] == new_keys[t];
    if (same) continue;
    const int tag = static_cast<int>(t);
    if (old_in[t]) {
      rc = files_->index.Remove(tag, old_keys[t], recno_);
      if (rc != kDone && rc != kNoRecord) return rc;
    }
    if (new_in[t] && (rc = files_->index.Insert(tag, new_keys[t], recno_)) != kDone) return rc;
  }
  return kDone;
}

int Table::AppendStart() {
  int rc = WritePending(true);
  if (rc != kDone) return rc;
  unread_ = record_behind_ = false;
  record_.assign(static_cast<size_t>(files_->dbf.record_length()), ' ');  // keeps its buffer
  memos_.Clear();
  pending_error_ = 0;
  appending_ = true;
  changed_ = true;
  return kDone;
}

int Table::Append() {
  if (!files_) return kNoOpen;
  Fetch();  // the current record appended again
  if (!appending_) {
    appending_ = true;
    changed_ = true;
  }
  if (pending_error_ != 0) {
    int rc = pending_error_;
    Discard();
    return rc;
  }
  // Appends in a row keep the writer's lock between them (taking and dropping it costs two
  // system calls each time); it is dropped by the table's next other step, and every 100 ms
  // so that readers in other processes get their turn.
  PagedFile& file = files_->dbf.file();
  const int64_t now = CoarseMilliseconds();
  if (file.locked() && now - files_->append_lock_since > 100) file.Unlock();
  if (!file.locked()) {
    if (!file.LockForWrite() && file.lock_given_up()) {
      Discard();
      return kStopped;
    }
    files_->append_lock_since = now;
  }
  std::vector<std::string>& keys = files_->append_keys;
  std::vector<bool>& in = files_->append_in;
  Keys(record_, keys, in);
  int rc = BeginWrite(keys, in, nullptr, nullptr);
  if (rc != kDone) return rc;
  if ((rc = files_->dbf.Append(record_)) != kDone) return rc;
  recno_ = RecordCount();
  disk_.swap(record_);  // record_ is made again from disk_ only if looked at before the next append
  record_behind_ = true;
  memos_.Clear();
  changed_ = appending_ = false;
  eof_ = bof_ = false;
  for (size_t t = 0; t < keys.size(); ++t) {
    if (in[t] && (rc = files_->index.Insert(static_cast<int>(t), keys[t], recno_)) != kDone)
      return rc;
  }
  if (tag_ >= 0 && static_cast<size_t>(tag_) < keys.size()) Follow(keys[static_cast<size_t>(tag_)]);
  return kDone;
}

int Table::Delete() {
  if (eof_ || recno_ < 1 || recno_ > RecordCount()) return kNoRecord;
  Fetch();
  if (record_[0] != '*') {
    record_[0] = '*';
    changed_ = true;
  }
  return kDone;
}

int Table::Recall() {
  if (eof_ || recno_ < 1 || recno_ > RecordCount()) return kNoRecord;
  Fetch();
  if (record_[0] != ' ') {
    record_[0] = ' ';
    changed_ = true;
  }
  return kDone;
}

// ---- tags and seeks ------------------------------------------------------------------

bool Table::HasIndex() const { return files_ && files_->has_index && tag_ != -2; }
int Table::TagCount() const { return HasIndex() ? static_cast<int>(files_->keys.size()) : 0; }
int Table::TagIndex(std::string_view name) const {
  return HasIndex() ? files_->index.TagIndex(name) : -1;
}
const TagSpec& Table::Tag(int tag) const { return files_->index.tags()[static_cast<size_t>(tag)]; }

std::string Table::CurrentKey(int tag) const {
  std::string key;
  if (!HasIndex() || tag < 0 || tag >= TagCount()) return key;
  const TagKey& k = files_->keys[static_cast<size_t>(tag)];
  if (k.Passes(*this)) k.Build(*this, key);
  return key;
}

int Table::TagReady(int tag) {
  int rc = WritePending();
  if (rc != kDone) return rc;
  return tag >= 0 && tag < TagCount() ? kDone : kNoTag;
}

int Table::TagSeekEntry(int tag, std::string_view key, IndexFile::Cursor& cursor) {
  int rc = TagReady(tag);
  return rc != kDone ? rc : files_->index.Seek(tag, key, cursor);
}

int Table::TagFirstEntry(int tag, IndexFile::Cursor& cursor) {
  int rc = TagReady(tag);
  return rc != kDone ? rc : files_->index.First(tag, cursor);
}

int Table::TagLastEntry(int tag, IndexFile::Cursor& cursor) {
  int rc = TagReady(tag);
  if (rc == kDone) rc = files_->index.Last(tag, cursor);
  return rc == kEof ? kBof : rc;
}

int Table::TagNextEntry(int tag, IndexFile::Cursor& cursor) {
  int rc = TagReady(tag);
  return rc != kDone ? rc : files_->index.Next(tag, cursor);
}

int Table::TagPrevEntry(int tag, IndexFile::Cursor& cursor) {
  int rc = TagReady(tag);
  return rc != kDone ? rc : files_->index.Prev(tag, cursor);
}

std::string Table::KeyText(std::string_view text) const {
  const int tag = tag_ >= 0 ? tag_ : 0;
  const TagSpec& tagSpec = Tag(tag);
  if (tagSpec.numeric) return EncodeNumericKey(ParseNumber(text));
  return std::string(text.substr(0, static_cast<size_t>(tagSpec.key_length)));
}

int Table::SeekKey(const std::string& key, bool next) {
  int rc = WritePending();
  if (rc != kDone) return rc;
  if (TagCount() == 0) return kNoTag;
  const int tag = tag_ >= 0 ? tag_ : 0;
  IndexFile& index = files_->index;
  auto matches = [&](const std::string& k) { return k.compare(0, key.size(), key) == 0; };
  if (next && !eof_ && recno_ >= 1 && recno_ <= RecordCount()) {
    std::string current = CurrentKey(tag);
    if (!current.empty() && matches(current)) {
      Follow(current);
      rc = index.Next(tag, cursor_);
      if (rc == kEof) {
        SetEof();
        return kEof;
      }
      if (rc != kDone || (rc = Position(cursor_)) != kDone) return rc;
      return matches(cursor_.key) ? kDone : kAfter;
    }
  }
  rc = index.Seek(tag, key, cursor_);
  if (rc == kEof) {
    SetEof();
    return kEof;
  }
  if (rc != kDone || (rc = Position(cursor_)) != kDone) return rc;
  return matches(cursor_.key) ? kDone : kAfter;
}

int Table::Seek(std::string_view text) {
  if (TagCount() == 0) return kNoTag;
  return SeekKey(KeyText(text), false);
}

int Table::SeekNext(std::string_view text) {
  if (TagCount() == 0) return kNoTag;
  return SeekKey(KeyText(text), true);
}

int Table::SeekNumber(double value) {
  if (TagCount() == 0) return kNoTag;
  if (Tag(tag_ >= 0 ? tag_ : 0).numeric) return SeekKey(EncodeNumericKey(value), false);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return Seek(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

int Table::SeekNextNumber(double value) {
  if (TagCount() == 0) return kNoTag;
  if (Tag(tag_ >= 0 ? tag_ : 0).numeric) return SeekKey(EncodeNumericKey(value), true);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return SeekNext(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

// ---- maintenance ---------------------------------------------------------------------

namespace {

// Records read in runs of about 1 MB, one system call a run instead of one a record: the
// maintenance passes (pack, memo compression, reindex) walk the data file forward.
class RecordRuns {
 public:
  explicit RecordRuns(const DbfFile& dbf) : dbf_(dbf) {}

  // Record `recno` (counted) into `record`.
  int Get(uint32_t recno, std::string& record) {
    const size_t length = static_cast<size_t>(dbf_.record_length());
    if (length == 0) return dbf_.Read(recno, record);
    if (count_ == 0 || recno < first_ || recno - first_ >= count_) {
      if (recno < 1 || recno > dbf_.count()) return kErrRecordNumber;
      constexpr size_t kRunBytes = 1024 * 1024;
      const uint32_t most = static_cast<uint32_t>(std::max<size_t>(1, kRunBytes / length));
      count_ = 0;
      const uint32_t count = std::min(most, dbf_.count() - recno + 1);
      const int rc = dbf_.ReadRun(recno, count, run_);
      if (rc != kDone) return rc;
      first_ = recno;
      count_ = count;
    }
    record.assign(run_, static_cast<size_t>(recno - first_) * length, length);
    return kDone;
  }

 private:
  const DbfFile& dbf_;
  std::string run_;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
};

// Appends records to a new data file in runs of about 1 MB (one write a run).
class RecordBatch {
 public:
  explicit RecordBatch(DbfFile& out) : out_(out) {}
  int Add(const std::string& record) {
    bytes_ += record;
    return bytes_.size() >= 1024 * 1024 ? Flush() : kDone;
  }
  int Flush() {
    const int rc = out_.AppendRun(bytes_.data(), bytes_.size());
    bytes_.clear();
    return rc;
  }

 private:
  DbfFile& out_;
  std::string bytes_;
};

}  // namespace

int Table::Rewrite(const std::vector<uint32_t>& keep, bool compress_memos, TagEntries* entries) {
  TableFiles& f = *files_;
  const CompressFiles mcp(f.base);
  const std::string dbf_tmp = compress_memos ? mcp.dbf : f.base + ".dbf.new";
  int rc = kDone;
  if ((!compress_memos || entries) && (rc = f.has_index ? f.index.BeginChange() : f.MarkIndexStale()) != kDone)
    return rc;
  DbfFile out;
  MemoFile memo_out;
  // Until the commit mark exists, a failure removes the new files and leaves the table alone.
  auto fail = [&](int code) {
    out.Close();
    memo_out.Close();
    // Best effort: nothing that follows depends on the file being gone.
    (void)RemoveFile(dbf_tmp);
    if (compress_memos) (void)RemoveFile(mcp.fpt);
    return code;
  };
  if ((rc = out.Create(dbf_tmp, f.dbf.fields(), f.dbf.has_index_flag(), false)) != kDone) return fail(rc);
  if (compress_memos && (rc = memo_out.Create(mcp.fpt)) != kDone) return fail(rc);
  const size_t tags = entries && f.has_index ? f.keys.size() : 0;
  if (entries) entries->assign(tags, {});
  std::vector<std::string> keys;
  std::vector<bool> in;
  std::string record, text;
  RecordRuns runs(f.dbf);
  RecordBatch batch(out);
  uint32_t written = 0;
  for (uint32_t recno : keep) {
    if ((rc = runs.Get(recno, record)) != kDone) return fail(rc);
    if (compress_memos) {
      for (int i = 0; i < FieldCount(); ++i) {
        if (Field(i).type != 'M') continue;
        const size_t at = static_cast<size_t>(f.dbf.FieldOffset(i));
        const size_t width = static_cast<size_t>(Field(i).width);
        if (f.memo.Read(MemoBlock(std::string_view(record).substr(at, width)), text) != kDone) {
          text.clear();  // a damaged memo cannot be copied: it is dropped, and said so
          ReportMemoDamage(f.dbf_path, recno, Field(i).name, true);
        }
        uint32_t block = 0;
        if ((rc = memo_out.Append(text, block)) != kDone) return fail(rc);
        PutMemoField(block, static_cast<int>(width), record.data() + at);
      }
    }
    ++written;
    if (tags > 0) {  // the record's keys under its new number, for the index built after
      Keys(record, keys, in);
      for (size_t t = 0; t < tags; ++t)
        if (in[t]) (*entries)[t].push_back(IndexEntry{std::move(keys[t]), written, 0});
    }
    if ((rc = batch.Add(record)) != kDone) return fail(rc);
  }
  if ((rc = batch.Flush()) != kDone) return fail(rc);
  if (!out.file().Sync() || (compress_memos && !memo_out.file().Sync())) return fail(kErrWrite);
  out.Close();
  memo_out.Close();
  if (compress_memos) {
    // Both new files are complete and on disk: the mark commits the compression. From here on
    // an interrupted or failed step is finished by the next open (Recover).
    PagedFile mark;
    if (!mark.Open(mcp.mark, PagedFile::Mode::kCreate) || !mark.Write(0, "1", 1) || !mark.Sync() ||
        !SyncFolderOf(mcp.mark)) {
      mark.Close();
      // Best effort: nothing that follows depends on the file being gone.
      (void)RemoveFile(mcp.mark);
      return fail(kErrWrite);
    }
    mark.Close();
    if (!RenameFile(mcp.fpt, f.fpt_path) || !RenameFile(mcp.dbf, f.dbf_path)) return kErrWrite;
    // Best effort: the files are in place; syncing the folder and removing the mark only tidy up.
    (void)SyncFolderOf(f.dbf_path);
    (void)RemoveFile(mcp.mark);
  } else if (!RenameFile(dbf_tmp, f.dbf_path)) {
    return fail(kErrWrite);
  }
  if ((rc = f.dbf.Open(f.dbf_path, true)) != kDone) return rc;
  if (f.dbf.has_memo() && (rc = f.memo.Open(f.fpt_path, true)) != kDone) return rc;
  SetEof();
  return kDone;
}

namespace {

// Copies one field's value from an old record into a new one, both laid out by their fields.
int CopyFieldValue(const FieldInfo& from, std::string_view raw, const MemoFile* old_memo, const FieldInfo& to,
                   char* out, MemoFile* new_memo, std::string& text) {
  const size_t width = static_cast<size_t>(to.width);
  if (from.type == 'M' || to.type == 'M') {
    if (from.type != 'M' || to.type != 'M') return kErrFieldValue;
    uint32_t block = MemoBlock(raw);
    if (block == 0) {
      PutMemoField(0, to.width, out);
      return kDone;
    }
    int rc = old_memo ? old_memo->Read(block, text) : kErrData;
    if (rc != kDone) return rc;
    if ((rc = new_memo->Append(text, block)) != kDone) return rc;
    PutMemoField(block, to.width, out);
    return kDone;
  }
  if (from.type != to.type) return kErrFieldValue;
  if (from.type == 'N' || from.type == 'F') {
    if (from.width == to.width && from.decimals == to.decimals) {
      std::memcpy(out, raw.data(), width);
      return kDone;
    }
    size_t first = raw.find_first_not_of(' ');
    if (first == std::string_view::npos) {
      std::memset(out, ' ', width);
      return kDone;
    }
    return FormatNumberInto(ParseNumber(raw), to.width, to.decimals, out) ? kDone : kErrFieldValue;
  }
  // Text (and logical, date): never cut.
  size_t used = raw.size();
  while (used > 0 && raw[used - 1] == ' ') --used;
  if (used > width) return kErrFieldValue;
  std::memcpy(out, raw.data(), used);
  std::memset(out + used, ' ', width - used);
  return kDone;
}

}  // namespace

int LayoutRow::OldField(std::string_view name) const { return FindField(*old_fields_, name); }
int LayoutRow::NewField(std::string_view name) const { return FindField(*new_fields_, name); }

double LayoutRow::OldNumber(int field) const {
  if (field < 0) return 0;
  return ParseNumber(std::string_view(*old_record_).substr(static_cast<size_t>((*old_offsets_)[static_cast<size_t>(field)]),
                                                           static_cast<size_t>((*old_fields_)[static_cast<size_t>(field)].width)));
}

std::string_view LayoutRow::OldText(int field) const {
  if (field < 0) return {};
  std::string_view raw = std::string_view(*old_record_).substr(
      static_cast<size_t>((*old_offsets_)[static_cast<size_t>(field)]),
      static_cast<size_t>((*old_fields_)[static_cast<size_t>(field)].width));
  while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
  return raw;
}

int LayoutRow::SetNumber(int field, double value) {
  if (field < 0) return kErrFieldValue;
  const FieldInfo& f = (*new_fields_)[static_cast<size_t>(field)];
  if (f.type != 'N' && f.type != 'F') return kErrFieldValue;
  return FormatNumberInto(value, f.width, f.decimals, new_record_->data() + (*new_offsets_)[static_cast<size_t>(field)])
             ? kDone
             : kErrFieldValue;
}

int Table::CopyIntoLayout(const std::string& from_path, const std::string& to_path,
                          const std::vector<FieldInfo>& fields, const std::vector<TagDefinition>* tags,
                          const LayoutCopy& copy, uint32_t* copied) {
  if (copied) *copied = 0;
  const std::string to_base = BaseName(to_path);
  std::unique_ptr<Table> old;
  int rc = Open(BaseName(from_path), tags == nullptr, old);
  if (rc != kDone) return rc;
  TableFiles& src = *old->files_;
  std::vector<TagDefinition> keep_tags;
  if (tags) {
    keep_tags = *tags;
  } else if (src.has_index) {
    for (const TagSpec& t : src.index.tags())
      keep_tags.push_back(TagDefinition{t.name, t.expression, t.filter, t.unique, t.descending});
  }
  // The old field behind each new one, by name.
  std::vector<int> from(fields.size(), -1);
  for (size_t i = 0; i < fields.size(); ++i) from[i] = FindField(src.dbf.fields(), fields[i].name);

  std::unique_ptr<Table> out;
  auto discard = [&](int code) {
    if (out) {
      // The copy is thrown away, so how its close went does not matter.
      (void)out->Close();
      out.reset();
    }
    old.reset();
    // Best effort: nothing that follows depends on the file being gone.
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) (void)RemoveFile(to_base + ext);
    return code;
  };
  if ((rc = Create(to_base + ".dbf", fields, keep_tags, out)) != kDone) return discard(rc);
  TableFiles& dst = *out->files_;
  std::vector<int> old_offsets, new_offsets;
  for (int i = 0; i < static_cast<int>(src.dbf.fields().size()); ++i) old_offsets.push_back(src.dbf.FieldOffset(i));
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) new_offsets.push_back(dst.dbf.FieldOffset(i));
  std::string record, fresh, text;
  LayoutRow row;
  row.old_fields_ = &src.dbf.fields();
  row.new_fields_ = &dst.dbf.fields();
  row.old_offsets_ = &old_offsets;
  row.new_offsets_ = &new_offsets;
  row.old_record_ = &record;
  row.new_record_ = &fresh;
  // The new record before its values: fields without an old field blank (no memo), or 0 for
  // numbers when asked.
  std::string blank = dst.dbf.BlankRecord();
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSlot& to = dst.dbf.Slot(static_cast<int>(i));
    if (from[i] >= 0) continue;
    if (to.type == 'M') PutMemoField(0, to.width, blank.data() + to.offset);
    if ((to.type == 'N' || to.type == 'F') && copy.zero_new_numbers)
      // A number that does not fit leaves the field as it was.
      (void)FormatNumberInto(0, to.width, to.decimals, blank.data() + to.offset);
  }
  uint32_t written = 0;
  const uint32_t count = src.dbf.count();
  for (uint32_t r = 1; r <= count; ++r) {
    if (copy.proceed && !copy.proceed(r, count)) return discard(kStopped);
    if ((rc = src.dbf.Read(r, record)) != kDone) return discard(rc);
    if (record[0] == '*' && copy.drop_deleted) continue;
    fresh = blank;
    fresh[0] = record[0] == '*' ? '*' : ' ';
    for (size_t i = 0; i < fields.size(); ++i) {
      const FieldSlot& to = dst.dbf.Slot(static_cast<int>(i));
      if (from[i] < 0) continue;
      const FieldInfo& f = src.dbf.fields()[static_cast<size_t>(from[i])];
      const std::string_view raw =
          std::string_view(record).substr(static_cast<size_t>(old_offsets[static_cast<size_t>(from[i])]), static_cast<size_t>(f.width));
      rc = CopyFieldValue(f, raw, src.dbf.has_memo() ? &src.memo : nullptr, dst.dbf.fields()[i],
                          fresh.data() + to.offset, &dst.memo, text);
      if (rc != kDone) return discard(rc);
    }
    row.recno = r;
    if (copy.fill && (rc = copy.fill(row)) != kDone) return discard(rc);
    if ((rc = dst.dbf.Append(fresh)) != kDone) return discard(rc);
    ++written;
  }
  if (dst.has_index && (rc = out->Reindex()) != kDone) return discard(rc);
  if ((rc = out->Commit()) != kDone) return discard(rc);
  if (!dst.dbf.file().Sync() || (dst.dbf.has_memo() && !dst.memo.file().Sync()) ||
      (dst.has_index && !dst.index.Sync()))
    return discard(kErrWrite);
  // Committed and synced above: the close has nothing left to write.
  (void)out->Close();
  out.reset();
  old.reset();
  if (copied) *copied = written;
  return kDone;
}

int Table::ChangeLayout(const std::string& path, const std::vector<FieldInfo>& fields,
                        const std::vector<TagDefinition>* tags, bool drop_deleted) {
  const std::string base = BaseName(path);
  {
    std::lock_guard<std::mutex> guard(g_open_mutex);
    Recover(base);
    auto it = OpenFiles().find(RealPath(base + ".dbf"));
    if (it != OpenFiles().end() && !it->second.expired()) return kLocked;
  }
  LayoutCopy copy;
  copy.drop_deleted = drop_deleted;
  const int rc = CopyIntoLayout(base, LayoutPath(base), fields, tags, copy, nullptr);
  return rc == kDone ? CommitLayout(base) : rc;
}

std::string Table::LayoutPath(const std::string& path) { return BaseName(path) + ".lay.dbf"; }

int Table::CommitLayout(const std::string& path) {
  const std::string base = BaseName(path);
  const std::string lay = base + ".lay";
  std::lock_guard<std::mutex> guard(g_open_mutex);
  auto discard = [&lay](int code) {
    // Best effort: nothing that follows depends on the file being gone.
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) (void)RemoveFile(lay + ext);
    return code;
  };
  if (!FileExists(lay + ".dbf")) return kNoOpen;
  for (const std::string& file : {base + ".dbf", lay + ".dbf"}) {
    auto it = OpenFiles().find(RealPath(file));
    if (it != OpenFiles().end() && !it->second.expired()) return discard(kLocked);
  }
  // The new files are complete: the mark commits the change, and from here on an interrupted
  // step is finished by the next open.
  PagedFile mark;
  if (!mark.Open(lay, PagedFile::Mode::kCreate) || !mark.Write(0, "1", 1) || !mark.Sync() || !SyncFolderOf(lay)) {
    mark.Close();
    // Best effort: nothing that follows depends on the file being gone.
    (void)RemoveFile(lay);
    return discard(kErrWrite);
  }
  mark.Close();
  // A layout without memos or tags leaves no memo or index file of the old layout behind.
  if (!FileExists(lay + ".fpt")) (void)RemoveFile(base + ".fpt");
  if (!FileExists(lay + ".cdx")) (void)RemoveFile(base + ".cdx");
  Recover(base);
  return FileExists(lay) ? kErrWrite : kDone;  // a mark left is finished by the next open
}

namespace {

// Sorts a tag's entries by key, the records of one key in record order (every record number
// is in the list once). A list already in order (a tag over idents given in record order) is
// left as it is. Keys of one width are sorted as a block: each entry's first eight bytes past
// the start every key shares, read as one number, with the rest of its key compared only
// between equal heads, instead of through each entry's own string.
void SortEntries(std::vector<IndexEntry>& list) {
  const auto before = [](const IndexEntry& a, const IndexEntry& b) {
    const int order = a.key.compare(b.key);
    return order != 0 ? order < 0 : a.recno < b.recno;
  };
  if (std::is_sorted(list.begin(), list.end(), before)) return;
  const size_t count = list.size();
  const size_t width = list.front().key.size();
  bool by_record = true;  // the list is in record order: its position breaks ties
  for (size_t i = 0; i < count; ++i) {
    if (list[i].key.size() != width) {
      std::sort(list.begin(), list.end(), before);
      return;
    }
    if (i > 0 && list[i - 1].recno >= list[i].recno) by_record = false;
  }
  size_t same = width;  // bytes every key shares at its start
  for (size_t i = 1; i < count && same > 0; ++i)
    while (same > 0 && std::memcmp(list[0].key.data(), list[i].key.data(), same) != 0) --same;
  const size_t head_bytes = std::min<size_t>(8, width - same);
  const size_t rest = width - same - head_bytes;
  std::string tails(count * rest, '\0');
  struct Item {
    uint64_t head;
    uint32_t at;
  };
  std::vector<Item> items(count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* key = reinterpret_cast<const unsigned char*>(list[i].key.data()) + same;
    uint64_t head = 0;
    for (size_t b = 0; b < 8; ++b) head = head << 8 | (b < head_bytes ? key[b] : 0);
    items[i] = Item{head, static_cast<uint32_t>(i)};
    if (rest > 0) std::memcpy(tails.data() + i * rest, key + head_bytes, rest);
  }
  const char* tail = tails.data();
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.head != b.head) return a.head < b.head;
    const int c = rest == 0 ? 0 : std::memcmp(tail + a.at * rest, tail + b.at * rest, rest);
    if (c != 0) return c < 0;
    return by_record ? a.at < b.at : list[a.at].recno < list[b.at].recno;
  });
  std::vector<IndexEntry> sorted;
  sorted.reserve(count);
  for (const Item& item : items) sorted.push_back(std::move(list[item.at]));
  list.swap(sorted);
}

}  // namespace

int Table::CountLive(uint32_t& count) {
  count = 0;
  int rc = WritePending();
  if (rc != kDone) return rc;
  if (HasIndex()) {
    const auto plain = [](std::string_view text) {
      std::string kept;
      for (char c : text)
        if (c != ' ') kept += UpperAscii(c);
      return kept;
    };
    for (int t = 0; t < TagCount(); ++t) {
      const TagSpec& spec = files_->index.tags()[static_cast<size_t>(t)];
      if (spec.unique || plain(spec.filter) != ".NOT.DELETED()") continue;
      if ((rc = Flush()) != kDone) return rc;
      uint64_t entries = 0;
      if ((rc = files_->index.CountEntries(t, entries)) != kDone) return rc;
      count = static_cast<uint32_t>(std::min<uint64_t>(entries, RecordCount()));
      return kDone;
    }
  }
  std::string record;
  RecordRuns runs(files_->dbf);
  for (uint32_t r = 1; r <= RecordCount(); ++r) {
    if ((rc = runs.Get(r, record)) != kDone) return rc;
    if (record[0] != '*') ++count;
  }
  return kDone;
}

int Table::Pack(bool compress_memos) {
  int rc = WritePending();
  if (rc != kDone) return rc;
  compress_memos = compress_memos && files_->dbf.has_memo();
  std::vector<uint32_t> keep;
  TagEntries entries;
  {
    WriteLock lock(files_->dbf.file());
    if (lock.given_up()) return kStopped;
    std::string record;
    RecordRuns runs(files_->dbf);
    for (uint32_t r = 1; r <= RecordCount(); ++r) {
      if ((rc = runs.Get(r, record)) != kDone) return rc;
      if (record[0] != '*') keep.push_back(r);
    }
    // The keys of the kept records are taken on the way: the index is built from them
    // without reading the new file again.
    if ((rc = Rewrite(keep, compress_memos, &entries)) != kDone) return rc;
  }
  if (!files_->has_index) return kDone;
  // The new data file's, which only this process knows yet: the index is always built for it.
  WriteLock lock(files_->dbf.file(), false);
  return BuildIndex(entries);
}

int Table::MemoCompress() {
  int rc = WritePending();
  if (rc != kDone || !files_->dbf.has_memo()) return rc;
  std::vector<uint32_t> keep(RecordCount());
  for (uint32_t r = 1; r <= RecordCount(); ++r) keep[r - 1] = r;
  WriteLock lock(files_->dbf.file());
  if (lock.given_up()) return kStopped;
  return Rewrite(keep, true, nullptr);
}

int Table::Zap(uint32_t first, uint32_t count) {
  int rc = WritePending();
  if (rc != kDone) return rc;
  std::vector<uint32_t> keep;
  for (uint32_t r = 1; r <= RecordCount(); ++r)
    if (r < first || r - first >= count) keep.push_back(r);
  TagEntries entries;
  {
    WriteLock lock(files_->dbf.file());
    if (lock.given_up()) return kStopped;
    if ((rc = Rewrite(keep, false, &entries)) != kDone) return rc;
  }
  if (!files_->has_index) return kDone;
  // The new data file's, which only this process knows yet: the index is always built for it.
  WriteLock lock(files_->dbf.file(), false);
  return BuildIndex(entries);
}

int Table::Reindex() {
  int rc = WritePending();
  if (rc != kDone) return rc;
  if (!files_->has_index) return kNoTag;
  WriteLock lock(files_->dbf.file());
  if (lock.given_up()) return kStopped;
  const size_t tags = files_->keys.size();
  TagEntries entries(tags);
  std::vector<std::string> keys;
  std::vector<bool> in;
  std::string record;
  RecordRuns runs(files_->dbf);
  for (uint32_t r = 1; r <= RecordCount(); ++r) {
    if ((rc = runs.Get(r, record)) != kDone) return rc;
    Keys(record, keys, in);
    for (size_t t = 0; t < tags; ++t)
      if (in[t]) entries[t].push_back(IndexEntry{std::move(keys[t]), r, 0});
  }
  return BuildIndex(entries);
}

int Table::BuildIndex(TagEntries& entries) {
  if (!files_->has_index) return kNoTag;
  entries.resize(files_->keys.size());
  for (size_t t = 0; t < entries.size(); ++t) {
    auto& list = entries[t];
    SortEntries(list);
    if (files_->index.tags()[t].unique) {  // a unique tag keeps the first record of a key
      list.erase(std::unique(list.begin(), list.end(),
                             [](const IndexEntry& a, const IndexEntry& b) { return a.key == b.key; }),
                 list.end());
    }
  }
  const int rc = files_->index.Build(entries);
  cursor_ = IndexFile::Cursor{};
  return rc;
}

}  // namespace mv::xbase
