// links: mv_exchange mv_formula mv_db mv_core
// The export file's readers on any input. As a record file: every line is split, its header or
// record read by the reader of its kind; a record read and written again reads back the same
// and writes the same line (the readers and writers agree whatever came in). As a zip: the
// comment is read and everything extracted into a fresh folder, and nothing appears beside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "exchange/ExportRecordFile.h"
#include "exchange/ExportRecords.h"
#include "exchange/ZipArchive.h"
#include "FuzzFolder.h"

namespace {

// Value-initialises the record and then sets every byte to zero, padding included, so that the
// first and second reads in Check start from byte-identical records and differ only in what the
// reader fills in.
template <typename Record>
std::unique_ptr<Record> Zeroed() {
  auto record = std::make_unique<Record>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof(Record));
  return record;
}

// Reads the line with `read`, writes the record, reads that back and writes it again: the two
// written lines must be equal.
template <typename Record, typename Read, typename Write>
void Check(const mv::ExportLine& line, Read read, Write write) {
  // A line the reader refuses is simply not a record of this kind, and nothing more is checked.
  // Only accepted lines go on to the write, re-read and second write.
  auto first = Zeroed<Record>();
  if (read(line, *first) != 0) return;
  mv::ExportStream once;
  write(once, *first);
  auto second = Zeroed<Record>();
  // The writer's own output must always be accepted by the matching reader; a refusal here means
  // the two disagree, so the run aborts.
  if (read(mv::ExportLine(once.Text()), *second) != 0) std::abort();
  mv::ExportStream twice;
  write(twice, *second);
  if (once.Text() != twice.Text()) std::abort();
}

