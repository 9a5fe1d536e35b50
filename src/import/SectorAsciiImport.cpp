/*
 * Reads an ASCII sector file from the Sectors/ folder and groups its symbol lines into sectors.
 * Open checks the name, reads the whole file, splits it into pieces of at most
 * kSectorFileReadPiece characters, cleans each piece and collects the sectors; Count and
 * ReadSector then work from that list, so Open must come first. ReadSector hands out sectors by
 * move in file order. ListAsciiFilterSectors reads the file on its own for the filter list, and
 * the registered factory builds one source per job request.
 */
#include "import/SectorAsciiImport.h"

#include <cstdio>
#include <memory>

#include "core/Folders.h"
#include "core/Strings.h"

namespace mv {
namespace {

void RemoveTrailingBlanks(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

bool StartsWithHeader(std::string_view line) { return line.substr(0, 3) == "###"; }

// A bare file name of the Sectors/ folder: no path separator, no "..", no control character.
bool IsBareSectorFileName(std::string_view name) {
  // "a..b" is rejected too, since any ".." substring fails the check.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& text) {
  // The fclose deleter closes the file on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  text.clear();
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
  // On a read error this returns false, and text may hold only part of the file.
  return std::ferror(file.get()) == 0;
}

}  // namespace

std::string CleanSectorFileLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string clean;
  clean.reserve(line.size());
  // Tabs are dropped before the "//" search, so "/\t/" also starts a comment.
  for (char c : line) {
    if (c != '\t') clean += c;
  }
  RemoveTrailingBlanks(clean);
  const size_t comment = clean.find("//");
  if (comment != std::string::npos) clean.resize(comment);
  RemoveTrailingBlanks(clean);
  return clean;
}

std::vector<std::string> SplitSectorFileLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // A 2500-character line with its LF gives pieces of 999, 999 and 503 characters, and only the
    // last piece holds the LF.
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    // A read takes at most kSectorFileReadPiece characters; the rest of the line is the next read.
    while (end - start > kSectorFileReadPiece) {
      lines.emplace_back(text.substr(start, kSectorFileReadPiece));
      start += kSectorFileReadPiece;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::vector<ImportedSector> ParseSectorFile(std::string_view text, int32_t* headers) {
  std::vector<ImportedSector> sectors;
  int32_t count = 0;
  for (const std::string& raw : SplitSectorFileLines(text)) {
    // The count is taken on the raw piece before cleaning, so "#\t##A" yields sector "A" without
    // being counted, and Count can differ from the number of sectors.
    if (StartsWithHeader(raw)) ++count;
    std::string line = CleanSectorFileLine(raw);
    if (line.empty()) continue;
    if (StartsWithHeader(line)) {
      sectors.push_back({line.substr(3), {}});
    } else if (!sectors.empty()) {
      sectors.back().symbols.push_back(std::move(line));
    }
  }
  if (headers) *headers = count;
  return sectors;
}

int AsciiSectorSource::Open(std::string* error) {
  const std::string path = MakeSectorListPath(fileName_);
  std::string text;
  if (!IsBareSectorFileName(fileName_) || !ReadWholeFile(path, text)) {
    *error = "Unable to open the ascii sector file: " + path + ".";
    return 1;
  }
  sectors_ = ParseSectorFile(text, &headers_);
  next_ = 0;
  return 0;
}

int AsciiSectorSource::ReadSector(ImportedSector& sector) {
  // Once the list is exhausted it is freed, and later calls keep returning 1.
  if (next_ >= sectors_.size()) {
    sectors_.clear();
    return 1;
  }
  sector = std::move(sectors_[next_++]);
  return 0;
}

std::string AsciiSectorSource::StoredName(const std::string& name) const {
  std::string stored = name.substr(0, kSectorNameWidth);
  MakeSafeFileName(stored);
  return stored;
}

std::vector<std::string> ListAsciiFilterSectors(const std::string& fileName) {
  std::vector<std::string> names;
  std::string text;
  if (!IsBareSectorFileName(fileName) || !ReadWholeFile(MakeSectorListPath(fileName), text)) return names;
  // Pieces are not cleaned here: tabs and "//" text stay in the name before MakeSafeFileName, so
  // these names can differ from the ones ParseSectorFile yields.
  for (std::string line : SplitSectorFileLines(text)) {
    if (!StartsWithHeader(line)) continue;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string name = line.substr(3);
    MakeSafeFileName(name);
    names.push_back(std::move(name));
  }
  return names;
}

int RegisterAsciiSectorImport() {
  return RegisterSectorImportSource(SECTOR_SOURCE_ASCII, [](const ImportSectorsJobRequest& request) {
    return std::make_unique<AsciiSectorSource>(request.sectorFile);
  });
}

}  // namespace mv
