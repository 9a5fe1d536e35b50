// The idents the listing tests give their strategy, Multi-System and OneClick setups and their
// sectors, shared so that every test of the folder means the same rows by them.
#pragma once

#include <cstdint>

namespace mv {
namespace {

constexpr int32_t kStrategy = 5, kMulti = 4, kOneClick = 2, kSector = 11, kOtherSector = 12;

}  // namespace
}  // namespace mv
