// The start-up's step texts in the order the program shows them and writes them to
// logs/startup.txt, from "Verifying Results Database . . ." to "Initializing Processor . . .":
// what every start runs before the windows of the last run are opened again.
#pragma once

#include <string>
#include <vector>

namespace mv::test {

// Builds a new list on each call: 38 fixed texts, then the optional scheduler step, then three
// closing steps. The result holds 41 texts without the scheduler and 42 with it.
inline std::vector<std::string> StartupStepTexts(bool scheduler) {
  // The texts are kept exactly as written, since they stand for what the program shows. Some end
  // in "..." and others in " . . .", and the OneClick entry appears twice.
  std::vector<std::string> steps = {
      "Verifying Results Database . . .",
      "Clearing Temporary Files . . .",
      "Verifying Stop Configurations . . .",
      "Verifying Screener Table...",
      "Verifying User Table . . .",
      "Verifying Strategies Table . . .",
      "Verifying Trading Rules Table . . .",
      "Verifying Pips Table...",
      "Verifying Signals Table . . .",
      "Verifying Portfolio Manager Tables . . .",
      "Verifying Sectors Table . . .",
      "Verifying Multi-System Table . . .",
      "Verifying OneClick Tables . . .",
      "Verifying Dynamic Strategies Tables . . .",
      "Verifying AutoSearch Setups Table . . .",
      "Verifying OneClick Tables . . .",
      "Verifying Signal Systems . . .",
      "Verifying Trading Rule Groups . . .",
      "Verifying E-mail Table...",
      "Verifying Results Database Tables . . .",
      "Loading System Values . . .",
      "Loading Results Database Values . . .",
      "Loading Exchanges . . .",
      "Loading Reserved Strings . . .",
      "Loading Reserved Names . . .",
      "Loading Embedded Values . . .",
      "Loading User Formulas . . .",
      "Loading Views . . .",
      "Loading Sectors . . .",
      "Loading Fundamental Values . . .",
      "Loading Formula Names . . .",
      "Loading Macro Names . . .",
      "Loading Price Names . . .",
      "Loading Fonts . . .",
      "Loading Chart Defaults . . .",
      "Initializing Sockets . . .",
      "Initializing Rich Edit Library . . .",
      "Initializing Main Window . . .",
  };
  // The scheduler step sits between the main window and graphics, so with it each closing step
  // moves one place later. Initializing Graphics is at index 38 without the scheduler and at 39
  // with it.
  if (scheduler) steps.push_back("Initializing Scheduler . . .");
  // The closing three are appended whatever the flag, so "Initializing Processor . . ." is always
  // the last text.
  for (const char* text : {"Initializing Graphics . . .", "Initializing Processor Queue . . .",
                           "Initializing Processor . . ."}) {
    steps.push_back(text);
  }
  return steps;
}

}  // namespace mv::test
