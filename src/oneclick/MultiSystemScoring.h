// The OneClick scoring of a Multi-System run, installed into the run engine at start-up: the
// setup's Multi-System fields (ocf rows of type 1) read for each system, then GetOneClickScore
// with the Multi-System flag.
#pragma once

#include <string>
#include <vector>

#include "db/SignalRecords.h"

namespace mv {

// The fields of type 1 of the OneClick setup, ordered by name, with carriage returns and line
// feeds of each definition turned into blanks.
std::vector<OneClickField> ReadMultiSystemFields(int32_t setupIdent);

// Installs the scorer with SetMultiSystemScorer (run/MultiSystemScorer.h).
void InstallMultiSystemScorer();

}  // namespace mv
