// Kitloader: installs a component file's setups, formulas, charts and views into an installation
// without opening the program.
//
//   kitloader <code>,<component file>[,<database root>]
//
// The arguments are read as one command line (joined with blanks). <code> is the start-up code;
// any other first field ends the program at once with exit code 0, touching nothing. The tables
// go into <database root>/system/; without a third field the root is $MV_KITLOADER_ROOT, else the
// folder of this program. Failures are written to standard error and end with exit code 255.
#include <string>

#include "exchange/ComponentImport.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return mv::RunComponentImport(commandLine);
}
