// The settings one press of OK stores, written one after the other so that the first write that
// fails stops the rest. A dialog that writes many numbered settings, long settings or INI keys
// puts each through the batch with the name the user knows the value by; the first failure keeps
// that name (and its setting) and every later write is skipped, so the dialog can name what was
// not stored instead of reporting success.
//
// Each write first reads what it is about to replace. Undo puts those values back, newest first
// (a setting that was missing is removed again; an INI key that was missing is left empty), so that a save that stopped half way
// leaves the stored settings as the program uses them. Undo itself can fail (the same broken
// table or file): it then says so, and the caller tells the user that some values stay stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/TableHandle.h"

namespace mv {

class SettingsBatch {
 public:
  SettingsBatch() = default;
  SettingsBatch(const SettingsBatch&) = delete;
  SettingsBatch& operator=(const SettingsBatch&) = delete;

  // Numbered settings (a record of the database's table cfg): true when stored. After a failure
  // nothing more is written and every call gives false.
  bool Put(TableHandle* db, int32_t ident, int32_t seq, int32_t ivalue, double dvalue, std::string_view text,
           std::string_view name);
  bool PutInt(TableHandle* db, int32_t ident, int32_t seq, int32_t value, std::string_view name);
  bool PutDouble(TableHandle* db, int32_t ident, int32_t seq, double value, std::string_view name);
  bool PutString(TableHandle* db, int32_t ident, int32_t seq, std::string_view value, std::string_view name);
  // A date setting from its text form (WriteDateSetting); a text it refuses counts as a failure.
  bool PutDate(TableHandle* db, int32_t ident, std::string_view text, std::string_view name);
  // A long setting (table sav).
  bool PutLong(TableHandle* db, int32_t ident, int32_t seq, std::string_view text, std::string_view name);
  // A value kept elsewhere (an INI key): `read` gives its text now, `write` stores a text (0 when
  // stored); undo writes the former text back.
  bool PutText(const std::function<std::string()>& read, const std::function<int(std::string_view)>& write,
               std::string_view value, std::string_view name);

  bool Failed() const { return failed_; }
  // The name given to the write that failed; empty while none has.
  const std::string& FailedName() const { return failedName_; }
  // The setting number of the failed write; 0 for an INI key.
  int32_t FailedSetting() const { return failedSetting_; }
  // How many writes were stored.
  size_t Stored() const { return undo_.size(); }

  // Puts back what the stored writes replaced, newest first. 0 when every value is back; 1 when
  // some could not be put back (they stay as written). Forgets the writes either way.
  [[nodiscard]] int Undo();

 private:
  bool Step(std::string_view name, int32_t setting, const std::function<int()>& write, std::function<int()> undo);

  bool failed_ = false;
  std::string failedName_;
  int32_t failedSetting_ = 0;
  std::vector<std::function<int()>> undo_;
};

// The message box of a save that stopped at a failed write (information icon of the refusals
// replaced by a warning): `what` the settings ("The Trade Settings"), `name` and `setting` the
// failed write (setting 0: an INI key, no number given), `place` where it goes ("the Results
// Database"), `undoResult` what Undo gave.
constexpr const char* kSettingsNotSavedTitle = "Settings Not Saved";
std::string SettingsNotSavedText(std::string_view what, std::string_view name, int32_t setting,
                                 std::string_view place, int undoResult);

// For entries a window only remembers for its next opening, where a box would interrupt work that
// went on (a run started, a listing shown): when a write failed, puts back what was written before
// it and logs the message in the event log. 0 when every entry was stored.
[[nodiscard]] int FinishRemembered(SettingsBatch& batch, std::string_view what, std::string_view place);

}  // namespace mv
