// The setups fixture with the further system tables of OneClick searches (mul, ocf, ocp, pgp,
// dyn, grp) and helpers that write Multi-Systems, dyn rows and run-folder files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SetupsFixture.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "oneclick/OneClickFields.h"

namespace mv::test {

class OneClickFixture : public SetupsFixture {
 protected:
  void SetUp() override {
    SetupsFixture::SetUp();
    for (TableType t : {TABLE_MUL, TABLE_OCF, TABLE_OCP, TABLE_PGP, TABLE_DYN, TABLE_GRP}) {
      ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    }
  }

  void AddMultiSystem(const char* name, int32_t ident) {
    MultiSystemSetup m{};
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.ident = ident;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &m, nullptr), 0);
  }
  bool HasMultiSystem(const char* name) {
    MultiSystemSetup m{};
    std::snprintf(m.name, sizeof m.name, "%s", name);
    std::string error;
    return cbchain(nullptr, &SystemDb, &m, nullptr, 0, &error) == 0;
  }
  bool HasMember(int32_t multiSystem, int32_t seq) {
    MultiSystemMember m{};
    m.ident = multiSystem;
    m.seq = seq;
    std::string error;
    return cbchain(nullptr, &SystemDb, &m, nullptr, 0, &error) == 0;
  }
  void AddDynamic(int32_t setup, int32_t begdate, int32_t ident) {
    auto d = std::make_unique<DynamicStrategy>();
    std::memset(d.get(), 0, sizeof *d);
    d->ocs_ident = setup;
    d->begdate = begdate;
    d->ident = ident;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, d.get(), nullptr), 0);
  }
  int CountDynamic(int32_t setup) {
    auto d = std::make_unique<DynamicStrategy>();
    std::memset(d.get(), 0, sizeof *d);
    int n = 0;
    std::string error;
    for (int rc = cbselectfirstupdate(nullptr, &SystemDb, d.get(), &error); rc == 0;
         rc = cbselectnextupdate(nullptr, &SystemDb, d.get(), &error)) {
      n += d->ocs_ident == setup ? 1 : 0;
    }
    return n;
  }
  void AddAutoSearch(const char* name, int32_t ident) {
    auto g = std::make_unique<AutoSearchSetup>();
    std::memset(g.get(), 0, sizeof *g);
    std::snprintf(g->grp_name, sizeof g->grp_name, "%s", name);
    g->grp_ident = ident;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, g.get(), nullptr), 0);
  }

  // The run folder of the setup, ending with "/".
  static std::string RunFolder(int32_t ident) { return GetOneClickFolder(ident); }
  // Writes a small file (and its folders).
  static void WriteFile(const std::string& path, const char* text = "x") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
  }
  // The names in a folder, sorted; empty when it does not exist.
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// An evaluation field of the given type with its name, definition, importance and weight.
inline OneClickField EvalField(const char* name, const char* def, int32_t importance = 5, int32_t weight = 0,
                               int32_t type = 0) {
  OneClickField f{};
  f.type = type;
  CopyFixedText(f.name, name);
  CopyFixedText(f.def, def);
  f.importance = importance;
  f.weight = weight;
  return f;
}

// The OneClick tables with the settings table, for the evaluation fields; a Reset Count request
// left by a test is cleared.
class EvalFieldsFixture : public OneClickFixture {
 protected:
  void SetUp() override {
    OneClickFixture::SetUp();
    ASSERT_EQ(EnsureTable(&SystemDb, TABLE_CFG), 0);
  }
  void TearDown() override {
    ResetRejectCountsRequest.store(0);
    OneClickFixture::TearDown();
  }
};

}  // namespace mv::test
