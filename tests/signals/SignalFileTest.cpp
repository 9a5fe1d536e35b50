// The signal file: the 23-field line written and read back, read by Python's csv module as an
// independent reader, the older unescaped form still read, and the file replaced as a whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "signals/SignalFile.h"
#include "signals/SignalFolders.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

// Prints every row as its fields separated by the unit separator, one row a line, with the
// line end the reader found kept visible.
const char* kCsvRows = R"PY(
import csv, sys
with open(sys.argv[1], newline="") as f:
    for row in csv.reader(f, strict=True):
        sys.stdout.write("\x1f".join(row) + "\n")
)PY";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<SignalFileRecord> SampleSignals() {
  std::vector<SignalFileRecord> out;
  SignalFileRecord e;
  e.kind = 'E';
  e.symbol = "ABC";
  e.securityName = "Abc \"Big\" Corp";
  e.sector = "Tech, Media";
  e.system = "Sys, 1";
  e.side = "L";
  e.rankValue = 1.5;
  e.priority = 5;
  e.orderType = "M";
  e.closePrice = 12.34;
  e.portfolio = 10;
  out.push_back(e);

  SignalFileRecord x;
  x.kind = 'X';
  x.symbol = "LONGSYMBOL.EXCHANGE1";  // twenty characters, kept whole
  x.securityName = "\"Quoted\"";
  x.sector = "All Securities";
  x.system = "Trend \"fast\"";
  x.entryDate = 20231115;
  x.entryPrice = 101.25;
  x.gainPercent = -3.456789;
  x.side = "S";
  x.orderType = "I";
  x.closePrice = 99.5;
  x.entryAdjusted = 0;
  x.barsHeld = 37;
  x.product = "Future";
  x.adjustedGainPercent = -3.5;
  x.adjustedEntryPrice = 101.3;
  x.adjustedExitPrice = 104.75;
  out.push_back(x);

  SignalFileRecord p;
  p.kind = 'P';
  p.symbol = "EUR/USD";
  p.securityName = "Euro, US Dollar";
  p.sector = "Forex \"majors\", spot";
  p.system = "Carry";
  p.entryDate = 20240102;
  p.entryPrice = 1.0923;
  p.gainPercent = 0.25;
  p.priority = 999;
  p.orderType = "L";
  p.orderPrice = 1.1;
  p.closePrice = 1.095;
  p.entryAdjusted = 1;
  p.barsHeld = 3;
  p.product = "Forex";
  p.adjustedGainPercent = 0.2;
  p.adjustedEntryPrice = 1.0925;
  p.adjustedExitPrice = 1.095;
  out.push_back(p);

  SignalFileRecord o;
  o.kind = 'O';
  o.symbol = "XYZ";
  o.securityName = "";
  o.sector = "";
  o.system = "S";
  o.entryDate = 20230601;
  o.entryPrice = 10;
  o.gainPercent = 1234567.125;
  o.priority = 1;
  o.orderType = "";
  o.closePrice = 11;
  o.portfolio = 0;
  o.exitDate = 20230702;
  o.exitPrice = 11.5;
  o.entryAdjusted = 1;
  o.exitAdjusted = 1;
  o.barsHeld = 22;
  o.product = "Mutual Fund";
  o.adjustedGainPercent = 14.9;
  o.adjustedEntryPrice = 10.01;
  o.adjustedExitPrice = 11.49;
  out.push_back(o);
  return out;
}

// The fields of a record as the file holds them, without quotes: texts as they are, numbers as
// Python reads them back.
void ExpectSameFields(const std::vector<std::string>& fields, const SignalFileRecord& r) {
  ASSERT_EQ(fields.size(), 24u);
  EXPECT_EQ(fields[0], std::string(1, r.kind));
  EXPECT_EQ(fields[1], r.symbol);
  EXPECT_EQ(fields[2], r.securityName);
  EXPECT_EQ(fields[3], r.sector);
  EXPECT_EQ(fields[4], r.system);
  EXPECT_EQ(fields[8], r.side);
  EXPECT_EQ(fields[11], r.orderType);
  EXPECT_EQ(fields[20], r.product);
  const std::vector<std::pair<int, double>> numbers = {
      {5, r.entryDate},        {6, r.entryPrice},           {7, r.gainPercent},         {9, r.rankValue},
      {10, r.priority},        {12, r.orderPrice},          {13, r.closePrice},         {14, r.portfolio},
      {15, r.exitDate},        {16, r.exitPrice},           {17, r.entryAdjusted},      {18, r.exitAdjusted},
      {19, r.barsHeld},        {21, r.adjustedGainPercent}, {22, r.adjustedEntryPrice}, {23, r.adjustedExitPrice}};
  for (const auto& [index, value] : numbers) {
    EXPECT_NEAR(std::stod(fields[static_cast<size_t>(index)]), value, 5e-7) << "field " << index;
  }
}

