// Custom formulas over real tables: a temporary data folder and system database with a usr
// table, the custom-formula cache loaded from it, and an evaluation context over bars the test
// writes (FormulaFixture). Formulas are compiled in run mode as a run compiles them, and read bar by bar.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "FormulaFixture.h"
#include "ScopedDatabases.h"
#include "support/TestDataFolder.h"

namespace mv::test {

class CustomFormulaFixture : public FormulaFixture {
 protected:
  void SetUp() override {
    Create(SystemDb, TABLE_USR);
    RegisterCacheLoaders();
    LoadPriceFieldAliases();
    FormulaFixture::SetUp();
  }
  void TearDown() override {
    FormulaFixture::TearDown();
    ClearAllCaches();
  }

  void AddLibraryFormula(const char* name, const char* dll, int32_t parms) {
    CustomFormulaRecord record{};
    Text(record.name, name);
    Text(record.dll, dll);
    record.parms = parms;
    record.type = 0;
    Put(SystemDb, record);
    ASSERT_EQ(ReloadCache(CustomFormulaCache), 0);
  }
  void AddScript(const char* name, const std::string& script) {
    CustomFormulaRecord record{};
    Text(record.name, name);
    Text(record.script, script.c_str());
    record.type = 1;
    Put(SystemDb, record);
    ASSERT_EQ(ReloadCache(CustomFormulaCache), 0);
  }

  // Copies a built library into the data folder under `name`, with the given mode.
  std::string InstallLibrary(const std::string& from, const std::string& name, mode_t mode = 0644) {
    const std::string to = folder_.Path() + name;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    chmod(to.c_str(), mode);
    return to;
  }

  // Compiles the formula in run mode in `c` (a new formula set). 0, or non-zero with the
  // message in `error`.
  int Compile(const std::string& text, std::string* error = nullptr, EvalContext* c = nullptr) {
    if (!c) c = context;
    ManageEvalContext(c, kPoolRewind);
    ManageExpressionNodes(c, kPoolRewind);
    ManagePriceSourceItems(c, kPoolRewind);
    root = ManageEvalContext(c, kPoolNext);
    char message[kErrorTextSize] = {};
    const int result = CompileFormula(text, kCompileRun, message, root, c, 1);
    if (error) *error = message;
    return result;
  }
  // The compiled formula's value at every bar; a cell without a value is NaN.
  std::vector<double> Read(EvalContext* c = nullptr) {
    if (!c) c = context;
    std::vector<double> out;
    for (int32_t i = 0; i < symbol.barCount; ++i) {
      c->errorFlag = 0;
      const double v = EvaluateExpressionAtBar(i, root->left, c, nullptr, 1);
      out.push_back(c->errorFlag ? std::nan("") : v);
    }
    return out;
  }
  // Compiles and reads; an empty series (and a test failure) when it does not compile.
  std::vector<double> Series(const std::string& text) {
    std::string error;
    if (Compile(text, &error) != 0) {
      ADD_FAILURE() << text << ": " << error;
      return {};
    }
    return Read();
  }
  // The message of a formula that does not compile, without the ":\nExpression: " suffixes
  // that name the expressions it was met in.
  std::string CompileError(const std::string& text) {
    std::string error;
    EXPECT_NE(Compile(text, &error), 0) << text;
    return error.substr(0, error.find(":\nExpression: "));
  }

  ScopedDatabases databases_;
  TestDataFolder folder_;
  ConditionNode* root = nullptr;
};

}  // namespace mv::test
