// The job body through which an import source's worker runs on the controller: it reads the
// queued request, makes the source for it, runs the worker in the Processor's context, and sets
// JobDoneEvent on every way out, so the controller never waits for a body that gave up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/JobControl.h"
#include "import/ImportJobContext.h"
#include "jobs/JobBodies.h"

namespace mv {

// `what` names the job in its failure texts ("price", "sector"); `run` is the worker.
template <typename Request, typename Source, typename Run>
JobBody MakeImportJobBody(std::function<std::unique_ptr<Source>(const Request&)> factory, std::string what,
                          Run run) {
  return [factory = std::move(factory), what = std::move(what), run] {
    struct Done {
      ~Done() { JobDoneEvent.Set(); }
    } done;
    const auto* request = static_cast<const Request*>(CurrentJobRequest.load());
    if (!request) {
      FailJob("The " + what + " import job has no parameters.");
      return;
    }
    std::unique_ptr<Source> source = factory(*request);
    if (!source) {
      FailJob("Unable to open the " + what + " import source.");
      return;
    }
    ProcessorJobContext context;
    run(*request, *source, context);
  };
}

}  // namespace mv