TEST(SignalFileLines, TheLineLayout) {
  SignalFileRecord e;
  e.symbol = "ABC";
  e.securityName = "Abc Corp";
  e.sector = "Tech";
  e.system = "Sys 1";
  e.rankValue = 1.5;
  e.priority = 5;
  e.orderType = "M";
  e.closePrice = 12.34;
  e.portfolio = 10;
  EXPECT_EQ(FormatSignalLine(e),
            "E,ABC,\"Abc Corp\",\"Tech\",\"Sys 1\",0,0.000000,0.000000,L,1.500000,5,M,0.000000,12.340000,10,0,"
            "0.000000,0,0,0,Stock,0.000000,0.000000,0.000000");
  SignalFileRecord back;
  ASSERT_TRUE(ParseSignalLine(FormatSignalLine(e) + "\r", back));
  EXPECT_EQ(back, e);

  // Negative values, a product that is not Stock and a long value keep their digits.
  e.kind = 'O';
  e.gainPercent = -0.0000004;
  e.entryPrice = 123456789012.5;
  e.product = "";
  ASSERT_TRUE(ParseSignalLine(FormatSignalLine(e), back));
  EXPECT_EQ(back.product, "Stock");  // an empty product reads as a stock
  EXPECT_EQ(back.entryPrice, 123456789012.5);
  EXPECT_NE(FormatSignalLine(e).find(",123456789012.500000,-0.000000,"), std::string::npos) << FormatSignalLine(e);

  // Not signal lines.
  for (const char* line : {"", "Q,ABC,\"a\",b,\"c\",0,0,0,L,0,0,M,0,0,0,0,0,0,0,0,Stock,0,0,0",
                           "E,ABC,\"a\",b,\"c\",0,0,0,L,0,0,M,0,0,0,0,0,0,0,0,Stock,0,0",
                           "E,ABC,\"a\",b,\"c\",x,0,0,L,0,0,M,0,0,0,0,0,0,0,0,Stock,0,0,0"}) {
    EXPECT_FALSE(ParseSignalLine(line, back)) << line;
  }
}

TEST(SignalFileLines, TheOlderFormIsStillRead) {
  // Written before quotes were doubled and the sector quoted: a quote inside the security name
  // stands alone and a comma in the sector splits it.
  const std::string old =
      "P,ABC,\"Abc \"Big\" Corp\",Tech, Media,\"Sys 1\",20240102,10.000000,5.000000,L,0.000000,3,S,9.500000,"
      "10.500000,20,0,0.000000,1,0,4,Stock,4.900000,10.010000,10.500000";
  SignalFileRecord r;
  ASSERT_TRUE(ParseSignalLine(old, r));
  EXPECT_EQ(r.securityName, "Abc \"Big\" Corp");
  EXPECT_EQ(r.sector, "Tech, Media");
  EXPECT_EQ(r.system, "Sys 1");
  EXPECT_EQ(r.entryDate, 20240102);
  EXPECT_EQ(r.orderType, "S");
  EXPECT_EQ(r.portfolio, 20);
  EXPECT_EQ(r.barsHeld, 4);
  EXPECT_DOUBLE_EQ(r.adjustedExitPrice, 10.5);
  EXPECT_EQ(SplitSignalLine("E,A,\"x,\"\"y\"\"\",z")[2], "x,\"y\"");
}

class SignalFileOnDisk : public ::testing::Test {
 protected:
  TestDataFolder data_;
};

