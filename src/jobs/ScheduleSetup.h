// The Schedules Listing and Schedules Setup dialogs without their windows: the rows the listing
// shows, saving one schedule in the order of the Setup dialog's OK, deleting one, and what the
// listing does to the scheduler when it closes. The dialogs in jobs/ui show these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"
#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"

namespace mv {

constexpr int kScheduleNameEdit = 1017;
// Counter of the system database that numbers schedules.
constexpr int32_t COUNTER_SCHEDULE = 123;

// Weekday mask of a new schedule: Monday to Friday.
constexpr int32_t kWeekdaysMask = 0x1F;

// The schedules in the listing's order: by time of day, schedules of the same time in key order.
std::vector<Schedule> ReadListingSchedules();

// The type list of the Setup dialog: the eleven labels sorted, each with its type.
struct ScheduleTypeChoice {
  std::string label;
  int32_t type = 0;
};
std::vector<ScheduleTypeChoice> ScheduleTypeChoices();

// What the Setup dialog shows of a schedule apart from its page.
struct ScheduleSetupFields {
  std::string name;
  int32_t time = 0;  // HHMMSS
  int32_t days = 0;
  bool disable = false;
  int32_t type = 0;
};
// A new schedule: Monday to Friday at the given time of day, Command Line.
ScheduleSetupFields NewScheduleFields(const LocalTime& now);
ScheduleSetupFields ScheduleFieldsOf(const Schedule& schedule);

// The current page's checks and settings text, given the ident of the schedule being saved
// (pages that store folder rows key them by it).
using ScheduleSettingsBuilder = std::function<DialogCheck(int32_t scheduleIdent, std::string* settings)>;

struct ScheduleSaveOutcome {
  DialogCheck check;    // a refused entry: the dialog stays open
  bool saved = false;   // the row is in sch (false after a refusal or a failed write)
  Schedule record{};    // the row as saved
  DialogCheck warning;  // shown after a save that still went through (the dial-up warning)
};

// The Setup dialog's OK. `updating` is the listing's copy of the schedule being changed, null
// for a new one; `listing` the schedules the listing shows (for the name check of a new one);
// `buildSettings` the current page's checks and settings text (null for types without a page).
// In order: the name is required; a new one may not equal a listed name in any letter case; a
// new schedule takes the next number of counter 123 (on every OK that gets this far); the page's
// checks; the row is inserted or updated (a failure is shown by the database layer to `owner`);
// SchedulesChanged is set; a dial-up schedule saved while no dial-up connection is configured
// carries the warning.
ScheduleSaveOutcome SaveScheduleSetup(WindowHandle owner, const ScheduleSetupFields& fields, const Schedule* updating,
                                      const std::vector<Schedule>& listing,
                                      const ScheduleSettingsBuilder& buildSettings);

// Deletes the schedule's row and then its folder rows (122 and 124) and sets SchedulesChanged.
// A failed delete gives the "Error" message with the database layer's text and changes nothing.
DialogCheck DeleteScheduleRow(WindowHandle owner, const Schedule& schedule);

// What the listing does when it closes, with "Scheduling is Enabled" selected or not: a choice
// that differs from SchedulingEnabled is stored in setting 110 and starts or stops the scheduler;
// with scheduling on and unchanged, the scheduler restarts only when a schedule changed.
void ApplySchedulingChoice(bool enable);

}  // namespace mv
