// The data file of a table: a FoxPro 2.x `.dbf` (version byte 0xF5 when the table has memo
// fields, 0x03 without), records of fixed length after a header of field descriptors.
//
// What this layer guarantees:
// - A file is opened only when its header is consistent: known version, header and record
//   lengths that agree with the field descriptors, and a record count that the file's length
//   holds. Anything else is reported as kErrData (a damaged data file), never followed.
// - An append writes the record bytes (and the 0x1A end marker) first and the header's record
//   count after them, so a crash at any point leaves a file whose header counts only
//   complete records; the reader ignores bytes after the counted records.
// - Texts are stored blank padded and cut at the field width without splitting a UTF-8
//   sequence; numbers are right-aligned C-locale text that never overflows: decimals are
//   dropped until the value fits, and a value that still does not fit is refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/xbase/PagedFile.h"
#include "db/xbase/RecordSource.h"

namespace mv::xbase {

inline constexpr int kDbfHeaderSize = 32;
inline constexpr int kDbfFieldSize = 32;
inline constexpr int kMaxFields = 255;

// Where a field lies in the record and how it is written, in 8 bytes: the field setters of a
// record of a hundred fields read these instead of the field descriptors (48 bytes each),
// which the rest of an append pushes out of the nearest cache.
struct FieldSlot {
  int32_t offset = 0;
  int16_t width = 0;  // wider text fields hold 32767 here: only numbers (at most 20) read it
  int8_t decimals = 0;
  char type = 0;
};

class DbfFile {
 public:
  // kDone, kNoOpen (missing or unreadable) or kErrData (not a table or damaged).
  [[nodiscard]] int Open(const std::string& path, bool writable);
  // Creates (or empties) the file with the given fields. kDone or kNoCreate / kErrData.
  // Appends go through a mapping of the file's tail (PagedFile::MapAppends) unless
  // `map_appends` is false: a file filled by AppendRun in large runs is written the plain way,
  // each byte copied once.
  [[nodiscard]] int Create(const std::string& path, const std::vector<FieldInfo>& fields, bool has_index,
                           bool map_appends = true);
  void Close() { file_.Close(); }

  const std::vector<FieldInfo>& fields() const { return fields_; }
  int FieldOffset(int index) const { return slots_[static_cast<size_t>(index)].offset; }
  const FieldSlot& Slot(int index) const { return slots_[static_cast<size_t>(index)]; }
  uint32_t count() const { return count_; }
  int record_length() const { return record_length_; }
  int header_length() const { return header_length_; }
  bool has_memo() const;
  bool has_index_flag() const { return index_flag_; }
  PagedFile& file() { return file_; }

  // Record numbers count from 1. Buffers hold record_length() bytes.
  int Read(uint32_t recno, std::string& record) const;
  // Records first .. first + count - 1 (all counted), one after the other, in one read.
  int ReadRun(uint32_t first, uint32_t count, std::string& bytes) const;
  // Changes whenever this file's records may have changed (any write, append, resize, open or
  // create), to a value no other file of this process has had: bytes read under one
  // generation are still the file's bytes while it stands.
  uint64_t generation() const {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(generation_)).load(std::memory_order_acquire);
  }
  int Write(uint32_t recno, const std::string& record);
  // Appends after the counted records; the count grows only once the bytes are written.
  int Append(const std::string& record);
  // Appends whole records laid one after the other (`size` a multiple of the record length)
  // in one write, then counts them.
  int AppendRun(const char* records, size_t size);
  // Sets the header count and cuts the file after the counted records (pack, zap).
  int Resize(uint32_t count);
  // Writes the index flag of the header (the table has a structural index).
  int SetIndexFlag(bool on);

  // A record of blanks (not deleted).
  std::string BlankRecord() const { return std::string(static_cast<size_t>(record_length_), ' '); }

 private:
  int WriteCount(uint32_t count);
  void Changed();
  // Counts an append of a file opened for writing and maps the tail from the second on.
  void BeforeAppend();
  // Adds a field that starts at `offset` to fields_ and slots_.
  void AddField(FieldInfo field, int offset);

  PagedFile file_;
  std::vector<FieldInfo> fields_;
  std::vector<FieldSlot> slots_;  // by field number, beside fields_
  uint32_t count_ = 0;
  int header_length_ = 0;
  int record_length_ = 0;
  bool index_flag_ = false;
  bool map_appends_later_ = false;
  int appends_ = 0;
  alignas(8) uint64_t generation_ = 0;
};

// Number text of an N field, written into `width` bytes at `out`: right-aligned, `decimals`
// after the point, C locale. When the value does not fit, decimals are dropped one by one;
// false (`out` untouched) when it does not fit even without decimals (or is not finite).
[[nodiscard]] bool FormatNumberInto(double value, int width, int decimals, char* out);
// The rule itself, through the value's shortest decimal text: what FormatNumberInto gives in every
// case (it takes a shorter way where the result is certain to be the same).
bool FormatNumberByText(double value, int width, int decimals, std::string& out);
// Reads number text as stored (blanks around; empty or unreadable = 0).
double ParseNumber(std::string_view text);
// ASCII-only case folding: field names, tag names and UPPER() keys fold only A-Z.
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
void UpperInPlace(std::string& text);
// Cuts a text to at most `width` bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, size_t width);

}  // namespace mv::xbase