void ReadRecord(const std::string& text) {
  using namespace mv;
  const ExportLine line(text);
  // Headers are only parsed, with no write-back comparison. Each count is then read at every fifth
  // slot from slot 0.
  if (line.Kind() == EXPORT_HEADER) {
    ExportHeader header;
    if (ParseExportHeader(text, header) == 0) {
      // A header that parses must hold exactly kExportCountsSize counts. This size is checked
      // before the slot loop below reads from the vector.
      if (header.counts.size() != static_cast<size_t>(kExportCountsSize)) std::abort();
      for (int slot = 0; slot < kExportCountsSize; slot += 5) ReadExportCount(header.counts, slot);
    }
    return;
  }
  switch (line.Kind()) {
    case EXPORT_TRADING_RULE: Check<TradingRule>(line, ReadTradingRuleLine, WriteTradingRuleLine); break;
    case EXPORT_RULE_GROUP_REF: Check<TradingRuleGroup>(line, ReadRuleGroupRefLine, WriteRuleGroupRefLine); break;
    case EXPORT_DATABASE_REF: Check<DatabaseIdentity>(line, ReadDatabaseRefLine, WriteDatabaseRefLine); break;
    case EXPORT_STRATEGY: Check<StrategySetup>(line, ReadStrategyLine, WriteStrategyLine); break;
    case EXPORT_STRATEGY_GROUP_REF:
      Check<StrategyGroup>(line, ReadStrategyGroupRefLine, WriteStrategyGroupRefLine);
      break;
    case EXPORT_AUTOSEARCH:
    case EXPORT_AUTOSEARCH_NEEDED: {
      // The read lambda fills `follow` and the write lambda hands the same value back to the
      // writer. Declared outside both so they share it.
      int32_t follow = 0;
      // The kind is fixed from the input line so that the autosearch and autosearch-needed kinds
      // are written back as the kind that came in.
      const auto kind = static_cast<ExportRecordKind>(line.Kind());
      Check<AutoSearchSetup>(
          line, [&](const ExportLine& l, AutoSearchSetup& a) { return ReadAutoSearchLine(l, a, follow); },
          [&](ExportStream& o, const AutoSearchSetup& a) { WriteAutoSearchLine(o, kind, a, follow); });
      break;
    }
    case EXPORT_AUTOSEARCH_LINK: Check<AutoSearchRuleLink>(line, ReadAutoSearchLinkLine, WriteAutoSearchLinkLine); break;
    case EXPORT_RESULT: {
      // The entry, exit, rank and condition texts come out of the read and are handed to the
      // writer. Shared between the two lambdas like `follow` above.
      ResultLineTexts texts;
      Check<CombinationResult>(
          line, [&](const ExportLine& l, CombinationResult& r) { return ReadResultLine(l, r, texts); },
          [&](ExportStream& o, const CombinationResult& r) {
            WriteResultLine(o, r, ResultTexts{texts.entry, texts.exit, texts.rank, texts.conditions});
          });
      break;
    }
    case EXPORT_SECTOR_REF: Check<SectorRecord>(line, ReadSectorRefLine, WriteSectorRefLine); break;
    case EXPORT_CHART: Check<ChartRecord>(line, ReadChartLine, WriteChartLine); break;
    case EXPORT_LISTING_VIEW:
    case EXPORT_ANALYSIS_VIEW: {
      // The kind follows the view's type field, so compare from the first write on.
      auto view = Zeroed<ResultView>();
      if (ReadViewLine(line, *view) != 0) break;
      ExportStream once;
      WriteViewLine(once, *view);
      Check<ResultView>(ExportLine(once.Text()), ReadViewLine, WriteViewLine);
      break;
    }
    case EXPORT_CUSTOM_FORMULA: Check<CustomFormulaRecord>(line, ReadCustomFormulaLine, WriteCustomFormulaLine); break;
    case EXPORT_MULTI_SYSTEM:
    case EXPORT_MULTI_SYSTEM_NEEDED: {
      // Both multi-system kinds share one reader; the captured kind tells the writer which of the
      // two to emit.
      const auto kind = static_cast<ExportRecordKind>(line.Kind());
      Check<MultiSystemSetup>(line, ReadMultiSystemLine, [&](ExportStream& o, const MultiSystemSetup& m) {
        WriteMultiSystemLine(o, kind, m);
      });
      break;
    }
    case EXPORT_MULTI_SYSTEM_MEMBER:
      Check<MultiSystemMember>(line, ReadMultiSystemMemberLine, WriteMultiSystemMemberLine);
      break;
    case EXPORT_ONECLICK: {
      // The two extra strings filled by the read are passed unchanged to the write, so both passes
      // see the same values.
      std::string first;
      std::string second;
      Check<OneClickSetup>(
          line, [&](const ExportLine& l, OneClickSetup& o) { return ReadOneClickLine(l, o, first, second); },
          [&](ExportStream& o, const OneClickSetup& s) { WriteOneClickLine(o, s, first, second); });
      break;
    }
    case EXPORT_ONECLICK_FIELD: Check<OneClickField>(line, ReadOneClickFieldLine, WriteOneClickFieldLine); break;
    case EXPORT_SIGNAL: Check<SignalSetup>(line, ReadSignalLine, WriteSignalLine); break;
    case EXPORT_SIGNAL_SYSTEM: Check<SignalSystem>(line, ReadSignalSystemLine, WriteSignalSystemLine); break;
    case EXPORT_SCREENER: Check<ScreenerSetup>(line, ReadScreenerLine, WriteScreenerLine); break;
    case EXPORT_CUSTOM_COLUMN_REF: Check<CustomColumn>(line, ReadCustomColumnLine, WriteCustomColumnLine); break;
    default: break;
  }
}

void ReadZip(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  // The folder is made once per process, and every input overwrites the same input.mve inside it.
  const std::string folder = mv::fuzz::Folder("fuzz_export_reader");
  const std::string zip = folder + "input.mve";
  {
    std::FILE* f = std::fopen(zip.c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::error_code ec;
  const fs::path target = fs::path(folder) / "target";
  // Emptying and recreating the target gives each input a fresh extraction folder, so files from
  // an earlier input cannot stay behind.
  fs::remove_all(target, ec);
  fs::create_directories(target, ec);
  mv::ZipReader reader;
  std::string comment;
  std::string error;
  reader.ReadComment(zip, comment, error);
  // Whatever the archive holds, the comment read back must not exceed 100 characters.
  if (comment.size() > 100) std::abort();
  reader.Extract(zip, target.string(), error);
  // Nothing beside the zip and the target folder.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != "input.mve" && name != "target") std::abort();
  }
  fs::remove_all(target, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs that begin with the zip signature "PK" take the archive path only. All others are read
  // as a record file.
  if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
    ReadZip(data, size);
    return 0;
  }
  // fmemopen exposes the fuzz bytes as a read-only stream without writing a file. The const_cast
  // is there only because fmemopen takes a non-const buffer.
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  mv::ExportFileReader reader(file);
  std::string line;
  while (reader.Next(line)) ReadRecord(line);
  // The stream is closed only after the reader has returned every line.
  std::fclose(file);
  return 0;
}
