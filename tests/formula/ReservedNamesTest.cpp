// The hand-kept list of reserved function names against the built-in table: a user formula may
// not take the name of anything the language calls, so every call text of a built-in must be in
// the list, and every name of the list must be a built-in's or one of the language's own words.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "core/Keywords.h"
#include "core/Strings.h"
#include "formula/BuiltinTable.h"

namespace mv {
namespace {

// The call name of a call text: "sma(" gives "sma".
std::string ReservedCallName(std::string_view callText) {
  if (!callText.empty() && callText.back() == '(') callText.remove_suffix(1);
  return ToLowerAscii(std::string(callText));
}

TEST(ReservedNames, EveryBuiltinCallIsReservedAndEveryReservedNameIsCalled) {
  const std::set<std::string_view> reserved(kReservedFunctionNames.begin(), kReservedFunctionNames.end());
  // The one call the stored list has never held: a user formula named so stays a user formula.
  const std::set<std::string> notReserved = {"intrastopdown"};
  std::set<std::string> called;
  for (const BuiltinRow& row : BuiltinRows()) {
    for (std::string_view text : row.callTexts) {
      if (text.empty()) continue;
      const std::string name = ReservedCallName(text);
      called.insert(name);
      EXPECT_TRUE(reserved.count(name) || notReserved.count(name)) << "the call text \"" << text << "\" of formula " << row.id
                                        << " is not a reserved name";
    }
  }
  // The language's own words, which no row of the table calls.
  const std::set<std::string> ownWords = {"parameter", "while"};
  for (std::string_view name : kReservedFunctionNames) {
    EXPECT_TRUE(called.count(std::string(name)) || ownWords.count(std::string(name)))
        << "\"" << name << "\" is reserved but no built-in is called by it";
  }
}

}  // namespace
}  // namespace mv
