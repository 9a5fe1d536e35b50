#include "oneclick/OneClickSearchServices.h"

#include "oneclick/OneClickScoring.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/OneClickUpkeep.h"
#include "run/OneClickSearchHooks.h"

#include <utility>

namespace mv {

void InstallOneClickSearchHooks() {
  OneClickSearchHooks hooks;
  hooks.PrepareRunFolder = [](int32_t setupIdent) { return PrepareOneClickRunFolder(setupIdent); };
  hooks.Score = [](const OneClickCandidate& candidate, int& error) {
    OneClickRunContext context;
    context.Controller = candidate.Controller;
    context.Pass = candidate.Pass;
    context.Symbols = candidate.Symbols;
    context.Alternates = candidate.Alternates;
    OneClickScoreRequest request;
    request.Candidate = candidate.Row;
    request.Setup = candidate.Setup;
    request.DayFlags = candidate.DayFlags;
    request.SetupName = candidate.SetupName;
    request.SettingsNumber = candidate.SettingsNumber;
    request.Context = &context;
    request.ShortSide = candidate.ShortSide;
    request.Fields = &candidate.Fields->Links;
    request.Use = candidate.Fields->Use;
    request.Divisor = candidate.Fields->WeightTotal;
    request.RandomSum = candidate.RandomSum;
    request.RandomSumSquares = candidate.RandomSumSquares;
    request.RandomCount = candidate.RandomCount;
    request.Measure2Sum = candidate.Measure2Sum;
    request.MovementSum = candidate.MovementSum;
    return GetOneClickScore(request, error);
  };
  hooks.Enhance = [](const OneClickOffer& offer, std::string& error) {
    EnhanceRequest request;
    request.Candidate = offer.Row;
    request.Setup = offer.Setup;
    request.ShortSide = offer.ShortSide;
    request.Fields = &offer.Fields->Links;
    request.Use = offer.Fields->Use;
    request.Divisor = offer.Fields->WeightTotal;
    request.DayFlags = offer.DayFlags;
    request.SettingsNumber = offer.SettingsNumber;
    request.Term = offer.Term;
    request.RandomSum = offer.RandomSum;
    request.RandomSumSquares = offer.RandomSumSquares;
    request.RandomCount = offer.RandomCount;
    request.MovementSum = offer.MovementSum;
    request.RunDb = offer.RunDb;
    request.ShowGradeProgress = offer.ShowGradeProgress;
    error.clear();
    (void)EnhanceMultiSystem(request, nullptr, error);
    return error.empty() ? 0 : 1;
  };
  hooks.Rerun = [](const OneClickSetup& setup, DayNumber firstDay, DayNumber lastDay) {
    return RerunOneClickSystem(setup, firstDay, lastDay);
  };
  SetOneClickSearchHooks(std::move(hooks));
}

}  // namespace mv
