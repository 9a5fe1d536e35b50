// Zip files of the program: the export and backup files, components and updates. Writing is a
// sequence (CreateZipFile, any number of Add calls, then a Close call); reading extracts or reads
// the comment in one call. Every operation returns 0, or 1 with the user's text of the failure in
// `error`. Extraction never writes outside its target folder: entries with "..", absolute names
// or links are refused, and links already in the target folder are never followed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mv {

// Result codes of the zip operations and their texts.
constexpr int ZIP_OK = 0;
constexpr int ZIP_ERR_READ_ARCHIVE = 1;
constexpr int ZIP_ERR_OLD_METHOD = 2;
constexpr int ZIP_ERR_READ = 3;
constexpr int ZIP_ERR_OPEN = 4;
constexpr int ZIP_ERR_WRITE = 5;
constexpr int ZIP_ERR_CREATE = 6;
constexpr int ZIP_ERR_COMPRESS = 7;
constexpr int ZIP_ERR_USER_BREAK = 8;
constexpr int ZIP_ERR_EXISTS = 9;
constexpr int ZIP_ERR_TARGET_MISSING = 13;
// Our own: an entry that would land outside the target folder.
constexpr int ZIP_ERR_UNSAFE_ENTRY = 100;
// Our own: an archive that expands past what its reader allows.
constexpr int ZIP_ERR_TOO_LARGE = 101;

std::string ZipErrorText(int code);

// Writing.
int CreateZipFile(const std::string& zipPath, std::string& error);
int AddFileToZip(const std::string& filePath, const std::string& entryName, std::string& error);
// Adds the files that match the pattern (a folder plus a file mask such as "*.*"), named by their
// path relative to `baseFolder`; with `recurse` also those of the subfolders.
int AddWildcardToZip(const std::string& pattern, const std::string& baseFolder, std::string& error,
                     int recurse);
int CloseZipFile(std::string& error);
// Closes with the backup comment (see ComposeBackupComment) for the current UTC time.
int CloseZipWithBackupComment(std::string& error);

// Reading.
int ExtractZip(const std::string& zipPath, const std::string& folder, std::string& error);
int ExtractZipNoOverwrite(const std::string& zipPath, const std::string& folder, std::string& error);
// At most the first 100 characters of the zip's comment ("" when it has none).
int ReadZipComment(const std::string& zipPath, std::string& comment, std::string& error);

// Makes a compression or extraction running on another thread stop early with code 8.
int CancelZipOperation();

// ---- One zip operation with its own cancel and progress ----
//
// The engine under the calls above and under the per-operation zip objects of the exchange
// files: nothing here is shared between two operations. Each returns ZIP_OK or the failing code
// with its text in `error` (ZIP_ERR_UNSAFE_ENTRY with the entry's name for a refused entry).

struct ZipControl {
  // Asked between steps; true stops the operation with ZIP_ERR_USER_BREAK.
  std::function<bool()> cancelled;
  // The share done, 0 to 1, reported as the work goes on (on the working thread).
  std::function<void(double)> progress;
  // What an extraction may write, counted in the bytes it really writes (the sizes an archive
  // declares are not trusted): at most `maxTotalBytes` in all, and, once past
  // `ratioAllowance`, at most `maxRatio` times the archive's own size. Past either it stops
  // with ZIP_ERR_TOO_LARGE. Deflate packs a real file (a table of blank fields at most) far
  // below the ratio; an archive made to fill the disk packs far above it.
  uint64_t maxTotalBytes = uint64_t{64} << 30;
  uint64_t maxRatio = 100;
  uint64_t ratioAllowance = uint64_t{64} << 20;
};

// The limit of the bytes extracted from an import, component or update file, which hold a
// record file and a few libraries.
inline constexpr uint64_t kMaxSmallArchiveExpansion = uint64_t{1} << 30;

struct ZipFileEntry {
  std::string source;  // the file on disk
  std::string entry;   // its name in the zip
};

// Writes the files into a new zip at `zipPath`, with the comment when one is given. The new zip
// replaces a file at the path only when it is whole: after a failure or cancel the path holds
// what it held before.
int WriteZipArchive(const std::string& zipPath, const std::vector<ZipFileEntry>& files, const std::string* comment,
                    const ZipControl& control, std::string& error);
// Writes `bytes` as the whole file at `path`: into a new temporary file beside it, then renamed
// over it, so the path holds the old file or the new one and never a part. 0, or 1.
int ReplaceFileWhole(const std::string& path, const std::string& bytes);
// ZIP_OK when a zip can be written at the path (a temporary file can be made beside it), else
// ZIP_ERR_CREATE. A file already at the path is left alone.
int ProbeZipTarget(const std::string& zipPath);
// Removes the temporary files an interrupted write of the zip at `zipPath` left beside it
// ("<name>.XXXXXX", six letters or digits); the number removed.
int RemoveZipWriteLeftovers(const std::string& zipPath);
// Extracts every entry below `folder` (skipping existing files without `overwrite`). Every name
// is checked before anything is written: "..", absolute names, drive letters and link entries
// refuse the whole zip. Each entry is written to a temporary file beside its place and renamed.
int ExtractZipArchive(const std::string& zipPath, const std::string& folder, bool overwrite,
                      const ZipControl& control, std::string& error);
// At most the first 100 characters of the zip's comment; emptied first.
int ReadZipArchiveComment(const std::string& zipPath, std::string& comment, std::string& error);
// Appends the files that match `pattern` (a folder plus a mask, "*.*" for every file), named by
// their path below `baseFolder`; with `recurse` those of the subfolders too.
int ListZipWildcard(const std::string& pattern, const std::string& baseFolder, int recurse,
                    std::vector<ZipFileEntry>& files, std::string& error);

// "Morvelandium Backup File: " + 9457612 + UTC "YYYYMMDDhhmmss" + version number padded to 10.
std::string ComposeBackupComment(int year, int month, int day, int hour, int minute, int second,
                                 int32_t versionNumber);

// CRC-32 as used by zip and PNG (reflected, polynomial 0xEDB88320).
const uint32_t* GetCrc32Table();
// Continues a CRC over a buffer; starting from 0, successive calls give the CRC of the joined
// data. A null buffer gives 0.
uint32_t Crc32Update(uint32_t crc, const void* buffer, size_t length);

}  // namespace mv
