// A stand-in Quotes Plus library for tests. It answers from files in the data folder given to
// R2_InitReadStock, each a run of fixed-size records laid out as the program reads them:
//   master.dat (101 bytes), funds.dat (101), components.dat (12), industries.dat (110),
//   namechanges.dat (76), contracts.dat (19: code 0-7, month 8, year 9-10),
//   commodities.dat (54: code 0-7, root 8-9, name 10-47, exchange 48-53), cash.dat (48),
//   bars/<symbol>.dat (29-byte bars, oldest first),
//   fund/<symbol>.zacks (1127), .eps (240), .ana (56), .est (202), .eec (168).
// Control files: "crash" names an entry point that faults when called ("crash_once" the same,
// removed by the fault, so the library loaded afresh works); "closed" holds a file
// code that does not open; a data folder holding "deny" cannot be used.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define QP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string g_folder;
std::string g_crash;
std::string g_crashOnce;
// Read positions of the stepped files.
size_t g_master = 0, g_funds = 0, g_components = 0, g_industries = 0, g_changes = 0, g_contracts = 0, g_cash = 0;

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::vector<unsigned char> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    unsigned char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return bytes;
}

std::string ReadText(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadAll(path);
  std::string s(bytes.begin(), bytes.end());
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void CrashIf(const char* entry) {
  if (g_crashOnce == entry) {
    std::remove((g_folder + "/crash_once").c_str());
    g_crashOnce.clear();
    g_crash = entry;
  }
  if (g_crash == entry) {
    // A real invalid write (pointer and target volatile, so the compiler keeps it).
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
}

std::string Trimmed(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The record at the position of a stepped file: mode 4 the first, 2 the next. 0 when read.
int32_t Step(const char* file, size_t size, int32_t mode, size_t& position, unsigned char* out) {
  const std::vector<unsigned char> all = ReadAll(g_folder + "/" + file);
  if (mode == 4) position = 0;
  else ++position;
  if ((position + 1) * size > all.size()) return 1;
  std::memcpy(out, all.data() + position * size, size);
  return 0;
}

int32_t ReadSymbolFile(const char* symbol, const char* extension, size_t size, unsigned char* out) {
  const std::vector<unsigned char> all =
      ReadAll(g_folder + "/fund/" + Trimmed(symbol, 32) + "." + extension);
  if (all.size() < size) return 1;
  std::memcpy(out, all.data(), size);
  return 0;
}

int32_t LoadBars(const char* symbol, unsigned char* buffer, int32_t capacity) {
  const std::vector<unsigned char> all = ReadAll(g_folder + "/bars/" + Trimmed(symbol, 32) + ".dat");
  const int32_t have = static_cast<int32_t>(all.size() / 29);
  const int32_t n = have < capacity ? have : capacity;
  // The newest n bars fill the last n records of the buffer.
  std::memcpy(buffer + static_cast<size_t>(capacity - n) * 29, all.data() + static_cast<size_t>(have - n) * 29,
              static_cast<size_t>(n) * 29);
  return n;
}

}  // namespace

QP_EXPORT int32_t R2_InitReadStock(const char* folder, int32_t, int32_t, int32_t) {
  g_folder = folder;
  g_crash = ReadText(g_folder + "/crash");
  g_crashOnce = ReadText(g_folder + "/crash_once");
  g_master = g_funds = g_components = g_industries = g_changes = g_contracts = g_cash = 0;
  CrashIf("R2_InitReadStock");
  struct stat st {};
  if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return 1;
  if (stat((g_folder + "/deny").c_str(), &st) == 0) return 2;
  return 0;
}

QP_EXPORT int32_t R2_Open_Files(int32_t code, const char*) {
  CrashIf("R2_Open_Files");
  const std::string closed = ReadText(g_folder + "/closed");
  return !closed.empty() && std::to_string(code) == closed ? 1 : 0;
}

QP_EXPORT int32_t R2_Close_Files(int32_t) { return 0; }

QP_EXPORT int32_t R2_QP_ReadMaster(int32_t mode, int32_t, const char* symbol, unsigned char* record) {
  CrashIf("R2_QP_ReadMaster");
  if (mode != 0) return Step("master.dat", 101, mode, g_master, record);
  const std::vector<unsigned char> all = ReadAll(g_folder + "/master.dat");
  const std::string wanted = Trimmed(symbol, 32);
  for (size_t at = 0; at + 101 <= all.size(); at += 101) {
    if (Trimmed(reinterpret_cast<const char*>(all.data() + at + 11), 6) == wanted) {
      std::memcpy(record, all.data() + at, 101);
      return 0;
    }
  }
  return 1;
}

QP_EXPORT int32_t R2_QP_ReadFundMaster(int32_t mode, int32_t, const char*, unsigned char* record) {
  return Step("funds.dat", 101, mode, g_funds, record);
}

QP_EXPORT int32_t R2_QP_LoadSymbol(const char* symbol, unsigned char* bars, int32_t capacity, int32_t, int32_t,
                                   int32_t) {
  CrashIf("R2_QP_LoadSymbol");
  return LoadBars(symbol, bars, capacity);
}

QP_EXPORT int32_t R2_QP_LoadFundSymbol(const char* symbol, unsigned char* bars, int32_t capacity, int32_t, int32_t) {
  return LoadBars(symbol, bars, capacity);
}

QP_EXPORT int32_t R2_QP_ReadIdxComponent(int32_t mode, int32_t, const char*, const char*, unsigned char* record) {
  return Step("components.dat", 12, mode, g_components, record);
}

QP_EXPORT void R2_Done() {}

QP_EXPORT int32_t R2_QP_ReadIrlFile(int32_t mode, int32_t, const char*, unsigned char* record) {
  return Step("industries.dat", 110, mode, g_industries, record);
}

QP_EXPORT int32_t R2_QP_ReadNameChg(int32_t mode, int32_t, const char*, unsigned char* record) {
  return Step("namechanges.dat", 76, mode, g_changes, record);
}

QP_EXPORT int32_t R2_QP_ReadZacksData(const char* symbol, unsigned char* record) {
  return ReadSymbolFile(symbol, "zacks", 1127, record);
}
QP_EXPORT int32_t R2_QP_ReadZacksEPS(const char* symbol, unsigned char* record) {
  return ReadSymbolFile(symbol, "eps", 240, record);
}
QP_EXPORT int32_t R2_QP_ReadAnaRec(const char* symbol, unsigned char* record) {
  return ReadSymbolFile(symbol, "ana", 56, record);
}
QP_EXPORT int32_t R2_QP_ReadEarnEst(const char* symbol, unsigned char* record) {
  return ReadSymbolFile(symbol, "est", 202, record);
}
#ifndef QP_STUB_WITHOUT_EEC
QP_EXPORT int32_t R2_QP_ReadEEC(const char* symbol, unsigned char* record) {
  return ReadSymbolFile(symbol, "eec", 168, record);
}
#endif

// Mode 4 the first contract, 2 the next one, 1 the first contract of the next commodity.
QP_EXPORT int32_t GetFutureContractRecord(int32_t mode, const char* code, int32_t, int32_t, unsigned char* record) {
  const std::vector<unsigned char> all = ReadAll(g_folder + "/contracts.dat");
  const size_t count = all.size() / 19;
  if (mode == 4) {
    g_contracts = 0;
  } else if (mode == 2) {
    ++g_contracts;
  } else {
    const std::string current = Trimmed(code, 8);
    do ++g_contracts;
    while (g_contracts < count && Trimmed(reinterpret_cast<const char*>(all.data() + g_contracts * 19), 8) == current);
  }
  if (g_contracts >= count) return 0;
  std::memcpy(record, all.data() + g_contracts * 19, 19);
  return 1;
}

QP_EXPORT int32_t GetFutureCashRecord(int32_t mode, int32_t, const char*, unsigned char* record) {
  return Step("cash.dat", 48, mode, g_cash, record) == 0 ? 1 : 0;
}

QP_EXPORT int32_t GetFutureCommodityRecord(int32_t, int32_t, const char* code, unsigned char* record) {
  const std::vector<unsigned char> all = ReadAll(g_folder + "/commodities.dat");
  const std::string wanted = Trimmed(code, 8);
  for (size_t at = 0; at + 54 <= all.size(); at += 54) {
    if (Trimmed(reinterpret_cast<const char*>(all.data() + at), 8) == wanted) {
      std::memcpy(record, all.data() + at, 54);
      return 1;
    }
  }
  return 0;
}

QP_EXPORT void R2_GetDates() {}
QP_EXPORT void R2_QP_Get_Cur_Symbol() {}
QP_EXPORT void R2_QP_Load_First_Symbol() {}
QP_EXPORT void R2_QP_Load_Next_Symbol() {}
