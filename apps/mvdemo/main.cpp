// Fills the demo installation (DemoInstallation.h says what it holds). Runs once: a database
// that already holds symbols keeps them, and each kind of setup is added only when the
// installation has none.
//   mvdemo [installation]   (the data location comes from redirect.ini as for the program)
//   mvdemo --old-results-table <rows> [installation]
//                           instead gives the Results Database a results table of an older
//                           release (85 fields) with that many rows, which the next start of the
//                           program offers to upgrade (scripts/screenshot --window results-upgrade);
//                           the rows follow the results it holds; a row that cannot be added
//                           is said and ends it with 1
//   mvdemo --notice-strategy [installation]
//                           instead adds a strategy whose formula the next start lists in its
//                           formula notice (scripts/screenshot --window formula-notice)
//   mvdemo --multi-system-result [installation]
//                           instead adds a Multi-System result for the pictures of the combined
//                           views (a run of some minutes, so not part of every demo)
//   mvdemo --analysed-result [installation]
//                           instead runs a Detailed Analysis of a demo result and prints its ident
//                           (scripts/screenshot --window detailed-analysis)
//   mvdemo --renamed-sector [installation]
//                           instead leaves behind a sector the securities database no longer
//                           has ("Old Tech", still named in the system database), a strategy
//                           whose formula uses it and a signal system over it, for Verify
//                           Scripts to correct
//                           (scripts/screenshot --window sector-correction)
// It releases the databases without the program's shut-down: the clean-exit marker of the
// installation stays as the program left it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DemoInstallation.h"
#include "core/AppState.h"
#include "core/Files.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"

namespace {

// Opens the installation named by argv[at] ("Main" without it), runs `make` and closes it.
int WithInstallation(int argc, char** argv, int at, int (*make)()) {
  mv::InstallationName = argc > at ? argv[at] : "Main";
  if (mv::OpenProgramDatabases() != 0) {
    std::fprintf(stderr, "mvdemo: the databases could not be opened\n");
    return 1;
  }
  const int result = make();
  mv::CloseProgramDatabases();
  return result;
}

long oldResultRows = 0;

}  // namespace

int main(int argc, char** argv) {
  mv::MakeCreatedFilesPrivate();
  mv::InstallProgramServices();
  if (argc > 2 && std::strcmp(argv[1], "--old-results-table") == 0) {
    oldResultRows = std::atol(argv[2]);
    const int result = WithInstallation(argc, argv, 3, [] { return mv::demo::MakeOldResultsTable(oldResultRows); });
    if (result != 0) std::fprintf(stderr, "mvdemo: the old results table could not be made\n");
    return result;
  }
  if (argc > 1 && std::strcmp(argv[1], "--notice-strategy") == 0) {
    return WithInstallation(argc, argv, 2, mv::demo::AddNoticeStrategy);
  }
  if (argc > 1 && std::strcmp(argv[1], "--multi-system-result") == 0) {
    return WithInstallation(argc, argv, 2, mv::demo::AddMultiSystemResultOnce);
  }
  if (argc > 1 && std::strcmp(argv[1], "--analysed-result") == 0) {
    return WithInstallation(argc, argv, 2, mv::demo::AddAnalysedResult);
  }
  if (argc > 1 && std::strcmp(argv[1], "--renamed-sector") == 0) {
    const int result = WithInstallation(argc, argv, 2, mv::demo::AddRenamedSector);
    if (result != 0) std::fprintf(stderr, "mvdemo: the renamed sector could not be stored\n");
    return result;
  }
  return WithInstallation(argc, argv, 1, mv::demo::MakeDemoInstallation);
}
