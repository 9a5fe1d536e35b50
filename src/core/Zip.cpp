#include "core/Zip.h"

#include "core/Files.h"
#include "core/Folders.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cctype>
#include <cstdlib>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace mv {
namespace fs = std::filesystem;

namespace {

// One writing sequence at a time: CreateZipFile fills this, the Add calls list files, the Close
// calls compress them.
struct ZipWriter {
  std::string path;
  std::vector<ZipFileEntry> files;
  bool open = false;
};

std::mutex g_writerMutex;
ZipWriter g_writer;
std::atomic<bool> g_cancel{false};

int Fail(int code, std::string& error) {
  error = ZipErrorText(code);
  return 1;
}

int CodeOfOpenError(int zipError) {
  switch (zipError) {
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
      return ZIP_ERR_OPEN;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      return ZIP_ERR_READ;
    case ZIP_ER_COMPNOTSUPP:
      return ZIP_ERR_OLD_METHOD;
    default:
      return ZIP_ERR_READ_ARCHIVE;
  }
}

// An entry name is safe when, after turning "\" into "/", it is relative and has no ".."
// component, so that it can only name something below the target folder.
bool IsSafeEntryName(std::string& name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.empty() || name[0] == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    if (name.compare(start, slash - start, "..") == 0 && slash - start == 2) return false;
    start = slash + 1;
  }
  return true;
}

bool IsLinkEntry(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Closes a descriptor when it goes out of scope.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// Creates the entry's temporary file, new, beside its target in the open folder:
// "<name>.unzip-tmp", or with a number added when that name is taken. Never opens an existing
// name, so a link planted under a temporary name is never written through.
int CreateEntryTemp(int folderFd, const std::string& name, std::string& tempName) {
  for (int i = 0; i < 100; ++i) {
    tempName = name + ".unzip-tmp" + (i == 0 ? std::string() : std::to_string(i));
    int fd = CreateNewFileAt(folderFd, tempName, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

namespace {

// A failure's code, with its text in `text`.
int ZipFailure(int code, std::string& text) {
  text = ZipErrorText(code);
  return code;
}

// A refused entry's code, with the entry named in `text`.
int UnsafeZipEntry(const std::string& name, std::string& text) {
  text = "Unsafe entry in compressed file: " + name;
  return ZIP_ERR_UNSAFE_ENTRY;
}

// The entries' names, every one checked first, so that an archive with one unsafe entry writes
// nothing at all. ZIP_OK, or ZIP_ERR_UNSAFE_ENTRY with the entry named in `error`.
int ReadZipEntryNames(zip_t* za, zip_int64_t count, std::vector<std::string>& names, std::string& error) {
  names.assign(static_cast<size_t>(count < 0 ? 0 : count), std::string());
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    std::string name = raw ? raw : "";
    if (!IsSafeEntryName(name) || IsLinkEntry(za, static_cast<zip_uint64_t>(i))) {
      return UnsafeZipEntry(raw ? raw : "", error);
    }
    names[static_cast<size_t>(i)] = std::move(name);
  }
  return ZIP_OK;
}

// The bytes an extraction has written and what it may write.
struct ExpansionBudget {
  uint64_t written = 0;
  uint64_t limit = 0;  // the smaller of the total limit and the ratio's, once past the allowance

  ExpansionBudget(const ZipControl& control, uint64_t archiveSize) {
    const uint64_t byRatio = archiveSize > UINT64_MAX / std::max<uint64_t>(control.maxRatio, 1)
                                 ? UINT64_MAX
                                 : archiveSize * control.maxRatio;
    limit = std::min(control.maxTotalBytes, std::max(byRatio, control.ratioAllowance));
  }
  // Counts `n` more bytes; false when they pass the limit.
  bool Take(uint64_t n) {
    written += n;
    return written <= limit;
  }
};

// Entry i written as `base` in the folder `dirFd`: beside the target and renamed over it, so a
// failure never leaves half a file.
int WriteZipEntryFile(zip_t* za, zip_int64_t i, int dirFd, const std::string& base, std::vector<char>& buffer,
                      const ZipControl& control, ExpansionBudget& budget, std::string& error) {
  auto cancelled = [&] { return control.cancelled && control.cancelled(); };
  zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
  if (!zf) {
    int code = zip_error_code_zip(zip_get_error(za)) == ZIP_ER_COMPNOTSUPP ? ZIP_ERR_OLD_METHOD : ZIP_ERR_READ;
    return ZipFailure(code, error);
  }
  // Write beside the target and rename over it, so a failure never leaves half a file.
  std::string temp;
  int fd = CreateEntryTemp(dirFd, base, temp);
  std::FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!out) {
    if (fd >= 0) {
      ::close(fd);
      ::unlinkat(dirFd, temp.c_str(), 0);
    }
    zip_fclose(zf);
    return ZipFailure(ZIP_ERR_CREATE, error);
  }
  int code = ZIP_OK;
  for (;;) {
    if (cancelled()) {
      code = ZIP_ERR_USER_BREAK;
      break;
    }
    zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
    if (n < 0) {
      code = ZIP_ERR_READ;
      break;
    }
    if (n == 0) break;
    if (!budget.Take(static_cast<uint64_t>(n))) {
      code = ZIP_ERR_TOO_LARGE;
      break;
    }
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
      code = ZIP_ERR_WRITE;
      break;
    }
  }
  zip_fclose(zf);
  if (std::fclose(out) != 0 && code == ZIP_OK) code = ZIP_ERR_WRITE;
  if (code == ZIP_OK && ::renameat(dirFd, temp.c_str(), dirFd, base.c_str()) != 0) code = ZIP_ERR_WRITE;
  if (code != ZIP_OK) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    return ZipFailure(code, error);
  }
  return ZIP_OK;
}

}  // namespace

