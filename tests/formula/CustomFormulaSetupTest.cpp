// The Custom Formula dialogs' checks and texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "formula/CustomFormulaSetup.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

TEST(CustomFormulaName, ChecksInOrder) {
  const struct {
    const char* name;
    bool editable, inUse, builtin;
    const char* text;
    const char* title;
  } cases[] = {
      {"   ", true, false, false, "A Formula Name entry is required.", "Missing Name"},
      {"MyAvg", true, true, true, "The entered Formula Name is already in use.", "Name in Use"},
      {"My Avg", true, false, false, "Formula Names cannot contain spaces.", "Name Error"},
      {"My-Avg", true, false, false, "Formula Names cannot contain special characters.", "Name Error"},
      {"mov", true, false, true, "The formula name 'mov' is already being used as a Morvelandium formula.", "Name Error"},
      // An update keeps its name: only the built-in check applies.
      {"My Avg", false, true, false, "", ""},
      {"Avg_2", true, false, false, "", ""},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", true, false, false, "", ""},  // 25 characters
  };
  for (const auto& c : cases) {
    const DialogCheck check = CheckCustomFormulaName(c.name, c.editable, c.inUse, c.builtin);
    EXPECT_EQ(c.text, check.text) << c.name;
    EXPECT_EQ(c.title, check.title) << c.name;
  }
  for (char special : std::string("~@%^&*-+=[]{}`!?<>|\\/(),.\"'$#:;")) {
    EXPECT_EQ("Formula Names cannot contain special characters.",
              CheckCustomFormulaName(std::string("a") + special + "b", true, false, false).text)
        << special;
  }
}

TEST(CustomFormulaPrototypes, OneArgumentPerLine) {
  EXPECT_EQ("int MyAvg (\r\n\tPrices *pPrices,\r\n\tValues *pResult,\r\n\tint nTotDays,\r\n\tValues *pParm1,\r\n\t"
            "Values *pParm2 );",
            CustomFormulaCPrototype("MyAvg  ", 2));
  EXPECT_EQ("decimal MyAvg (\r\n\tdecimal dParm1,\r\n\tdecimal dParm2 )", CustomFormulaCallPrototype("MyAvg", 2));
  EXPECT_EQ("int X (\r\n\tPrices *pPrices,\r\n\tValues *pResult,\r\n\tint nTotDays );", CustomFormulaCPrototype("X", 0));
  EXPECT_EQ("decimal X ( )", CustomFormulaCallPrototype("X", 0));
  EXPECT_EQ("", CustomFormulaCPrototype("  ", 3));
  EXPECT_EQ("", CustomFormulaCallPrototype("", 3));
}

TEST(CustomFormulaFont, SizePositions) {
  EXPECT_EQ(0, FormulaFontSizePosition(8));
  EXPECT_EQ(5, FormulaFontSizePosition(14));
  EXPECT_EQ(8, FormulaFontSizePosition(20));
  EXPECT_EQ(0, FormulaFontSizePosition(13));
}

TEST(CustomFormulaLibrary, FindsLoadsAndLooksUpTheFunction) {
  test::TestDataFolder folder;
  EXPECT_EQ("Missing Filename", CheckCustomFormulaLibrary("   ", "cos", folder.Path()).title);
  const DialogCheck missing = CheckCustomFormulaLibrary("nosuchlibrary.so", "MyAvg", folder.Path());
  EXPECT_EQ("DLL Not Found", missing.title);
  EXPECT_EQ(kCustomFormulaFileField, missing.field);
  EXPECT_NE(std::string::npos, missing.text.find("following directory so Morvelandium can find it:\n\n" + folder.Path()));
  // A library on the system's search path, and the export looked up by the name as typed.
  EXPECT_TRUE(CheckCustomFormulaLibrary("libm.so.6", "cos", folder.Path()).Passed());
  const DialogCheck absent = CheckCustomFormulaLibrary("libm.so.6", "Cos", folder.Path());
  EXPECT_EQ("The Formula Name could not be found as a function in the DLL.", absent.text);
  EXPECT_EQ("Function Not Found", absent.title);
  // A file in the data folder is found there first: a file that is no library does not load.
  { std::FILE* f = std::fopen((folder.Path() + "libm.so.6").c_str(), "w"); std::fputs("x", f); std::fclose(f); }
  EXPECT_EQ("DLL Not Found", CheckCustomFormulaLibrary("libm.so.6", "cos", folder.Path()).title);
}

}  // namespace
}  // namespace mv
