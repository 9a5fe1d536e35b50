/*
 * Writes a settings batch one value at a time. Before each write it saves a closure that restores
 * the value being replaced. Put and its typed wrappers, PutDate, PutLong and PutText read the
 * current value first, then pass the write and its restore closure to Step. Step runs the write
 * and keeps the closure only when the write succeeds. It also latches the first failure with its
 * name and setting. Undo runs the kept closures newest first and empties the list.
 * FinishRemembered pairs Undo with an event-log line built by SettingsNotSavedText.
 */
#include "db/SettingsBatch.h"

#include <cstring>
#include <memory>

#include "core/EventSink.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"

namespace mv {

namespace {

// Removes the numbered setting (ident, seq): a missing one stays missing after an undo.
int DeleteSetting(TableHandle* db, int32_t ident, int32_t seq) {
  LockedLocalHandle access(db);
  // Without a cfg table the delete reports 1, so Undo counts this step as not put back.
  if (!access.Has(TABLE_CFG)) return 1;
  auto r = std::make_unique<SettingRecord>();
  // Zeroing the record leaves every member except ident and seq at zero before the delete.
  std::memset(r.get(), 0, sizeof *r);
  r->ident = ident;
  r->seq = seq;
  std::string error;
  // cbdelete's result becomes the undo's result; anything nonzero makes Undo return 1.
  return cbdelete(nullptr, access.get(), r.get(), 0, &error);
}

// The same steps as DeleteSetting, against table sav with a LongSettingRecord.
int DeleteLongSetting(TableHandle* db, int32_t ident, int32_t seq) {
  LockedLocalHandle access(db);
  if (!access.Has(TABLE_SAV)) return 1;
  auto r = std::make_unique<LongSettingRecord>();
  std::memset(r.get(), 0, sizeof *r);
  r->ident = ident;
  r->seq = seq;
  std::string error;
  return cbdelete(nullptr, access.get(), r.get(), 0, &error);
}

// What puts the numbered setting back as it is now.
std::function<int()> RestoreSetting(TableHandle* db, int32_t ident, int32_t seq) {
  int32_t ivalue = 0;
  double dvalue = 0;
  std::string text;
  // Any nonzero result from GetSetting is treated as an absent setting, so the undo deletes it
  // rather than writing zeros back.
  if (GetSetting(db, ident, seq, &ivalue, &dvalue, &text) != 0) {
    return [db, ident, seq] { return DeleteSetting(db, ident, seq); };
  }
  // The values read now are captured by copy, so later writes cannot change what the undo
  // restores.
  return [db, ident, seq, ivalue, dvalue, text] { return PutSetting(db, ident, seq, ivalue, dvalue, text.c_str()); };
}

}  // namespace

bool SettingsBatch::Step(std::string_view name, int32_t setting, const std::function<int()>& write,
                         std::function<int()> undo) {
  // After a failure, write is never run and nothing is pushed, so undo_ holds only writes that
  // succeeded before it.
  if (failed_) return false;
  if (write() != 0) {
    failed_ = true;
    // The name is copied because the view may not outlive this call.
    failedName_ = std::string(name);
    failedSetting_ = setting;
    return false;
  }
  // A write that failed has no undo, since it stored nothing.
  undo_.push_back(std::move(undo));
  return true;
}

bool SettingsBatch::Put(TableHandle* db, int32_t ident, int32_t seq, int32_t ivalue, double dvalue,
                        std::string_view text, std::string_view name) {
  if (failed_) return false;
  // The copy gives c_str a terminated string, which a string_view does not promise.
  const std::string value(text);
  // Both arguments are evaluated before Step runs the write, so RestoreSetting reads the old value
  // first. The [&] closure runs only inside Step, so its references stay valid.
  return Step(name, ident, [&] { return PutSetting(db, ident, seq, ivalue, dvalue, value.c_str()); },
              RestoreSetting(db, ident, seq));
}

bool SettingsBatch::PutInt(TableHandle* db, int32_t ident, int32_t seq, int32_t value, std::string_view name) {
  // The unused value slots go through as zero or empty.
  return Put(db, ident, seq, value, 0.0, {}, name);
}

bool SettingsBatch::PutDouble(TableHandle* db, int32_t ident, int32_t seq, double value, std::string_view name) {
  return Put(db, ident, seq, 0, value, {}, name);
}

bool SettingsBatch::PutString(TableHandle* db, int32_t ident, int32_t seq, std::string_view value,
                              std::string_view name) {
  return Put(db, ident, seq, 0, 0.0, value, name);
}

bool SettingsBatch::PutDate(TableHandle* db, int32_t ident, std::string_view text, std::string_view name) {
  if (failed_) return false;
  // The date's restore reads and deletes at seq 0, and its failure reports ident as the setting.
  return Step(name, ident, [&] { return WriteDateSetting(db, ident, text); }, RestoreSetting(db, ident, 0));
}

bool SettingsBatch::PutLong(TableHandle* db, int32_t ident, int32_t seq, std::string_view text,
                            std::string_view name) {
  if (failed_) return false;
  std::string old;
  std::function<int()> undo;
  // The same choice as RestoreSetting: if the read fails, the long setting is removed again on
  // undo.
  if (GetLongSetting(db, ident, seq, &old) == 0) {
    undo = [db, ident, seq, old] { return PutLongSetting(db, ident, seq, old); };
  } else {
    undo = [db, ident, seq] { return DeleteLongSetting(db, ident, seq); };
  }
  return Step(name, ident, [&] { return PutLongSetting(db, ident, seq, text); }, std::move(undo));
}

bool SettingsBatch::PutText(const std::function<std::string()>& read,
                            const std::function<int(std::string_view)>& write, std::string_view value,
                            std::string_view name) {
  if (failed_) return false;
  std::string old = read();
  // The setting number 0 marks a key kept elsewhere. `write` and the old text are copied into the
  // undo, because Undo can run after this call has returned.
  return Step(name, 0, [&] { return write(value); }, [write, old = std::move(old)] { return write(old); });
}

int SettingsBatch::Undo() {
  int rc = 0;
  // Newest first matters when one key is written twice. If A then B are written, undoing B and
  // then A leaves the value from before A.
  for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) {
    // Later undos still run after one fails; rc just stays 1.
    if ((*step)() != 0) rc = 1;
  }
  // The list is emptied either way, so a second Undo does nothing and gives 0.
  undo_.clear();
  return rc;
}

std::string SettingsNotSavedText(std::string_view what, std::string_view name, int32_t setting,
                                 std::string_view place, int undoResult) {
  std::string text = std::string(what) + " were not saved: '" + std::string(name) + "' could not be written to " +
                     std::string(place);
  // For example, "The Trade Settings", "Stop", setting 12, "the Results Database" gives "The Trade
  // Settings were not saved: 'Stop' could not be written to the Results Database (setting 12).
  // The settings stay as they were."
  if (setting != 0) text += " (setting " + std::to_string(setting) + ")";
  text += ".  ";
  text += undoResult == 0 ? "The settings stay as they were."
                          : "The settings in use stay as they were, but some of the values before it were stored "
                            "and could not be put back.";
  return text;
}

int FinishRemembered(SettingsBatch& batch, std::string_view what, std::string_view place) {
  // Without a failure nothing is undone and no message is logged.
  if (!batch.Failed()) return 0;
  // Undo runs first so the message can say whether every value came back.
  const int undone = batch.Undo();
  LogEvent(EVENT_ERROR, SettingsNotSavedText(what, batch.FailedName(), batch.FailedSetting(), place, undone));
  return 1;
}

}  // namespace mv