int ExtractZipArchive(const std::string& zipPath, const std::string& folder, bool overwrite,
                      const ZipControl& control, std::string& error) {
  auto cancelled = [&] { return control.cancelled && control.cancelled(); };
  int zipError = 0;
  zip_t* za = zip_open(zipPath.c_str(), ZIP_RDONLY, &zipError);
  if (!za) return ZipFailure(CodeOfOpenError(zipError), error);
  std::unique_ptr<zip_t, void (*)(zip_t*)> guard(za, [](zip_t* z) { zip_discard(z); });

  FdGuard root{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (root.fd < 0) return ZipFailure(ZIP_ERR_TARGET_MISSING, error);

  zip_int64_t count = zip_get_num_entries(za, 0);
  std::vector<std::string> names;
  if (const int code = ReadZipEntryNames(za, count, names, error); code != ZIP_OK) return code;

  // An archive that declares more than it may expand to is refused before anything is written;
  // what it really holds is counted as it is written.
  std::error_code sizeError;
  const uint64_t archiveSize = fs::file_size(zipPath, sizeError);
  ExpansionBudget budget(control, sizeError ? 0 : archiveSize);
  {
    ExpansionBudget declared = budget;
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t stat;
      zip_stat_init(&stat);
      if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
          !declared.Take(stat.size)) {
        return ZipFailure(ZIP_ERR_TOO_LARGE, error);
      }
    }
  }

  // The target as the system resolves it: every folder an entry lands in must resolve inside it.
  std::error_code ec;
  const std::string canonicalRoot = fs::canonical(folder, ec).string();
  if (ec) return ZipFailure(ZIP_ERR_TARGET_MISSING, error);

  std::vector<char> buffer(1 << 16);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (cancelled()) return ZipFailure(ZIP_ERR_USER_BREAK, error);
    if (control.progress) control.progress(static_cast<double>(i) / static_cast<double>(count));
    const std::string& name = names[static_cast<size_t>(i)];
    // The entry's folder is opened (and made) one level at a time below the target, never
    // through a link, so nothing is created or written outside the target.
    size_t slash = name.rfind('/');
    std::string folderPart = slash == std::string::npos ? std::string() : name.substr(0, slash);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    FdGuard dir{OpenFolderInside(root.fd, folderPart, true)};
    if (dir.fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR || errno == EINVAL) return UnsafeZipEntry(name, error);
      return ZipFailure(ZIP_ERR_CREATE, error);
    }
    const std::string landed = fs::canonical(fs::path(canonicalRoot) / folderPart, ec).string();
    if (ec || !IsPathInside(landed, canonicalRoot)) return UnsafeZipEntry(name, error);
    if (base.empty() || base == ".") continue;  // a folder entry
    struct stat existing {};
    bool exists = ::fstatat(dir.fd, base.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(existing.st_mode)) return UnsafeZipEntry(name, error);
    if (!overwrite && exists) continue;

    if (const int code = WriteZipEntryFile(za, i, dir.fd, base, buffer, control, budget, error); code != ZIP_OK) {
      return code;
    }
  }
  if (control.progress) control.progress(1.0);
  return ZIP_OK;
}

