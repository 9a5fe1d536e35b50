// Zip files of the program: the export and backup files, components and updates. Writing is a
// sequence (CreateZipFile, any number of Add calls, then a Close call); reading extracts or reads
// the comment in one call. Every operation returns 0, or 1 with the user's text of the failure in
// `error`. Extraction never writes outside its target folder: entries with "..", absolute names
// or links are refused, and links already in the target folder are never followed.
#pragma once

#include <cstdint>
#include <string>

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

// "Morvelandium Backup File: " + 9457612 + UTC "YYYYMMDDhhmmss" + version number padded to 10.
std::string ComposeBackupComment(int year, int month, int day, int hour, int minute, int second,
                                 int32_t versionNumber);

// CRC-32 as used by zip and PNG (reflected, polynomial 0xEDB88320).
const uint32_t* GetCrc32Table();
// Continues a CRC over a buffer; starting from 0, successive calls give the CRC of the joined
// data. A null buffer gives 0.
uint32_t Crc32Update(uint32_t crc, const void* buffer, size_t length);

}  // namespace mv
