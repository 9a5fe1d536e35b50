/*
 * Checks that the support debug archive holds both settings tables and the event log, with the
 * rows under ids 9, 328 and 329 blanked only in the archived copy. It also checks that a failed
 * write returns the zip library's text. The archive is listed with Python's zipfile, unpacked,
 * scanned byte by byte, and read back with dbfread.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "db/Settings.h"
#include "exchange/BackupDebugFile.h"
#include "exchange/BackupFixture.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using test::BackupInstallation;

TEST_F(BackupInstallation, TheDebugFileCarriesTheSettingsAndTheLogButNoPasswordOrLogin) {
  const char* const secrets[] = {"ClientPass-7731", "mail.user@example.net", "SmtpScrambled-9913"};
  ASSERT_EQ(PutSettingString(&SystemDb, 9, 0, secrets[0]), 0);
  ASSERT_EQ(PutSettingString(&SystemDb, 328, 0, secrets[1]), 0);
  ASSERT_EQ(PutSettingString(&SystemDb, 329, 0, secrets[2]), 0);
  ASSERT_EQ(PutSettingString(&SystemDb, 135, 0, "kept-setting-text"), 0);
  ASSERT_EQ(PutSettingString(&ResultsDb, 18, 0, "results-setting-text"), 0);

  std::string error = "unchanged";
  const std::string path = data + "support/DebugFile.dbg";
  // Success returns 0 and clears the error text; it starts as "unchanged" so that the clearing
  // shows.
  ASSERT_EQ(CreateDebugFile(nullptr, path, error), 0) << error;
  EXPECT_EQ(error, "");
  // The build's staging folder must be gone, after success as after failure.
  EXPECT_FALSE(fs::exists(data + "temp_debugfile"));

  const std::string listing = test::ZipListing(path);
  // Searching for a newline from index 3 cuts the first two lines, so the archive must test whole
  // and carry an empty comment.
  EXPECT_EQ(listing.substr(0, listing.find('\n', 3) + 1), "OK\nCOMMENT \n");
  for (const char* entry : {"system/cfg.dbf", "system/cfg.cdx", "results/cfg.dbf", "results/cfg.cdx", "logs/Events.txt"}) {
    EXPECT_NE(listing.find(std::string("\n") + entry + "\n"), std::string::npos) << entry;
  }
  test::TempDir unpacked;
  ASSERT_EQ(test::RunCommand("unzip -q " + test::Quoted(path) + " -d " + test::Quoted(unpacked.path())).status, 0);
  // No byte sequence of a secret anywhere in what leaves the machine.
  for (const auto& e : fs::recursive_directory_iterator(unpacked.path())) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = test::ReadWhole(e.path());
    // A plain byte search finds a secret in any table, index or log, not only in its own field.
    for (const char* secret : secrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << e.path() << " " << secret;
  }
  // The rows are there, blanked; the other settings as they were.
  const std::string rows = test::DumpTables(unpacked.str() + "system", unpacked.str() + "results");
  // The blanked rows keep their key fields; only the last field, the text, is empty.
  EXPECT_NE(rows.find("system/cfg.dbf\t[\"9\", \"0\", \"0.0\", \"0\", \"\"]"), std::string::npos) << rows;
  EXPECT_NE(rows.find("system/cfg.dbf\t[\"329\", \"0\", \"0.0\", \"0\", \"\"]"), std::string::npos) << rows;
  EXPECT_NE(rows.find("kept-setting-text"), std::string::npos);
  EXPECT_NE(rows.find("results-setting-text"), std::string::npos);
  EXPECT_EQ(test::ReadWhole(unpacked.path() / "logs/Events.txt"), "content of logs/Events.txt");
  // The live settings keep their values.
  std::string live;
  ASSERT_EQ(GetSettingString(&SystemDb, 329, 0, &live), 0);
  EXPECT_EQ(live, secrets[2]);

  // A file that cannot be written fails with the zip library's text and leaves nothing behind.
  test::WriteWhole(data + "blocked", "a file where a folder is needed");
  // "blocked" is a file, so no folder can be made below it and the create returns 1.
  ASSERT_EQ(CreateDebugFile(nullptr, data + "blocked/DebugFile.dbg", error), 1);
  EXPECT_TRUE(error.starts_with("Create Failed: ")) << error;
  EXPECT_FALSE(fs::exists(data + "temp_debugfile"));
}

}  // namespace
}  // namespace mv
