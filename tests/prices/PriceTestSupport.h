// Shared set-up of the price store tests: a temporary prices folder, recorded message boxes,
// instant retry waits, and helpers that put raw bytes and records on disk.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "prices/PriceFile.h"
#include "support/FileSizeLimit.h"
#include "support/TestSeams.h"

namespace mv::test {

class PriceFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = PricesPath;
    PricesPath = dir_.str();
  }
  void TearDown() override { PricesPath = saved_; }

  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void PutBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string FileBytes(int32_t ident) const { return Bytes(MakePriceFilePath(ident)); }

  // A file of the given records written through the record writer, with a count of appended
  // records set in its header when `appended` is not negative.
  void PutRecords(int32_t ident, const std::vector<PriceRecord>& records, int32_t appended = -1) {
    ASSERT_EQ(0, WritePriceRecords(nullptr, ident, "SYM", records.data(), static_cast<int>(records.size())));
    if (appended >= 0) {
      std::string bytes = FileBytes(ident);
      std::string digits = std::to_string(1000 + appended).substr(1);
      bytes.replace(33, 3, digits);
      PutBytes(MakePriceFilePath(ident), bytes);
    }
  }

  std::vector<Prices> ReadAll(int32_t ident, int periodicity = PERIOD_DAILY, LinkList* dates = nullptr) {
    std::vector<Prices> bars(static_cast<size_t>(CountPriceBars(ident)) + 1);
    int n = ReadPriceFile(nullptr, ident, nullptr, bars.data(), static_cast<int>(bars.size()), periodicity, dates);
    bars.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return bars;
  }

  TempDir dir_;
  InstantSleep sleep_;
  RecordingMessageBox boxes_;

 private:
  std::string saved_;
};

inline PriceRecord Rec(int32_t date, float open, float high, float low, float close, int32_t volume = 100,
                       int32_t oi = 0) {
  PriceRecord r;
  r.date = date;
  r.open = open;
  r.high = high;
  r.low = low;
  r.close = close;
  r.volume = volume;
  r.openInterest = oi;
  return r;
}

// A plain bar whose prices all equal `close`.
inline PriceRecord Flat(int32_t date, float close, int32_t volume = 100) {
  return Rec(date, close, close, close, close, volume);
}

inline Prices Bar(int32_t date, double open, double high, double low, double close, int32_t volume = 100,
                  int32_t oi = 0) {
  Prices p;
  p.date = date;
  p.open = open;
  p.high = high;
  p.low = low;
  p.close = close;
  p.volume = volume;
  p.openInterest = oi;
  return p;
}

inline Prices FlatBar(int32_t date, double close, int32_t volume = 100) {
  return Bar(date, close, close, close, close, volume);
}

// The dates of a date list, first to last (the walk moves its cursor).
inline std::vector<int32_t> ListDates(LinkList& list) {
  std::vector<int32_t> out;
  for (void* p = LinkListFirst(list); p; p = LinkListNext(list)) out.push_back(*static_cast<int32_t*>(p));
  return out;
}

inline std::vector<int32_t> Dates(const std::vector<Prices>& bars) {
  std::vector<int32_t> out;
  for (const Prices& b : bars) out.push_back(b.date);
  return out;
}

}  // namespace mv::test
