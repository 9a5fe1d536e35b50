/*
 * Serves the Schedules Listing and Setup dialogs: reads the rows the listing shows, fills the
 * Setup dialog's common fields, saves or deletes one row of table sch, and starts, stops or
 * restarts the scheduler as the listing closes. A save checks the name, settles the row's ident,
 * lets the page build its settings text with that ident, and only then writes the row. Saves and
 * deletes set SchedulesChanged, which ApplySchedulingChoice reads to decide on a restart.
 */
#include "jobs/ScheduleSetup.h"

#include <algorithm>
#include <cstring>

#include "core/FixedText.h"
#include "core/Strings.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableCatalogue.h"
#include "jobs/Schedules.h"

namespace mv {

std::vector<Schedule> ReadListingSchedules() {
  std::vector<Schedule> rows = ReadSchedules();
  // The list sorts its rows by the time as eight digits; a stable sort keeps key order within a
  // time.
  std::stable_sort(rows.begin(), rows.end(), [](const Schedule& a, const Schedule& b) { return a.time < b.time; });
  return rows;
}

std::vector<ScheduleTypeChoice> ScheduleTypeChoices() {
  std::vector<ScheduleTypeChoice> choices;
  // Each type number from Command Line to Screen Sector gets its label; sorting by label then
  // loses the type order, so each choice carries its type.
  for (int32_t type = SCHEDULE_COMMAND_LINE; type <= SCHEDULE_SCREEN_SECTOR; ++type)
    choices.push_back({std::string(ScheduleTypeLabel(type)), type});
  std::sort(choices.begin(), choices.end(),
            [](const ScheduleTypeChoice& a, const ScheduleTypeChoice& b) { return a.label < b.label; });
  return choices;
}

ScheduleSetupFields NewScheduleFields(const LocalTime& now) {
  ScheduleSetupFields fields;
  // HHMMSS as one number: 14:05:09 gives 140509.
  fields.time = now.hour * 10000 + now.minute * 100 + now.second;
  fields.days = kWeekdaysMask;
  fields.type = SCHEDULE_COMMAND_LINE;
  return fields;
}

ScheduleSetupFields ScheduleFieldsOf(const Schedule& schedule) {
  ScheduleSetupFields fields;
  fields.name = std::string(FixedText(schedule.name));
  fields.time = schedule.time;
  fields.days = schedule.days;
  fields.disable = schedule.disable == 1;
  fields.type = schedule.type;
  return fields;
}

ScheduleSaveOutcome SaveScheduleSetup(WindowHandle owner, const ScheduleSetupFields& fields, const Schedule* updating,
                                      const std::vector<Schedule>& listing,
                                      const ScheduleSettingsBuilder& buildSettings) {
  ScheduleSaveOutcome outcome;
  Schedule& record = outcome.record;
  // Zeroed first so the bytes after each copied text, and every field not set below, are zero in
  // the written row.
  std::memset(&record, 0, sizeof record);

  // Cut to 50 by CutUtf8 and stripped of trailing blanks, so a name of blanks only is refused as
  // missing.
  std::string name(CutUtf8(fields.name, 50));
  TrimTrailingChar(name, ' ');
  if (name.empty()) {
    outcome.check = {"A Schedule Name is required.", "Missing Name", kScheduleNameEdit};
    return outcome;
  }
  // Only a new schedule is checked, and only against the listing's rows, ignoring letter case:
  // "daily" is refused when "Daily" is listed.
  if (!updating) {
    for (const Schedule& row : listing) {
      if (EqualsNoCase(FixedText(row.name), name)) {
        outcome.check = {"The entered name is already in use.", "Name in Use", kScheduleNameEdit};
        return outcome;
      }
    }
  }
  // An update keeps the row's name: it is the row's key.
  CopyFixedText(record.name, updating ? FixedText(updating->name) : std::string_view(name));
  record.time = fields.time;
  record.days = fields.days;
  record.disable = fields.disable ? 1 : 0;
  record.type = fields.type;
  // The ident is settled before the page builds its settings, because pages that store folder rows
  // key them by it.
  record.ident = updating ? updating->ident : NextIdent(owner, COUNTER_SCHEDULE, &SystemDb);

  std::string settings;
  // Types without a page pass no builder and store an empty settings text.
  if (buildSettings) {
    outcome.check = buildSettings(record.ident, &settings);
    if (!outcome.check.Passed()) return outcome;
  }
  CopyFixedText(record.settings, settings);

  {
    LockedLocalHandle sys(&SystemDb);
    const int rc = updating ? cbupdate(owner, sys.get(), &record, nullptr, 0, nullptr)
                            : cbinsert(owner, sys.get(), &record, nullptr);
    // A failed write returns with saved still false and no warning; SchedulesChanged is left as it
    // was.
    if (rc != 0) return outcome;
  }
  outcome.saved = true;
  // Marks the change so that the listing's close restarts a running scheduler, which reads the
  // rows only as it starts.
  SchedulesChanged = 1;

  if (record.type == SCHEDULE_DIALUP_CONNECT || record.type == SCHEDULE_DIALUP_DISCONNECT) {
    std::string connection;
    GetSettingString(&SystemDb, SETTING_DIALUP_CONNECTION, 0, &connection);
    if (connection.empty()) {
      outcome.warning = {
          "The Dial-Up Connection must be configured on the System Settings dialog (General tab) before this modem "
          "connection can be used.",
          "Dial-Up Connection Required", 0};
    }
  }
  return outcome;
}

DialogCheck DeleteScheduleRow(WindowHandle owner, const Schedule& schedule) {
  Schedule key = schedule;
  std::string error;
  {
    LockedLocalHandle sys(&SystemDb);
    // A failed delete returns before the folder rows and SchedulesChanged are touched.
    if (cbdelete(owner, sys.get(), &key, 0, &error) != 0)
      return {"Error deleting item from database: " + error, "Error", 0};
  }
  // Both folder settings keep rows under this ident, so they go after the row itself.
  DeleteScheduleFolderRows(owner, SETTING_SCHEDULE_PRICE_FOLDERS, schedule.ident);
  DeleteScheduleFolderRows(owner, SETTING_SCHEDULE_SECTOR_FOLDERS, schedule.ident);
  SchedulesChanged = 1;
  return {};
}

void ApplySchedulingChoice(bool enable) {
  // Four cases: on and staying on restarts only after a change; off to on stores "1" and starts;
  // on to off stores "0" and stops; off and staying off does nothing.
  if (enable && SchedulingEnabled) {
    if (SchedulesChanged) {
      StopScheduler();
      // A scheduler that cannot start leaves the schedules for the next start.
      (void)StartScheduler();
    }
  } else if (enable) {
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingString(&SystemDb, SETTING_SCHEDULING_ENABLED, 0, "1");
    SchedulingEnabled = 1;
    // A scheduler that cannot start leaves the schedules for the next start.
    (void)StartScheduler();
  } else if (SchedulingEnabled) {
    (void)PutSettingString(&SystemDb, SETTING_SCHEDULING_ENABLED, 0, "0");
    SchedulingEnabled = 0;
    StopScheduler();
  }
}

}  // namespace mv