namespace {

struct ControlState {
  const ZipControl* control;
};

int CancelOfControl(zip_t*, void* state) {
  const ZipControl* control = static_cast<ControlState*>(state)->control;
  return control->cancelled && control->cancelled() ? 1 : 0;
}

void ProgressOfControl(zip_t*, double done, void* state) {
  const ZipControl* control = static_cast<ControlState*>(state)->control;
  if (control->progress) control->progress(done);
}

}  // namespace

int WriteZipArchive(const std::string& zipPath, const std::vector<ZipFileEntry>& files, const std::string* comment,
                    const ZipControl& control, std::string& error) {
  auto FailWith = [](int code, std::string& text) {
    text = ZipErrorText(code);
    return code;
  };
  auto cancelled = [&] { return control.cancelled && control.cancelled(); };
  ZipWriter writer;
  writer.path = zipPath;
  writer.files = files;
  ControlState state{&control};
  int zipError = 0;
  zip_t* za = zip_open(writer.path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zipError);
  if (!za) return FailWith(ZIP_ERR_CREATE, error);
  zip_register_cancel_callback_with_state(za, &CancelOfControl, nullptr, &state);
  zip_register_progress_callback_with_state(za, 0.01, &ProgressOfControl, nullptr, &state);
  for (const auto& [source, entry] : writer.files) {
    zip_source_t* src = zip_source_file(za, source.c_str(), 0, -1);
    if (!src) {
      zip_discard(za);
      return FailWith(ZIP_ERR_READ, error);
    }
    if (zip_file_add(za, entry.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(src);
      zip_discard(za);
      return FailWith(ZIP_ERR_COMPRESS, error);
    }
  }
  if (comment) zip_set_archive_comment(za, comment->data(), static_cast<zip_uint16_t>(comment->size()));
  // libzip writes the archive into a temporary file beside the target and renames it over the
  // target only when the archive is whole; a failure or cancel removes that temporary file, so
  // the file already at the path (an earlier backup of the same name) stays as it was.
  if (zip_close(za) != 0) {
    int code = cancelled() ? ZIP_ERR_USER_BREAK : ZIP_ERR_COMPRESS;
    zip_discard(za);
    return FailWith(code, error);
  }
  // libzip writes nothing for an archive without entries (not even its comment) and leaves an
  // existing file alone; the caller still expects that zip file, with the comment when one was
  // given. It is written beside the target and renamed over it like the others.
  if (writer.files.empty()) {
    unsigned char emptyZip[22] = {0x50, 0x4b, 0x05, 0x06};
    size_t commentLength = comment ? std::min<size_t>(comment->size(), 0xFFFF) : 0;
    emptyZip[20] = static_cast<unsigned char>(commentLength & 0xFF);
    emptyZip[21] = static_cast<unsigned char>(commentLength >> 8);
    std::string bytes(reinterpret_cast<const char*>(emptyZip), sizeof emptyZip);
    if (commentLength > 0) bytes.append(comment->data(), commentLength);
    if (ReplaceFileWhole(writer.path, bytes) != 0) return FailWith(ZIP_ERR_WRITE, error);
  }
  return ZIP_OK;
}

int ReplaceFileWhole(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return 1;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return 1;
  }
  return 0;
}

