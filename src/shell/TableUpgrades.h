// The layout upgrades of the small tables: each step recognises one older layout of one table by
// its exact field count (or, for a widening step, by the width of its name field) and brings it
// to the next layout without losing a row; a table in any other layout is left alone, so the
// whole list runs at every start and does nothing once the tables are current. The fields a
// step appends are the catalogue's fields of those names, in the catalogue's order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/TableHandle.h"

namespace mv {

namespace xbase {
struct DATA4;
}  // namespace xbase

// The database a step works on.
enum class UpgradeDatabase { System, Securities, Results };

// What a step writes into every row after it appended its fields.
enum class UpgradeRowAction {
  None,
  ForexInverseZero,  // inverse 0
  PortSizeMinusOne,  // portsizem -1
  TermDefaults,      // useterm 0, termhours 48, termopenda 1
  SignalV2Date,      // v2date from the setup's newest daily signal file
};

struct FieldUpgradeStep {
  const char* name = nullptr;
  TableType table = 0;
  UpgradeDatabase database = UpgradeDatabase::System;
  // Add steps: the field count that triggers the step and the fields appended.
  int oldCount = 0;
  std::vector<std::string> added;
  UpgradeRowAction action = UpgradeRowAction::None;
  // Widen steps (added empty): the name field's position (from 0), its old width and the
  // text of the box when the rebuild fails.
  int widenField = -1;
  int oldWidth = 0;
  const char* failureText = nullptr;
  // Left out of the run after a restore (the securities database is not restored).
  bool securitiesOnly = false;
};

// The steps in the order start-up runs them (without AddOneClickResultConditions).
const std::vector<FieldUpgradeStep>& FieldUpgradeSteps();
// The step that gives a OneClick run folder's table ocr its conditions field.
const FieldUpgradeStep& OneClickResultConditionsStep();

// Runs one step on `db` (SystemDb, SecuritiesDb or ResultsDb, or a run folder's handle), under
// the database lock. Always 0, as a step's caller goes on whatever happened; a failed widening
// shows its "Table Error" box and leaves the table as it was; a step whose fields or row values
// cannot be written logs an error event naming the table's file.
int RunFieldUpgradeStep(const FieldUpgradeStep& step, TableHandle* db);
// Runs the named steps in their order on their databases; 0.
int RunFieldUpgradeSteps(const std::vector<std::string>& names);
// The steps a restore of a backup runs on the restored data: all but the securities steps.
int RunFieldUpgradesAfterRestore();
// The queue table's name field widened (start-up, and a switch of the Results Database).
int WidenQueueName(TableHandle* resultsDb);
// The conditions field of a OneClick run folder's ocr.
int AddOneClickResultConditions(TableHandle* runFolder);

// The walk of a step's row action: every row of the table `type` of `handle`'s folder in physical
// order, `write` setting fields of it. 0, or the table engine's code when the table cannot be
// opened or a row's new values cannot be written (on moving to the next row, or on the close
// for the last row).
int WriteEveryRow(TableHandle* handle, TableType type, const std::function<void(xbase::DATA4*)>& write);

// The day number of the day after the newest "YYYYMMDD.csv" (exactly 12 characters) in
// `folder`; 0 when there is none.
int32_t NextDayAfterNewestSignalFile(const std::string& folder);

}  // namespace mv
