// The cross-check of the built-in indicators against R's TTR package: ttr_reference.R generates
// the bars and the reference series once per test program; a test runs our routine over the
// same bars and compares the cells where both have a value.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "prices/PriceFile.h"

namespace mv::test {

struct TtrReference {
  std::string failure;  // why the reference could not be had; empty when it could
  std::vector<Prices> bars;
  std::map<std::string, std::vector<double>> columns;  // NaN where TTR has no value
};

// The bars and reference series, produced on the first call by running ttr_reference.R with
// Rscript (through an argument vector) into a temporary folder.
const TtrReference& LoadTtrReference();

// Our cells against TTR's series from bar `from` on, where both have a value: the relative
// difference (to the larger magnitude, at least `smallest`) stays within `tolerance`. `compared`
// counts the bars compared.
::testing::AssertionResult AgreeWithReference(const std::vector<double>& ours, const std::vector<double>& theirs,
                                              size_t from, double tolerance, size_t& compared,
                                              double smallest = 1e-300);

}  // namespace mv::test
