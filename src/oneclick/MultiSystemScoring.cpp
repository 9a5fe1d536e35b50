#include "oneclick/MultiSystemScoring.h"

#include <algorithm>
#include <cstring>

#include "core/FixedText.h"
#include "core/LinkList.h"
#include "db/DatabaseLock.h"
#include "db/TableRows.h"
#include "oneclick/OneClickScoring.h"
#include "run/MultiSystemScorer.h"
#include "run/ResultsLoop.h"

namespace mv {

std::vector<OneClickField> ReadMultiSystemFields(int32_t setupIdent) { return ReadOneClickFields(setupIdent, 1); }

void InstallMultiSystemScorer() {
  SetMultiSystemScorer([](const MultiSystemScoreInput& input, int& error) {
    const std::vector<OneClickField> rows = ReadMultiSystemFields(input.Setup ? input.Setup->ident : 0);
    LinkList fields;
    for (const OneClickField& f : rows) LinkListAppend(fields, &f, static_cast<int32_t>(sizeof f));
    OneClickScoreRequest request;
    request.Candidate = input.Candidate;
    request.Setup = input.Setup;
    request.DayFlags = input.DayFlags;
    request.SetupName = input.SetupName;
    request.Fields = &fields;
    request.Use = FindOneClickFieldUse(fields);
    request.Divisor = static_cast<double>(OneClickScoreWeightTotal(rows.data(), rows.size()));
    request.ScoreLines = input.ScoreLines;
    request.MaxPositions = input.MaxPositions;
    request.RandomSum = input.RandomSum;
    request.RandomSumSquares = input.RandomSumSquares;
    request.RandomCount = input.RandomCount;
    request.MultiSystem = 1;
    request.Measure2Sum = input.Measure2Sum;
    request.MovementSum = input.MovementSum;
    const double score = GetOneClickScore(request, error);
    LinkListClear(fields);
    return score;
  });
}

}  // namespace mv
