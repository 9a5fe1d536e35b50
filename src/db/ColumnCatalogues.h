// The two fixed column catalogues: the columns a results row (table itr) can show, and the
// statistics a Detailed Analysis report holds. Both are constant tables compiled into the
// program; views store their columns by number, and the windows and dialogs that list, sort,
// filter or score by a column look it up here by number or by name.
//
// Walking a catalogue: look up 1, 2, 3 and onward by number, skip a result of 1 and stop at the
// first -1.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mv {

// One result column. `code` is the 0-based position of its itr field for codes 0 to 117; 118
// and 121 to 125 stand for values the Results Listing resolves itself (strategy, sector, entry
// and exit string, entry and exit price setting).
struct ResultColumn {
  int32_t number;
  const char* name;   // at most 14 characters, unique with case
  const char* title;  // at most 43 characters
  int32_t code;
};

constexpr int32_t kLastResultColumn = 70;
constexpr int kResultColumnCount = 67;
constexpr int32_t kLastStatisticColumn = 216;
// Views store a custom column as this plus its ident.
constexpr int32_t kCustomColumnBase = 5000;

// mode 0: finds `name` (compared with case) and stores its number; any other mode: finds
// `number` and copies its name. `fieldCode`, when given, is 0 on entry and the column's field
// code when found; `title` (number mode only), when given, receives the title.
// 0 found; 1 not found (nothing written); -1 in number mode for a number above 70 or negative.
int GetResultColumn(int mode, int32_t& number, std::string& name, int32_t* fieldCode = nullptr,
                    std::string* title = nullptr);
// The entry of a column number, or null (0, 11, 13, 42 and everything outside 1..70).
const ResultColumn* FindResultColumn(int32_t number);
// The entries of the given column numbers in that order; numbers the catalogue lacks are left out.
std::vector<ResultColumn> ResultColumnsOf(std::span<const int32_t> numbers);

// mode 0: finds `name` (compared with case) and stores its number; any other mode: finds
// `number` and copies its name and title into the buffers given (either may be null).
// 0 found; 1 not found (number 0; nothing written); -1 in number mode above 216 or negative.
int GetStatisticColumn(int mode, int32_t& number, std::string* name, std::string* title = nullptr);
// Name-mode form for callers with a constant text.
int FindStatisticColumn(const std::string& name, int32_t& number);

}  // namespace mv
