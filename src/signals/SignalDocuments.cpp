/*
 * Builds the HTML of a signal e-mail and a signal web page, and reads the setup's template files.
 * Each builder writes a header, the escaped report lines and a footer. The header and footer are
 * either built in or taken from a template whose "#TITLE", "#DATE" and "#NOTES" tags are replaced
 * line by line. Every data text goes through EscapeHtml before it is written. Templates come from
 * ReadSignalTemplate, which yields all of a file's bytes or none.
 */
#include "signals/SignalDocuments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mv {
namespace {

constexpr const char* kPoweredByStart = "<FONT FACE=\"Ariel\" SIZE=2>Powered by <a href=";
constexpr const char* kPoweredByEnd = ">Morvelandium&#174;</a></FONT>\n";

// Only the text is upper-cased, so every tag passed in must already be upper case. Callers keep at
// below the size, so the subtraction cannot wrap.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view tag) {
  if (text.size() - at < tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    char c = text[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != tag[i]) return false;
  }
  return true;
}

// One chunk of a template line with its tags replaced.
void AppendTagged(std::string& out, std::string_view chunk, const std::string& title, const std::string& date,
                  const std::string* notes) {
  size_t i = 0;
  while (i < chunk.size()) {
    if (chunk[i] == '#') {
      // Each tag is checked only at a '#'. After a match the index moves past the tag, so the
      // inserted text is never scanned again.
      if (StartsWithNoCase(chunk, i, "#TITLE")) {
        out += title;
        i += 6;
        continue;
      }
      if (StartsWithNoCase(chunk, i, "#DATE")) {
        out += date;
        i += 5;
        continue;
      }
      // With the notes flag off, notes is null and "#NOTES" is copied as typed.
      if (notes != nullptr && StartsWithNoCase(chunk, i, "#NOTES")) {
        out += *notes;
        i += 6;
        continue;
      }
    }
    out += chunk[i++];
  }
}

// The report lines, each followed by "\n" except "<P>"; CR and LF inside a line become blanks,
// and with `blanks` so do the form feeds. The report escapes & < > of its texts; quotes are
// escaped here, which is safe because the report's own tags carry none.
void AppendBody(std::string& out, const std::vector<std::string>& lines, bool blanks) {
  for (const std::string& line : lines) {
    for (char c : line) {
      if (c == '\r' || c == '\n' || (blanks && c == '\f')) {
        out += ' ';
      } else if (c == '"') {
        out += "&quot;";
      } else if (c == '\'') {
        out += "&#39;";
      } else {
        out += c;
      }
    }
    // "<P>" gets no line end, so the next line follows it directly.
    if (line != "<P>") out += '\n';
  }
}

void AppendNotes(std::string& out, const SignalDocumentInput& input, const char* size) {
  // Nothing at all is written when the flag is off or the notes are empty, not even the heading.
  if (!input.notesOn || input.notes.empty()) return;
  out += "<FONT COLOR=#004080 SIZE=\"";
  out += size;
  out += "\">\n<B>Notes:</B></FONT>\n<BR>\n";
  out += SignalNotesHtml(input.notes);
  out += "<BR>\n<BR>\n<BR>\n";
}

void AppendPoweredBy(std::string& out, const SignalDocumentInput& input) {
  out += kPoweredByStart;
  out += EscapeHtml(input.productAddress);
  out += kPoweredByEnd;
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string StripLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string SignalNotesHtml(std::string_view notes) {
  const std::string escaped = EscapeHtml(notes);
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "<BR>";
    } else {
      out += c;
    }
  }
  return out;
}

std::string ApplySignalTemplateTags(std::string_view text, const SignalDocumentInput& input) {
  const std::string title = EscapeHtml(input.name);
  const std::string date = EscapeHtml(input.dateText);
  const std::string notes = SignalNotesHtml(input.notes);
  // The notes are converted once and shared by every chunk; the null pointer tells AppendTagged to
  // leave "#NOTES" alone.
  const std::string* notesOrNull = input.notesOn ? &notes : nullptr;
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (start < text.size()) {
    const size_t newline = text.find('\n', start);
    // Each line keeps its own "\n"; a last line without one runs to the end of the text.
    const size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    // A long line is handled in chunks, as a reader of lines of that length would see it.
    for (size_t at = start; at < end; at += kSignalTemplateLineLength) {
      const size_t length = std::min(kSignalTemplateLineLength, end - at);
      AppendTagged(out, text.substr(at, length), title, date, notesOrNull);
    }
    start = end;
  }
  return out;
}

std::string BuildSignalEmailDocument(const SignalDocumentInput& input) {
  const std::string name = EscapeHtml(input.name);
  std::string out;
  // A custom header gets one "\n" appended; the built-in one opens the table and the <PRE> block
  // that the built-in footer closes.
  if (input.header) {
    out += ApplySignalTemplateTags(*input.header, input);
    out += "\n";
  } else {
    out += "<HTML>\n<HEAD>\n<TITLE>\n" + name + "\n</TITLE>\n</HEAD>\n<BODY>\n";
    out += "<TABLE BORDER=\"0\" CELLPADDING=\"0\" CELLSPACING=\"0\">\n<TR>\n<TD NOWRAP>\n";
    out += "<FONT COLOR=#004080>\n<H2>\n" + name + "\n</H2>\n\n<H3>\n" + EscapeHtml(input.dateText) +
           "\n</H3>\n\n</FONT>\n<PRE>\n";
  }
  // Form feeds are kept here, unlike the web page's body.
  AppendBody(out, input.reportLines, false);
  if (input.footer) {
    out += "\n";
    out += ApplySignalTemplateTags(*input.footer, input);
  } else {
    out += "</PRE>\n<BR>\n";
    AppendNotes(out, input, "+1");
    AppendPoweredBy(out, input);
    out += "<BR>\n</TD>\n</TR>\n</TABLE>\n</BODY>\n</HTML>\n";
  }
  return out;
}

std::string BuildSignalWebpageDocument(const SignalDocumentInput& input) {
  const std::string name = EscapeHtml(input.name);
  std::string out;
  if (input.header) {
    out += ApplySignalTemplateTags(*input.header, input);
    out += "\n";
  } else {
    out += "<HTML>\n<HEAD>\n<TITLE>\n" + name + "\n</TITLE>\n</HEAD>\n\n<BODY>\n\n";
    out += "<FONT COLOR=#004080>\n<H1>\n" + name + "\n</H1>\n\n<H2>\n" + EscapeHtml(input.dateText) +
           "\n</H2>\n\n</FONT>\n<PRE>\n";
  }
  AppendBody(out, input.reportLines, true);
  if (input.footer) {
    out += "\n";
    out += ApplySignalTemplateTags(*input.footer, input);
  } else {
    out += "</PRE>\n<BR>\n";
    AppendNotes(out, input, "+2");
    AppendPoweredBy(out, input);
    out += "<BR>\n</BODY>\n</HTML>\n";
  }
  return out;
}

int ReadSignalTemplate(const std::string& path, std::string& text) {
  text.clear();
  // An empty path fails before any open is tried.
  if (path.empty()) return 1;
  // No link is followed and a pipe does not block the open; what is not a regular file is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st {};
  // The type and size are checked on the open descriptor, so the file checked is the file that is
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kSignalTemplateSizeLimit) {
    ::close(fd);
    return 1;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than ending the file early.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // A file that grows while it is read is held to the same limit.
    if (static_cast<int64_t>(text.size()) > kSignalTemplateSizeLimit) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  // On any failure the caller gets an empty text, never a partial one.
  if (!ok) text.clear();
  return ok ? 0 : 1;
}

}  // namespace mv
