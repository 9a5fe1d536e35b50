/*
 * Reads and writes one value at a time in an INI file by loading the whole file into a list of
 * lines, finding the first matching section span and key line, and, for a write, editing that list
 * and saving it through a temporary file that is renamed over the original. Load records whether
 * the first line ended in CRLF, and Save writes every line back with that same ending. A write
 * takes g_iniWriteMutex and then an exclusive lock on the file before it loads, so the edit starts
 * from the latest contents. Reads take neither lock.
 */
#include "core/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Files.h"
#include "core/Strings.h"

namespace mv {
namespace {

// Serialises writers within this process. Each write takes it before the file lock, so threads
// queue here rather than on the file.
std::mutex g_iniWriteMutex;

// Only blanks and tabs are trimmed; for example " \tab \t" gives "ab".
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Holds the lines without their line ends. `crlf` is taken from the first line alone.
struct Document {
  std::vector<std::string> lines;
  bool crlf = false;
};

// Reads the whole file; nullopt when it exists but cannot be read, an empty document when
// it does not exist.
std::optional<Document> Load(const std::string& path) {
  Document doc;
  // The "e" flag (a glibc extension) opens the file close-on-exec.
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) {
    // A missing file counts as empty, so a write builds the file from nothing.
    if (errno == ENOENT) return doc;
    return std::nullopt;
  }
  std::string content;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;

  size_t start = 0;
  bool first = true;
  // A final "\n" adds no empty last line, because the loop ends when `start` reaches the end. For
  // example, "a\r\nb\n" gives the lines "a" and "b" with crlf true.
  while (start < content.size()) {
    size_t nl = content.find('\n', start);
    std::string line = content.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    bool hadCr = !line.empty() && line.back() == '\r';
    if (hadCr) line.pop_back();
    // A one-line file with no line end keeps crlf false.
    if (first && nl != std::string::npos) doc.crlf = hadCr;
    first = false;
    doc.lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return doc;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  // Text after the first ']' is ignored: "[ a ]x" names the section "a". A '[' with no ']' is not
  // a header.
  size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// The key and raw value of a "key=value" line.
bool KeyValueOf(std::string_view line, std::string_view& key, std::string_view& value) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  // Rejecting a key that starts with '[' keeps a header such as "[a=b]" from being read as a key.
  if (key.empty() || key[0] == '[') return false;
  value = Trim(line.substr(eq + 1));
  return true;
}

// Where a section lies: its header line and the line after its last line.
struct SectionSpan {
  size_t header = 0;
  size_t end = 0;
};

std::optional<SectionSpan> FindSection(const Document& doc, std::string_view section) {
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    auto name = SectionOf(doc.lines[i]);
    if (!name || !EqualsNoCase(*name, section)) continue;
    // With no later header, the section runs to the end of the file.
    SectionSpan span{i, doc.lines.size()};
    for (size_t j = i + 1; j < doc.lines.size(); ++j) {
      // Any header ends the span, including a later one with the same name, so only the first such
      // section is ever searched.
      if (SectionOf(doc.lines[j])) {
        span.end = j;
        break;
      }
    }
    return span;
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const Document& doc, const SectionSpan& span, std::string_view key) {
  for (size_t j = span.header + 1; j < span.end; ++j) {
    std::string_view k, v;
    if (KeyValueOf(doc.lines[j], k, v) && EqualsNoCase(k, key)) return j;
  }
  return std::nullopt;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Writes the document into a temporary file beside `path` and renames it over `path`.
int Save(const std::string& path, const Document& doc) {
  // mkostemp replaces the "XXXXXX". Putting the temporary file beside `path` keeps the rename on
  // one file system.
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st {};
  ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  std::string content;
  const char* eol = doc.crlf ? "\r\n" : "\n";
  for (const auto& line : doc.lines) content.append(line).append(eol);
  const char* p = content.data();
  size_t left = content.size();
  bool ok = true;
  // Repeats the write after a partial write or an EINTR until every byte is out.
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  // Flushes the data to disk before the rename, so the name never points at unwritten contents.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  // On any failure the temporary file is removed and the original stays as it was.
  if (!ok) {
    ::unlink(tmp.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

std::string ReadIniValue(const std::string& path, std::string_view section, std::string_view key, bool* found) {
  if (found) *found = false;
  std::optional<Document> doc = Load(path);
  if (!doc) return {};
  auto span = FindSection(*doc, section);
  if (!span) return {};
  auto line = FindKey(*doc, *span, key);
  if (!line) return {};
  std::string_view k, v;
  KeyValueOf(doc->lines[*line], k, v);
  // Strips one matching pair of quotes: "\"abc\"" gives abc. "'x\"" and a lone "\"" are returned
  // unchanged.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  if (found) *found = true;
  return std::string(v);
}

int WriteIniValue(const std::string& path, std::string_view section, std::string_view key, std::string_view value) {
  std::string_view sectionName = Trim(section), keyName = Trim(key);
  // Checks the untrimmed input, so a line break anywhere is rejected, even inside the trimmed
  // blanks.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return 1;
  if (sectionName.find(']') != std::string_view::npos || keyName.empty() || keyName[0] == '[' ||
      keyName.find('=') != std::string_view::npos)
    return 1;

  std::lock_guard<std::mutex> lock(g_iniWriteMutex);
  // Held exclusively until the new file has replaced it, so another program writing the same
  // file waits instead of overwriting this change with its older copy.
  FilePtr guard = OpenFileShared(path, "r+", ShareMode::DenyAll);
  if (!guard) return 1;
  // The file is loaded only after both locks are held, so a change another writer finished just
  // before is kept.
  std::optional<Document> doc = Load(path);
  if (!doc) return 1;
  std::string entry = std::string(keyName) + "=" + std::string(value);
  auto span = FindSection(*doc, sectionName);
  if (!span) {
    doc->lines.push_back("[" + std::string(sectionName) + "]");
    doc->lines.push_back(entry);
  } else if (auto line = FindKey(*doc, *span, keyName)) {
    std::string_view k, v;
    KeyValueOf(doc->lines[*line], k, v);
    // Keeps the existing key's spelling (its case), drops its surrounding blanks and replaces the
    // old value.
    doc->lines[*line] = std::string(k) + "=" + std::string(value);
  } else {
    // After the section's last non-blank line, so blank lines before the next section stay.
    size_t at = span->end;
    while (at > span->header + 1 && Trim(doc->lines[at - 1]).empty()) --at;
    // For example, with the lines "[s]", "a=1", "", "[t]", the span ends at 3. `at` steps back
    // over the blank line to 2, giving "[s]", "a=1", "b=2", "", "[t]".
    doc->lines.insert(doc->lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
  }
  // Returns Save's 0 or 1 as the write's result.
  return Save(path, *doc);
}

}  // namespace mv