TEST_F(SignalFileOnDisk, WrittenReadBackAndReadByPythonCsv) {
  ASSERT_EQ(CreateSignalFolder("Sector, Test"), 0);
  fs::path file;
  ASSERT_TRUE(SignalFilePath("Sector, Test", 20240105, file));
  const std::vector<SignalFileRecord> records = SampleSignals();
  std::string error;
  ASSERT_EQ(WriteSignalFile(file, records, &error), 0) << error;

  std::vector<SignalFileRecord> back;
  ASSERT_EQ(ReadSignalFile(file, back), 0);
  EXPECT_EQ(back, records);

  // Every line ends with CR LF, and nothing else was left in the folder.
  const std::string bytes = ReadBytes(file);
  size_t lines = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ++lines;
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << i;
    }
  }
  EXPECT_EQ(lines, records.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  const xbase::test::ToolResult python = xbase::test::RunTool({"/usr/bin/python3", "-c", kCsvRows, file.string()});
  ASSERT_EQ(python.status, 0) << python.output;
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(python.output);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t sep; (sep = line.find('\x1f', start)) != std::string::npos; start = sep + 1) {
      fields.push_back(line.substr(start, sep - start));
    }
    fields.push_back(line.substr(start));
    rows.push_back(fields);
  }
  ASSERT_EQ(rows.size(), records.size()) << python.output;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameFields(rows[i], records[i]);
    EXPECT_EQ(rows[i], SplitSignalLine(FormatSignalLine(records[i])));
  }

  // A second run for the same date replaces the file completely.
  ASSERT_EQ(WriteSignalFile(file, {records[3]}, &error), 0) << error;
  ASSERT_EQ(ReadSignalFile(file, back), 0);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], records[3]);
  EXPECT_EQ(ReadBytes(file), FormatSignalLine(records[3]) + "\r\n");

  // A line break in a name or sector would split the record; it is written as a blank, and the
  // record and the one after it read back whole.
  std::vector<SignalFileRecord> broken = {records[0], records[1]};
  broken[0].securityName = "Two\r\nLines";
  broken[0].sector = "Sector\nB";
  ASSERT_EQ(WriteSignalFile(file, broken, &error), 0) << error;
  ASSERT_EQ(ReadSignalFile(file, back), 0);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].securityName, "Two  Lines");
  EXPECT_EQ(back[0].sector, "Sector B");
  EXPECT_EQ(back[1], records[1]);

  // No folder: the file cannot be made and says where.
  EXPECT_EQ(WriteSignalFile(data_.Path() + "missing/20240105.csv", records, &error), 1);
  EXPECT_EQ(error, "Unable to create file: " + data_.Path() + "missing/20240105.csv");
  EXPECT_EQ(ReadSignalFile(data_.Path() + "missing/20240105.csv", back), 1);
}

TEST(SignalFileLines, FileOrderOfTheKinds) {
  std::vector<SignalFileRecord> records;
  auto add = [&](char kind, const char* side, const char* symbol) {
    SignalFileRecord r;
    r.kind = kind;
    r.side = side;
    r.symbol = symbol;
    records.push_back(r);
  };
  add('O', "L", "b");
  add('P', "S", "A");
  add('E', "L", "zz");
  add('X', "L", "c");
  add('P', "L", "b");
  add('E', "S", "aa");
  add('P', "L", "A");
  add('O', "L", "B");
  // E by the run's sort text; X, P, O by side and symbol without regard to letter case; ties
  // (the two O lines "Lb" and "LB") keep their order.
  std::vector<std::string> entryText(records.size());
  entryText[2] = "001zz";
  entryText[5] = "002aa";
  OrderSignalRecords(records, entryText);
  std::string order;
  for (const SignalFileRecord& r : records) order += std::string(1, r.kind) + r.side + r.symbol + " ";
  EXPECT_EQ(order, "ELzz ESaa XLc PLA PLb PSA OLb OLB ");

  EXPECT_FALSE(SignalKindWritten('E', 0));
  EXPECT_FALSE(SignalKindWritten('P', 3));
  EXPECT_TRUE(SignalKindWritten('O', 0));
  for (char kind : {'E', 'X', 'P', 'O'}) EXPECT_TRUE(SignalKindWritten(kind, 7)) << kind;
}

}  // namespace
}  // namespace mv::test