int ProbeZipTarget(const std::string& zipPath) {
  std::error_code ec;
  if (fs::is_directory(zipPath, ec)) return ZIP_ERR_CREATE;
  std::string temp = zipPath + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return ZIP_ERR_CREATE;
  ::close(fd);
  ::unlink(temp.c_str());
  return ZIP_OK;
}

int RemoveZipWriteLeftovers(const std::string& zipPath) {
  const fs::path target(zipPath);
  const std::string prefix = target.filename().string() + ".";
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  int removed = 0;
  std::error_code ec;
  std::vector<fs::path> found;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
      continue;
    }
    if (it->symlink_status(ec).type() == fs::file_type::regular) found.push_back(it->path());
  }
  for (const fs::path& p : found) {
    if (fs::remove(p, ec)) ++removed;
  }
  return removed;
}

namespace {

ZipControl GlobalControl() {
  ZipControl control;
  control.cancelled = [] { return g_cancel.load(); };
  return control;
}

int CloseWithComment(const std::string* comment, std::string& error) {
  ZipWriter writer;
  {
    std::lock_guard<std::mutex> lock(g_writerMutex);
    if (!g_writer.open) return Fail(-1, error);
    writer = std::move(g_writer);
    g_writer = ZipWriter{};
  }
  g_cancel = false;
  return WriteZipArchive(writer.path, writer.files, comment, GlobalControl(), error) == ZIP_OK ? 0 : 1;
}

}  // namespace

std::string ZipErrorText(int code) {
  static const char* const kTexts[] = {
      nullptr,
      "The compressed file could not be read.",
      "The compressed file contains and old compression method and could not be read.",
      "Unable to read from compressed file.",
      "Unable to open compressed file.",
      "Unable to write to file.",
      "Unable to create new file.",
      "Error in compression function.",
      "User break;",
      "File already exists.",
      "Unable to delete old compressed file.",
      "Unable to rename temporary file.",
      "Unable to create temporary file.",
      "Target directory does not exist.",
      "Unable to open temporary file.",
      "The last volume of a spanned compression set is required.",
      "Unable to find a volume of the spanned compression file.",
  };
  if (code >= 1 && code <= 16) return kTexts[code];
  if (code == ZIP_ERR_UNSAFE_ENTRY) return "The compressed file holds an entry outside its folder.";
  if (code == ZIP_ERR_TOO_LARGE) return "The compressed file expands beyond the size allowed.";
  return "Undefined compression error: " + std::to_string(code);
}

int CreateZipFile(const std::string& zipPath, std::string& error) {
  std::lock_guard<std::mutex> lock(g_writerMutex);
  g_writer = ZipWriter{};
  g_writer.path = zipPath;
  // The caller expects a file that cannot be written to fail here and not later; a file
  // already at the path stays until the new archive replaces it whole.
  if (const int code = ProbeZipTarget(zipPath); code != ZIP_OK) return Fail(code, error);
  g_writer.open = true;
  return 0;
}

int AddFileToZip(const std::string& filePath, const std::string& entryName, std::string& error) {
  std::lock_guard<std::mutex> lock(g_writerMutex);
  if (!g_writer.open) return Fail(-1, error);
  std::error_code ec;
  if (!fs::is_regular_file(filePath, ec)) return Fail(ZIP_ERR_OPEN, error);
  g_writer.files.push_back({filePath, entryName});
  return 0;
}

