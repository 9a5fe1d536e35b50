// The price import of source 2: a folder of delimited text files read by the record layout of
// the request (see AsciiPriceFiles.h), run by the shared price import worker.
//
// With the symbol from the file name every file is one security, read when the worker comes to
// it (several files ahead are parsed side by side on `threads` threads). With the symbol from a
// field, all files are read first and every line is filed under its symbol, so one file may
// hold many symbols and one symbol may span files; the worker then takes the symbols in order.
//
// A security that has a price file already keeps its stored bars that the import does not
// replace: bars outside the request's date range always, and with the symbol from a field also
// the bars inside the range on dates the files do not hold.
#pragma once

#include <memory>

#include "import/ImportJobContext.h"
#include "import/PriceImportJob.h"

namespace mv {

// The INI setting that limits an import to the symbols already in table sym.
constexpr const char* kExistingSymbolsOnlySection = "Custom";
constexpr const char* kExistingSymbolsOnlyKey = "ExistingSymbolsOnly";

// The source for one job. `context` gets the progress of the reading of a folder by symbol
// fields (null: the Processor's). `threads` parse the files of one symbol each side by side.
std::unique_ptr<PriceSource> MakeAsciiPriceSource(const ImportPricesJobRequest& request,
                                                  ImportJobContext* context = nullptr, int threads = 0);

// Registers the source as the worker of price import source 2. Returns 0.
int RegisterAsciiPriceImport();

}  // namespace mv
