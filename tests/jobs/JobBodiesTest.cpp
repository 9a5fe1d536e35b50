// Which body runs a queued strategy job: the Multi-System run, the OneClick run (a OneClick
// setup, or the rerun of a Dynamic System's row) or the search.
#include <gtest/gtest.h>

#include <string>

#include "core/JobRequests.h"
#include "jobs/JobBodies.h"
#include "jobs/JobQueue.h"

namespace mv {
namespace {

TEST(JobBodies, AStrategyJobRunsTheBodyOfItsSetupKindOrOfTheDynamicSystemItReruns) {
  struct Case {
    int32_t setupKind, setupIdent, lastField;
    const char* body;
  };
  for (const Case& c : {Case{2, 4, 1, "RunMultiSystemJob"}, Case{3, 12, 1, "RunOneClickJob"},
                        Case{3, 2000012, 77, "RunOneClickJob"}, Case{0, 3000001, 77, "RunOneClickJob"},
                        Case{0, 4000000, 77, "RunOneClickJob"}, Case{0, 3000008, 1, "RunOneClickJob"},
                        Case{0, 3000000, 77, "RunStrategyJob"}, Case{0, 4000001, 77, "RunStrategyJob"},
                        Case{1, 7, 0, "RunStrategyJob"}, Case{0, -5, 0, "RunStrategyJob"}}) {
    StrategyJobRequest request;
    request.setupKind = c.setupKind;
    request.setupIdent = c.setupIdent;
    request.lastField = c.lastField;
    EXPECT_EQ(JobBodyName(JOB_STRATEGY, &request, nullptr), c.body)
        << c.setupKind << " " << c.setupIdent << " " << c.lastField;
  }
}

}  // namespace
}  // namespace mv