int ListZipWildcard(const std::string& pattern, const std::string& baseFolder, int recurse,
                    std::vector<ZipFileEntry>& files, std::string& error) {
  fs::path p(pattern);
  fs::path folder = p.parent_path();
  std::string mask = p.filename().string();
  if (mask == "*.*") mask = "*";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = ZipErrorText(ZIP_ERR_TARGET_MISSING);
    return ZIP_ERR_TARGET_MISSING;
  }
  fs::path base = fs::path(baseFolder).lexically_normal();
  auto add = [&](const fs::directory_entry& e) {
    if (!e.is_regular_file(ec)) return;
    if (fnmatch(mask.c_str(), e.path().filename().c_str(), 0) != 0) return;
    // Named by its path below the base folder; a file elsewhere by its own name.
    fs::path normal = e.path().lexically_normal();
    std::string entry;
    if (IsPathInside(normal.string(), base.string())) entry = normal.lexically_relative(base).generic_string();
    if (entry.empty() || entry == ".") entry = e.path().filename().string();
    files.push_back({e.path().string(), entry});
  };
  if (recurse) {
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      add(*it);
    }
  } else {
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      add(*it);
    }
  }
  if (ec) {
    error = ZipErrorText(ZIP_ERR_READ);
    return ZIP_ERR_READ;
  }
  return ZIP_OK;
}

int AddWildcardToZip(const std::string& pattern, const std::string& baseFolder, std::string& error,
                     int recurse) {
  std::lock_guard<std::mutex> lock(g_writerMutex);
  if (!g_writer.open) return Fail(-1, error);
  return ListZipWildcard(pattern, baseFolder, recurse, g_writer.files, error) == ZIP_OK ? 0 : 1;
}

int CloseZipFile(std::string& error) { return CloseWithComment(nullptr, error); }

int CloseZipWithBackupComment(std::string& error) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::string comment = ComposeBackupComment(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                             utc.tm_min, utc.tm_sec, GetProgramVersion(nullptr, 0));
  return CloseWithComment(&comment, error);
}

int ExtractZip(const std::string& zipPath, const std::string& folder, std::string& error) {
  g_cancel = false;
  return ExtractZipArchive(zipPath, folder, true, GlobalControl(), error) == ZIP_OK ? 0 : 1;
}

int ExtractZipNoOverwrite(const std::string& zipPath, const std::string& folder, std::string& error) {
  g_cancel = false;
  return ExtractZipArchive(zipPath, folder, false, GlobalControl(), error) == ZIP_OK ? 0 : 1;
}

int ReadZipArchiveComment(const std::string& zipPath, std::string& comment, std::string& error) {
  comment.clear();
  int zipError = 0;
  zip_t* za = zip_open(zipPath.c_str(), ZIP_RDONLY, &zipError);
  if (!za) {
    const int code = CodeOfOpenError(zipError);
    error = ZipErrorText(code);
    return code;
  }
  int length = 0;
  const char* text = zip_get_archive_comment(za, &length, ZIP_FL_ENC_RAW);
  if (text && length > 0) comment.assign(text, static_cast<size_t>(std::min(length, 100)));
  zip_discard(za);
  return ZIP_OK;
}

int ReadZipComment(const std::string& zipPath, std::string& comment, std::string& error) {
  return ReadZipArchiveComment(zipPath, comment, error) == ZIP_OK ? 0 : 1;
}

int CancelZipOperation() {
  g_cancel = true;
  return 0;
}

std::string ComposeBackupComment(int year, int month, int day, int hour, int minute, int second,
                                 int32_t versionNumber) {
  char version[16];
  std::snprintf(version, sizeof version, "%010d", versionNumber);
  char buf[128];
  std::snprintf(buf, sizeof buf, "Morvelandium Backup File: %d%04d%02d%02d%02d%02d%02d%s", 9457612, year, month,
                day, hour, minute, second, version);
  return buf;
}

const uint32_t* GetCrc32Table() {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table.data();
}

uint32_t Crc32Update(uint32_t crc, const void* buffer, size_t length) {
  if (!buffer) return 0;
  const uint32_t* table = GetCrc32Table();
  const auto* p = static_cast<const unsigned char*>(buffer);
  crc = ~crc;
  while (length >= 8) {
    for (int k = 0; k < 8; ++k) crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    length -= 8;
  }
  while (length--) crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace mv
