// Installations and component files for the Kitloader tests, and the program run as a child
// process. Installations are made with the program's table layer; component files are written
// by hand (the record lines as text) and zipped by Python's zipfile; tables are read back by
// dbfread (read_tables.py). Header-only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "exchange/ComponentImport.h"
#include "support/TestSeams.h"

extern char** environ;

namespace mv::test {

// The tables of a fresh installation's system database that Kitloader works on.
inline constexpr TableType kKitInstallTables[] = {TABLE_CFG, TABLE_DBN, TABLE_CGR, TABLE_STG, TABLE_COM,
                                                  TABLE_STR, TABLE_GRP, TABLE_LNK, TABLE_MUL, TABLE_MU2,
                                                  TABLE_PGP, TABLE_USR, TABLE_CHT, TABLE_VEW};

struct KitRun {
  int exitCode = -1;
  std::string errorText;  // standard error
  std::string outputText;  // standard output
};

// One record line: the fields, each followed by a TAB, and CR LF.
inline std::string KitLine(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& f : fields) line += f + "\t";
  return line + "\r\n";
}

// The header line of a record file with the given magic.
inline std::string KitHeader(const std::string& magic = "Morvelandium597131H") {
  return KitLine({"1", magic, std::string(100, ' '), "Vendor Results", "20240304", "05:06:07"});
}

// Every file below the folder with its bytes, by path relative to the folder.
inline std::map<std::string, std::string> KitFolderFiles(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[std::filesystem::relative(entry.path(), folder).string()] = bytes.str();
  }
  return files;
}

// The names directly inside a folder.
inline std::vector<std::string> KitFolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class KitloaderTest : public ::testing::Test {
 public:
  void SetUp() override {
    DatabaseLockGuard lock;
    StartTableEngine();
  }
  void TearDown() override {
    DatabaseLockGuard lock;
    EndTableEngine();
    SystemDb.folder.clear();
  }

  // The installation's folder, ending with "/".
  std::string Root() const { return root_.str(); }

  // Makes root/system/ with the tables and runs `fill` on SystemDb; the tables are closed after.
  template <typename Fill>
  void MakeInstallation(const std::string& root, Fill fill) {
    DatabaseLockGuard lock;
    ASSERT_EQ(SetTableDirectory(&SystemDb, root + "system/"), 0);
    for (TableType t : kKitInstallTables) ASSERT_EQ(EnsureTable(&SystemDb, t), 0) << t;
    fill();
    ResetTableHandle(&SystemDb);
    SystemDb.folder.clear();
  }
  template <typename Record>
  static void InsertRow(Record& record) {
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &record, &error), 0) << error;
  }

  // Writes the record file and zips it (with further entries: name -> content) into a kit.
  std::string MakeKit(const std::string& recordText, const std::map<std::string, std::string>& entries = {},
                      const std::string& recordEntry = "Morvelandium.dat") {
    const std::string kit = work_.str() + "kit" + std::to_string(++kits_) + ".zip";
    std::vector<std::string> args = {"/usr/bin/python3", std::string(MV_SOURCE_DIR) + "/tests/kitloader/make_zip.py", kit};
    auto add = [&](const std::string& name, const std::string& content) {
      const std::string file = work_.str() + "entry" + std::to_string(args.size());
      std::ofstream(file, std::ios::binary) << content;
      args.push_back(name + "=" + file);
    };
    if (!recordEntry.empty()) add(recordEntry, recordText);
    for (const auto& [name, content] : entries) add(name, content);
    EXPECT_EQ(Spawn(args, {}).exitCode, 0);
    return kit;
  }

  // Runs the built program with the arguments; `environment` is added to a copy of this
  // process's, from which the root variable and the temporary folders are taken out first.
  KitRun RunKitloader(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {}, const std::string& program = MV_KITLOADER_PROGRAM) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = {"TMPDIR=" + tmp_.path().string(), "XDG_DATA_HOME=" + xdg_.path().string()};
    env.insert(env.end(), environment.begin(), environment.end());
    return Spawn(args, env);
  }

  // The live rows of system tables as dbfread reads them, the fields of each row joined by "|",
  // by table; one reader run for all of them.
  using KitTableSpecs = std::vector<std::pair<std::string, std::vector<std::string>>>;
  std::map<std::string, std::vector<std::string>> ReadTables(const std::string& root, const KitTableSpecs& specs) {
    std::vector<std::string> args = {"/usr/bin/python3", std::string(MV_SOURCE_DIR) + "/tests/kitloader/read_tables.py",
                                     root + "system"};
    for (const auto& [table, fields] : specs) {
      std::string spec = table + ":";
      for (size_t i = 0; i < fields.size(); ++i) spec += (i ? "," : "") + fields[i];
      args.push_back(spec);
    }
    const KitRun run = Spawn(args, {});
    EXPECT_EQ(run.exitCode, 0) << run.errorText;
    std::map<std::string, std::vector<std::string>> tables;
    for (const auto& spec : specs) tables[spec.first];
    std::istringstream in(run.outputText);
    for (std::string line; std::getline(in, line);) {
      const size_t bar = line.find('|');
      tables[line.substr(0, bar)].push_back(line.substr(bar + 1));
    }
    return tables;
  }
  std::vector<std::string> Rows(const std::string& root, const std::string& table, const std::vector<std::string>& fields) {
    return ReadTables(root, {{table, fields}})[table];
  }
  // The rows whose first field is `name`.
  static std::vector<std::string> RowsNamed(const std::vector<std::string>& rows, const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& row : rows) {
      if (row.rfind(name + "|", 0) == 0 || row == name) found.push_back(row);
    }
    return found;
  }

  TempDir root_;
  TempDir work_;
  TempDir tmp_;  // the child's TMPDIR: empty again after every run
  TempDir xdg_;

 private:
  static KitRun Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extra) {
    KitRun run;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool dropped = false;
      for (const char* name : {"MV_KITLOADER_ROOT=", "TMPDIR=", "XDG_DATA_HOME="}) {
        if (entry.rfind(name, 0) == 0) dropped = true;
      }
      if (!dropped) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    int out[2], err[2];
    if (pipe(out) != 0) return run;
    if (pipe(err) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    // Standard output first, then standard error: the tools here write little to either.
    auto drain = [](int fd, std::string& text) {
      char buffer[4096];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
      close(fd);
    };
    drain(out[0], run.outputText);
    drain(err[0], run.errorText);
    if (failed != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  int kits_ = 0;
};

}  // namespace mv::test
