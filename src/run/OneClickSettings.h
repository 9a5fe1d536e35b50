// The numbered settings a OneClick setup keeps in its own database (the cfg table of its run
// folder, GetOneClickFolder) that the search run and the setups both use: the candidate counter
// (214), the optimisation counters (215 to 217) and the search clock (324), rows of the settings
// catalogue.
#pragma once

#include "db/SettingCatalogue.h"
