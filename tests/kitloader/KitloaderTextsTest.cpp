// The command line and the texts as Kitloader reads and shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/ComponentImport.h"

namespace mv {
namespace {

// Checks Kitloader's text helpers with no tables or child process. It covers how a command line
// splits into code, component file and root, and which launch code is accepted. It also covers how
// a root becomes an absolute folder ending in "/", how escapes and bare line breaks become CR, LF
// and TAB again, and how a table error loses the engine's trailing details. Each case compares a
// literal input with its expected text.
TEST(KitloaderCommandLine, SplitsAtTheFirstTwoCommasAndTrimsNothing) {
  struct Case {
    std::string line;
    std::string code;
    std::string file;
    std::string root;
  };
  // The third case shows that the root keeps every comma after the second one, and the fourth that
  // a space stays part of the code.
  const std::vector<Case> cases = {
      {"428615097,/k/kit.zip", "428615097", "/k/kit.zip", ""},
      {"428615097,/k/kit.zip,/opt/data", "428615097", "/k/kit.zip", "/opt/data"},
      {"428615097,/k/a b.zip,/r,x", "428615097", "/k/a b.zip", "/r,x"},
      {"428615097 ,/k/kit.zip", "428615097 ", "/k/kit.zip", ""},
      {"428615097", "428615097", "", ""},
      {"428615097,", "428615097", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const KitloaderCommand command = ParseKitloaderCommandLine(c.line);
    EXPECT_EQ(command.code, c.code);
    EXPECT_EQ(command.componentFile, c.file);
    EXPECT_EQ(command.root, c.root);
  }
  EXPECT_TRUE(IsKitloaderLaunchCode("428615097"));
  // Only the exact nine-digit code passes: a space on either side, a digit too many or too few, or
  // a letter O in place of a zero each refuses it.
  for (const char* refused : {"428615097 ", " 428615097", "4286150970", "42861509", "", "428615O97"}) {
    EXPECT_FALSE(IsKitloaderLaunchCode(refused)) << refused;
  }
}

TEST(KitloaderCommandLine, TheRootEndsWithASlashAndIsAbsolute) {
  KitloaderCommand command;
  command.root = "/opt/data";
  EXPECT_EQ(KitloaderDatabaseRoot(command), "/opt/data/");
  // A relative root comes back absolute, so the test can fix only its leading slash and its last
  // ten characters "/rel/data/".
  command.root = "rel/data/";
  const std::string root = KitloaderDatabaseRoot(command);
  EXPECT_EQ(root.front(), '/');
  EXPECT_EQ(root.substr(root.size() - 10), "/rel/data/");
}

TEST(KitloaderTexts, OnlyTheControlCharactersAreRestoredAndBareLineBreaksConverted) {
  // BEL, BS and FF stand for CR, LF and TAB; the five markers stay.
  EXPECT_EQ(UndoControlEscapes(std::string("a\x07\x08") + "b\x0C" + "c$%(@!*&#%)**@&$((&^*%#!)[%&`?>|]{&)!>$~}"),
            "a\r\nb\tc$%(@!*&#%)**@&$((&^*%#!)[%&`?>|]{&)!>$~}");
  struct Case {
    std::string text;
    std::string converted;
  };
  // A lone "^" becomes LF and a lone "~" becomes CR, but not inside a whole marker; a cut-short
  // marker converts both.
  const std::vector<Case> cases = {
      {"a~b^c", "a\rb\nc"},
      {"x(&^*%#!)y", "x(&^*%#!)y"},        // the BEL marker holds a "^"
      {"x{&)!>$~}y", "x{&)!>$~}y"},        // the FF marker holds a "~"
      {"(&^*%#!~", "(&\n*%#!\r"},          // not a whole marker
      {"^$%(@!*&#~", "\n$%(@!*&#\r"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertBareLineBreaks(c.text), c.converted) << c.text;
}

TEST(KitloaderTexts, ATableOpenFailureIsShownWithoutTheEngineDetails) {
  EXPECT_EQ(KitloaderTableErrorText("Database error in cbinsert-opentable on table com: Unable to open table: "
                                    "/r/system/com.dbf. Count: 3 Error: File is locked."),
            "Database error in cbinsert-opentable on table com: Unable to open table: /r/system/com.dbf.");
  // The dot in the folder "x.y" does not end the kept text early; the text is cut after the
  // ".dbf." of the path.
  EXPECT_EQ(KitloaderTableErrorText("Unable to open table: /r/x.y/com.dbf. Code: -60. Open error"),
            "Unable to open table: /r/x.y/com.dbf.");
  // A message without an open failure is shown whole.
  EXPECT_EQ(KitloaderTableErrorText("Database error in cbinsert on table com: Attempt to add duplicate key."),
            "Database error in cbinsert on table com: Attempt to add duplicate key.");
}

}  // namespace
}  // namespace mv
