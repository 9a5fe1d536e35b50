// The ASCII sector file: plain text in the data folder's Sectors/ folder, where a line "###" plus
// a name opens a sector and the symbol lines below it are its members. The source reads such a
// file for the sector import job; the worker of source 2 runs the job's shared steps over it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/SectorImportJob.h"

namespace mv {

// A line of the file read in pieces of at most this many characters: a longer line is read as
// several lines.
constexpr size_t kSectorFileReadPiece = 999;

// A line made ready for use: one trailing LF and then one trailing CR removed, every tab
// removed, trailing blanks removed, everything from the first "//" on removed, and trailing
// blanks removed again. Leading blanks stay.
std::string CleanSectorFileLine(std::string_view line);

// The lines of a file's text as the file is read: each piece with its LF when it has one.
std::vector<std::string> SplitSectorFileLines(std::string_view text);

// The sectors of a file's text in file order: member lines before the first sector line are
// left out; empty cleaned lines are ignored. `headers` receives the number of (uncleaned) lines
// that begin with "###".
std::vector<ImportedSector> ParseSectorFile(std::string_view text, int32_t* headers);

// The ASCII sector file named by the request (a bare name in Sectors/). Open reads and counts
// the whole file; a name with a path separator or "..", or a file that cannot be read, fails
// with "Unable to open the ascii sector file: %s." naming the path.
class AsciiSectorSource : public SectorSource {
 public:
  explicit AsciiSectorSource(std::string fileName) : fileName_(std::move(fileName)) {}
  int Open(std::string* error) override;
  int32_t Count() override { return headers_; }
  int ReadSector(ImportedSector& sector) override;
  // Cut to 50 characters, then made safe.
  std::string StoredName(const std::string& name) const override;
  bool ReusesLeftRecord() const override { return false; }

 private:
  std::string fileName_;
  std::vector<ImportedSector> sectors_;
  size_t next_ = 0;
  int32_t headers_ = 0;
};

// The names the Filter Import Sectors list offers for an ASCII sector file: the rest of every
// line that begins with "###" (without its line end), made safe. Empty when the file cannot be
// read.
std::vector<std::string> ListAsciiFilterSectors(const std::string& fileName);

// Registers the job body of ASCII sector imports (source 2). Returns 0.
int RegisterAsciiSectorImport();

}  // namespace mv
