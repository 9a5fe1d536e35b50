// The price import of source 1: every security of the MetaStock-format folders of the
// request's folder set (setting 122 rows, with every subfolder at any depth), run by the shared
// price import worker.
//
// Every security gets the job's exchange (request field 22, matched by name without regard to
// case, made when missing) and the kind of request field 25 (with the index prefixes of field
// 5 for stocks and indexes). An existing row whose exchange or kind differs is rewritten with
// them. The job fails, before anything is removed, when none of its folders can be read. A new
// security gets its name title-cased as description; one whose bars all lie outside
// the date range gets no row. With a date range, a security's stored bars outside it stay.
#pragma once

#include <memory>
#include <string>

#include "db/SettingCatalogue.h"
#include "import/ImportJobContext.h"
#include "import/PriceImportJob.h"

namespace mv {

// The name as a description: lower case, with the first character and every character after a
// blank in upper case.
std::string TitleCaseName(const std::string& name);

// The source for one job; `context` gets the source's progress (null: the Processor's).
std::unique_ptr<PriceSource> MakeMetaStockPriceSource(const ImportPricesJobRequest& request,
                                                      ImportJobContext* context = nullptr);

// Registers the MetaStock-format reader with everything that uses it: the price import's worker
// of source 1, the sector import's worker of source 1, the folder test of the MetaStock pages
// and the sector filter list's MetaStock directories. Returns 0.
int RegisterMetaStockImport();

}  // namespace mv
