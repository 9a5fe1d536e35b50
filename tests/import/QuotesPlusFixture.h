// A data folder for the stand-in Quotes Plus library (tests/import/qpstub): record files
// written byte by byte at the offsets the library's records have, and the paths of the two
// builds of the stand-in.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSeams.h"

namespace mv::test {

// Builds the stub's path under the build directory; withoutEec picks the second build,
// libqpdll_stub_noeec.so.
inline std::string QpStubLibrary(bool withoutEec = false) {
  return std::string(MV_BINARY_DIR) + "/tests/import/qpstub/" +
         (withoutEec ? "libqpdll_stub_noeec.so" : "libqpdll_stub.so");
}

using QpBytes = std::vector<unsigned char>;

// Writes exactly width bytes starting at at: longer text is cut at width and shorter text is
// padded, so "AB" in a width of 6 becomes "AB" plus four spaces. The caller must keep at + width
// within r.
inline void QpPutText(QpBytes& r, size_t at, size_t width, const std::string& text, char pad = ' ') {
  for (size_t i = 0; i < width; ++i) r[at + i] = static_cast<unsigned char>(i < text.size() ? text[i] : pad);
}
template <typename T>
void QpPut(QpBytes& r, size_t at, T value) {
  // memcpy copies the host's byte order, so the fields come out little-endian only on a
  // little-endian host, and the build stops on any other.
  static_assert(std::endian::native == std::endian::little);
  std::memcpy(r.data() + at, &value, sizeof value);
}

// One row of master.dat or funds.dat; kind is 1 for master rows and 2 for fund rows.
struct QpMasterRow {
  std::string exchange = "01";
  std::string symbol;
  std::string name;
  std::string industry;
  float dividend = 0;
  int32_t maintained = 0;
  int32_t kind = 1;
};

inline QpBytes QpMasterBytes(const QpMasterRow& m) {
  // A 101-byte record; the last field, kind, fills bytes 97 to 100.
  QpBytes r(101, 0xEE);  // bytes the program does not read hold noise
  QpPutText(r, 0, 2, m.exchange);
  QpPutText(r, 11, 6, m.symbol);
  QpPutText(r, 17, 28, m.name);
  QpPutText(r, 45, 15, m.industry);
  QpPut<float>(r, 66, m.dividend);
  QpPut<int32_t>(r, 87, m.maintained);
  QpPut<int32_t>(r, 97, m.kind);
  return r;
}

struct QpBarRow {
  int32_t date;
  float open, high, low, close;
  int32_t volume;
  float openInterest;
};

// A 29-byte bar whose date is split: 20210105 gives byte 0 = 1 (month), byte 1 = 5 (day) and bytes
// 2–3 = 2021 as int16. The floats start at unaligned offsets, which memcpy in QpPut handles.
inline QpBytes QpBarBytes(const QpBarRow& b) {
  QpBytes r(29, 0);
  r[0] = static_cast<unsigned char>(b.date / 100 % 100);
  r[1] = static_cast<unsigned char>(b.date % 100);
  QpPut<int16_t>(r, 2, static_cast<int16_t>(b.date / 10000));
  QpPut<float>(r, 4, b.open);
  QpPut<float>(r, 8, b.high);
  QpPut<float>(r, 12, b.low);
  QpPut<float>(r, 16, b.close);
  QpPut<int32_t>(r, 20, b.volume);
  // Byte 24 sits between volume and open interest and is set to a fixed nonzero value.
  r[24] = 0x5A;
  QpPut<float>(r, 25, b.openInterest);
  return r;
}

// Bars on consecutive days of January 2021 from the first day given.
inline std::vector<QpBarRow> QpBars(int firstDay, int count, float firstClose) {
  std::vector<QpBarRow> rows;
  for (int i = 0; i < count; ++i) {
    const float c = firstClose + 0.25f * static_cast<float>(i);
    // Each bar steps the close by 0.25 from firstClose, so bar 2 of firstClose 10 has open 10.5,
    // high 12, low 9.25, close 10.625 and volume 1020. The dates stay inside January only while
    // firstDay + i is at most 31.
    rows.push_back({20210100 + firstDay + i, c, c + 1.5f, c - 1.25f, c + 0.125f, 1000 + 10 * i, 3.75f + i});
  }
  return rows;
}

// Every record writer appends to its file, so repeated calls build files record by record in call
// order, all under the folder given by Path.
class QpDataFolder {
 public:
  std::string Path() const { return dir_.path().string(); }
  void Append(const std::string& file, const QpBytes& bytes) {
    // Creates subfolders such as bars/ and fund/ before the first record lands in them.
    std::filesystem::create_directories((dir_.path() / file).parent_path());
    std::ofstream(dir_.path() / file, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Unlike Append, this replaces the whole file with the text.
  void Write(const std::string& file, const std::string& text) { std::ofstream(dir_.path() / file) << text; }

  void Master(const std::string& exchange, const std::string& symbol, const std::string& name,
              const std::string& industry = "", float dividend = 0, int32_t maintained = 0, int32_t kind = 1) {
    Append("master.dat", QpMasterBytes({exchange, symbol, name, industry, dividend, maintained, kind}));
  }
  void Fund(const std::string& exchange, const std::string& symbol, const std::string& name) {
    Append("funds.dat", QpMasterBytes({exchange, symbol, name, "", 0, 0, 2}));
  }
  // One file per symbol, holding one 29-byte record per row in the order given.
  void Bars(const std::string& symbol, const std::vector<QpBarRow>& rows) {
    for (const QpBarRow& b : rows) Append("bars/" + symbol + ".dat", QpBarBytes(b));
  }
  void Component(const std::string& symbol, const std::string& index) {
    QpBytes r(12, 0);
    QpPutText(r, 0, 6, symbol);
    QpPutText(r, 6, 6, index);
    Append("components.dat", r);
  }
  void Industry(const std::string& code, const std::string& first, const std::string& second) {
    // Bytes 0 and 1 are left zero; only the two names and the code are set.
    QpBytes r(110, 0);
    QpPutText(r, 2, 50, first);
    QpPutText(r, 52, 50, second);
    QpPutText(r, 102, 8, code);
    Append("industries.dat", r);
  }
  void NameChange(int32_t date, const std::string& oldSymbol, const std::string& oldName,
                  const std::string& newSymbol, const std::string& newName) {
    QpBytes r(76, 0);
    // The date here is year first, then month and day, which is the reverse of the bar record's
    // order.
    QpPut<int16_t>(r, 0, static_cast<int16_t>(date / 10000));
    r[2] = static_cast<unsigned char>(date / 100 % 100);
    r[3] = static_cast<unsigned char>(date % 100);
    QpPutText(r, 4, 6, oldSymbol);
    QpPutText(r, 10, 30, oldName);
    QpPutText(r, 40, 6, newSymbol);
    QpPutText(r, 46, 30, newName);
    Append("namechanges.dat", r);
  }
  void Contract(const std::string& code, int month, int year) {
    QpBytes r(19, 0);
    // Codes are padded with NUL bytes, not spaces, here and in Commodity.
    QpPutText(r, 0, 8, code, '\0');
    r[8] = static_cast<unsigned char>(month);
    QpPut<int16_t>(r, 9, static_cast<int16_t>(year));
    Append("contracts.dat", r);
  }
  void Commodity(const std::string& code, const std::string& root, const std::string& name,
                 const std::string& exchange) {
    QpBytes r(54, 0);
    QpPutText(r, 0, 8, code, '\0');
    QpPutText(r, 8, 2, root);
    QpPutText(r, 10, 38, name);
    QpPutText(r, 48, 6, exchange);
    Append("commodities.dat", r);
  }
  void Cash(const std::string& root, const std::string& name) {
    // Same 48-byte layout as the start of a commodity record, with the code and exchange fields
    // left zero.
    QpBytes r(48, 0);
    QpPutText(r, 8, 2, root);
    QpPutText(r, 10, 38, name);
    Append("cash.dat", r);
  }
  // One of the symbol's fundamentals records: "zacks", "eps", "ana", "est" or "eec".
  void Record(const std::string& symbol, const std::string& kind, const QpBytes& bytes) {
    Append("fund/" + symbol + "." + kind, bytes);
  }
  // Both write small text files, crash holding the entry name and closed the code in decimal.
  void CrashIn(const std::string& entry) { Write("crash", entry); }
  void CloseCode(int code) { Write("closed", std::to_string(code)); }

 private:
  TempDir dir_;
};

}  // namespace mv::test
