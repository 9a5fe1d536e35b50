/*
 * Installs a Multi-System scorer into the run engine. For each system it loads the setup's type-1
 * fields, puts them on a copy of the request, sets the Multi-System flag and returns
 * GetOneClickScore.
 */
#include "oneclick/MultiSystemScoring.h"

#include "oneclick/OneClickScoring.h"
#include "run/MultiSystemScorer.h"
#include "run/ResultsLoop.h"

namespace mv {

std::vector<OneClickField> ReadMultiSystemFields(int32_t setupIdent) { return ReadOneClickFields(setupIdent, 1); }

void InstallMultiSystemScorer() {
  SetMultiSystemScorer([](const OneClickScoreRequest& system, int& error) {
    OneClickFieldList fields;
    // A request without a setup loads the fields of ident 0.
    fields.Load(system.Setup ? system.Setup->ident : 0, 1);
    // The run's request, scored by the setup's Multi-System fields.
    OneClickScoreRequest request = system;
    request.UseFields(fields);
    request.MultiSystem = 1;
    return GetOneClickScore(request, error);
  });
}

}  // namespace mv
