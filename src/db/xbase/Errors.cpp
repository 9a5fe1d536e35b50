/*
 * Maps each engine result code to a short fixed English text. Codes in the expression range are
 * passed on to ExpressionErrorText, and every other code gives "Unknown error", so the result is
 * never null.
 */
#include "db/xbase/Errors.h"

#include "db/xbase/Expression.h"

namespace mv::xbase {

// Every text is a string literal with static lifetime, so callers may keep the pointer.
const char* ResultText(int code) {
  switch (code) {
    case kDone: return "Done";
    case kFound: return "Found";
    case kAfter: return "No exact match";
    case kEof: return "End of file";
    case kBof: return "Beginning of file";
    case kDuplicate: return "Unique key error";
    case kLocked: return "File is locked";
    case kNoCreate: return "File could not be created";
    case kNoOpen: return "File could not be opened";
    case kNoTag: return "Tag not found";
    case kNoRecord: return "Record not found";
    case kStopped: return "Stopped before the end";
    case kErrCreate: return "Creating file";
    case kErrOpen: return "Opening file";
    case kErrRead: return "Reading file";
    case kErrRemove: return "Removing file";
    case kErrWrite: return "Writing to file";
    case kErrData: return "File is not a data file or is damaged";
    case kErrFieldValue: return "Value does not fit the field";
    case kErrRecordNumber: return "Invalid record number";
    case kErrIndex: return "Index file is damaged or missing";
    case kErrTagExpression: return "Invalid tag expression";
    case kErrMemory: return "Out of memory";
    default:
      // Query, sort and tag expressions report their own codes.
      if (code <= kExprSyntax && code >= kExprEmpty) return ExpressionErrorText(code);
      return "Unknown error";
  }
}

}  // namespace mv::xbase
