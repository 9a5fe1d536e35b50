// What the e-mail and web-page tests share: a data folder with real system tables, a setup and
// its day's signal file holding hostile texts, the captured events, and the leftovers check of
// the temporary files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Folders.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "signals/SignalFile.h"
#include "signals/SignalFolders.h"
#include "signals/SignalSending.h"
#include "signals/SignalSetups.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

constexpr DateInt kSendingDate = 20261215;
constexpr const char* kSendingAddress = "https://example.org/signals";

class SignalSendingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadXdg_ = old != nullptr;
    savedXdg_ = hadXdg_ ? old : "";
    setenv("XDG_CONFIG_HOME", (data_.Path() + "config").c_str(), 1);
    for (TableType t : {TABLE_CFG, TABLE_SIG, TABLE_SGS, TABLE_EML, TABLE_SGE}) Create(SystemDb, t);
    InstallSignalDistribution([] { return std::string(kSendingAddress); });
  }
  void TearDown() override {
    SetSignalDistributor(nullptr);
    if (hadXdg_) {
      setenv("XDG_CONFIG_HOME", savedXdg_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  // A stored setup; `change` edits it before it is stored.
  int32_t PutSendingSetup(const char* name, const std::function<void(SignalSetup&)>& change = {}) {
    auto setup = std::make_unique<SignalSetup>();
    std::memset(setup.get(), 0, sizeof *setup);
    Text(setup->name, name);
    Text(setup->buy_sell, "7");
    setup->portsize = 10;
    setup->daystokeep = 5;
    if (change) change(*setup);
    EXPECT_TRUE(InsertSignalSetup(*setup).Passed());
    return setup->ident;
  }

  // The day's signal file of a setup: an entry whose texts try to break the HTML, then a held
  // position.
  void WriteSendingDay(const std::string& name, DateInt date = kSendingDate) {
    SignalFileRecord entry;
    entry.kind = 'E';
    entry.symbol = "EVIL";
    entry.securityName = "Acme <script>alert(1)</script> \"Inc\"";
    entry.sector = "Tech 'Growth' <i>";
    entry.system = "Swing";
    entry.closePrice = 12.5;
    entry.priority = 1;
    SignalFileRecord held = entry;
    held.kind = 'P';
    held.symbol = "SAFE";
    held.securityName = "Plain Co";
    held.entryDate = 20261201;
    held.entryPrice = 10;
    held.gainPercent = 25;
    held.portfolio = 10;
    std::filesystem::path folder, file;
    ASSERT_TRUE(ResolveSignalFolder(name, folder));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(SignalFilePath(name, date, file));
    ASSERT_EQ(WriteSignalFile(file, {entry, held}), 0);
  }

  // Files of the data folder and its temp folder whose names start with "Temp": none may stay.
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> left;
    for (const std::string& folder : {data_.Path(), data_.Path() + "temp/"}) {
      std::error_code ignored;
      for (const auto& e : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Temp", 0) == 0) left.push_back(name);
      }
    }
    return left;
  }

  bool EventsHold(const std::string& part) const {
    for (const auto& e : events_.Events()) {
      if (e.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

  TestDataFolder data_;
  ScopedDatabases databases_;
  EventCapture events_;
  bool hadXdg_ = false;
  std::string savedXdg_;
};

}  // namespace mv::test
