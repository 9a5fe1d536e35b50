// Result codes of the table engine and their texts. Positive codes are outcomes the caller
// expects in normal work (end of file, no match, duplicate key); negative codes are failures
// (damaged files, failed reads and writes).
#pragma once

namespace mv::xbase {

enum Result : int {
  kDone = 0,
  kFound = 1,       // not used as a seek result: a seek gives kDone on an exact match
  kAfter = 2,       // a seek found no match; positioned on the next greater key
  kEof = 3,         // past the last record (or the last key of the tag)
  kBof = 4,         // before the first record
  kDuplicate = 20,  // a unique tag already holds the key: the write was refused
  kLocked = 50,
  kNoCreate = 60,
  kNoOpen = 70,
  kNoTag = 80,
  kNoRecord = 90,
  kStopped = 100,   // the caller stopped the work before its end

  kErrCreate = -20,
  kErrOpen = -60,
  kErrRead = -100,
  kErrRemove = -110,
  kErrWrite = -150,
  kErrData = -200,       // the data (or memo) file is damaged or not a table
  kErrFieldValue = -210, // a value does not fit its field, or has no text form
  kErrRecordNumber = -220,
  kErrIndex = -310,      // the index file is damaged, missing or not an index
  kErrTagExpression = -320,
  kErrMemory = -920,
};

// A short English text for a code (never null).
const char* ResultText(int code);

}  // namespace mv::xbase
