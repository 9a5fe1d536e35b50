/*
 * Turns a template number into the tagged text that tells an internet price import how to ask for
 * a symbol's history, and turns that text's request lines into URLs. The number picks a source,
 * which picks both the fetch name and the built-in text. LoadDownloadTemplate starts from the
 * built-in text, lets the stored copy in the system database override it, and lets a text fetched
 * from the template server override both before parsing. ExpandTemplatePlaceholders fills a
 * request line with the decorated, percent-encoded symbol and the date forms. BuildRequestUrl then
 * checks the host and path, and the template fetch goes through the same check.
 */
#include "import/DownloadTemplate.h"

#include <cctype>
#include <cstdio>

#include "core/Folders.h"
#include "core/Strings.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "net/HttpSession.h"

namespace mv {

namespace {

enum class Source { None, Yahoo, Msn };

// Outside 1-32 there is no template. 32 and the even numbers up to 10 are Msn, and every other
// number is Yahoo: 4 gives Msn, while 12 and 11 both give Yahoo.
Source TemplateSource(int32_t number) {
  if (number < 1 || number > 32) return Source::None;
  if (number == 32 || (number <= 10 && number % 2 == 0)) return Source::Msn;
  return Source::Yahoo;
}

std::string CutToWidth(std::string_view value, size_t width) {
  // Keeps at most width minus one characters, so a width of 260 keeps 259.
  return std::string(value.substr(0, std::min(value.size(), width - 1)));
}

bool TagIs(std::string_view line, std::string_view tag) {
  if (line.size() < tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    // The tags are written in upper case, so upper-casing only the line makes "url:" match "URL:".
    if (std::toupper(static_cast<unsigned char>(line[i])) != tag[i]) return false;
  }
  return true;
}

int32_t LeadingWholeNumber(std::string_view value) {
  int32_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    // Stops once the value passes 100000000, so it never grows past 1000000009 and stays inside
    // int32_t. "12ab" gives 12, and a value with no leading digit gives 0.
    if (n > 100000000) break;
  }
  return n;
}

std::string Padded(int value) {
  char text[16];
  // One-digit values get a leading zero: 3 gives "03", and 0 gives "00".
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// An empty or already quoted symbol is left alone, so it never gets a second pair of quotes.
std::string Quoted(const std::string& s) { return s.empty() || IsQuoted(s) ? s : "\"" + s + "\""; }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Every byte but the unreserved characters of a URL and ":" (which a query value may hold as
// it is) as %XX.
std::string PercentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits and then the low four bits, so a blank (0x20) becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string MonthName(int month) {
  static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Any month outside 1-12 gives an empty text rather than reading past the table.
  return month >= 1 && month <= 12 ? names[month - 1] : "";
}

bool PlainHost(std::string_view host) {
  const size_t colon = host.find(':');
  // The name is everything before the first colon; with no colon it is the whole text.
  const std::string_view name = host.substr(0, colon);
  if (name.empty()) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  if (colon == std::string_view::npos) return true;
  const std::string_view port = host.substr(colon + 1);
  // The port must be 1 to 5 digits: "host:8080" passes, while "host:" and "host:80a" fail.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool IsQuoted(std::string_view text) { return !text.empty() && text.front() == '"' && text.back() == '"'; }

void ParseDownloadTemplate(std::string_view text, DownloadTemplate& tmpl) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a CR directly before the LF is dropped, so both CR LF and LF texts parse alike.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    struct Tag {
      const char* name;
      std::string* field;
      size_t width;
      int32_t* number;
    };
    // The second set first: "URL3:" would otherwise never be told from "URL:" by four characters.
    const Tag tags[] = {
        {"URL3:", &tmpl.url3, kTemplateTextWidth, nullptr}, {"GET3:", &tmpl.get3, kTemplateGetWidth, nullptr},
        {"BEG3:", &tmpl.beg3, kTemplateTextWidth, nullptr}, {"END3:", &tmpl.end3, kTemplateTextWidth, nullptr},
        {"ERR3:", &tmpl.err3, kTemplateTextWidth, nullptr}, {"DAT3:", nullptr, 0, &tmpl.dat3},
        {"URL:", &tmpl.url, kTemplateTextWidth, nullptr},   {"GET:", &tmpl.get, kTemplateGetWidth, nullptr},
        {"BEG:", &tmpl.beg, kTemplateTextWidth, nullptr},   {"END:", &tmpl.end, kTemplateTextWidth, nullptr},
        {"ERR:", &tmpl.err, kTemplateTextWidth, nullptr},   {"DAT:", nullptr, 0, &tmpl.dat},
    };
    // The first matching tag takes the line, so each line sets at most one field.
    for (const Tag& tag : tags) {
      const std::string_view name = tag.name;
      if (!TagIs(line, name)) continue;
      const std::string_view value = line.substr(name.size());
      // DAT lines give a number and every other tag gives text cut to its field's width.
      if (tag.number != nullptr) {
        *tag.number = LeadingWholeNumber(value);
      } else {
        *tag.field = CutToWidth(value, tag.width);
      }
      break;
    }
  }
}

std::string DownloadTemplateName(int32_t number) {
  switch (TemplateSource(number)) {
    case Source::Yahoo:
      // Among Yahoo numbers only 1 has its own name; every other one, such as 14, gets
      // "Yahoo_Canada.html".
      return number == 1 ? "Yahoo_United_States.html" : "Yahoo_Canada.html";
    case Source::Msn:
      return number == 2 || number == 32 ? "Msn_United_States.html" : "Msn_Canada.html";
    case Source::None:
      break;
  }
  return {};
}

std::string DefaultDownloadTemplateText(int32_t number) {
  switch (TemplateSource(number)) {
    case Source::Yahoo:
      // With an empty server setting the URL line is empty, and BuildRequestUrl then refuses every
      // request from this template.
      return "URL:" + ReadCommonIniValue(kDownloadServersSection, kYahooServerKey) +
             "\r\n"
             "GET:GET /table.csv?s=##SY1&d=##EM1&e=##ED1&f=##EY1&g=d&a=##BM1&b=##BD1&c=##BY1&ignore=.csv\r\n"
             "BEG:Date,Open,High,Low,Close,Volume,Adj Close\r\n"
             "END:\r\n"
             "ERR:<\r\n"
             "DAT:0\r\n";
    case Source::Msn:
      return "URL:" + ReadCommonIniValue(kDownloadServersSection, kMsnServerKey) +
             "\r\n"
             "GET:GET /scripts/chrtsrv.dll?symbol=##SY1&filedownload=&c1=2&c2=&c5=##BM2&c6=##BY1&c7=##EM2&c8=##EY1\r\n"
             "BEG:DATE,OPEN,HIGH,LOW,CLOSE,VOLUME\r\n"
             "END:\r\n"
             "ERR:<html>\r\n"
             "DAT:1\r\n";
    case Source::None:
      break;
  }
  return {};
}

int32_t GetTemplateNumber(std::string_view source, std::string_view country) {
  if (source == "Yahoo") {
    static const struct {
      const char* country;
      int32_t number;
    } yahoo[] = {{"United States", 1}, {"Canada", 3},       {"Other", 5},       {"Australia", 7},
                 {"New Zealand", 9},   {"Austria", 11},     {"Denmark", 12},    {"France", 13},
                 {"Germany", 14},      {"Italy", 15},       {"Netherlands", 16}, {"Norway", 17},
                 {"Spain", 18},        {"Sweden", 19},      {"Switzerland", 20}, {"United Kingdom", 21},
                 {"Israel", 22},       {"Hong Kong", 23},   {"Brazil", 24},     {"Chile", 25},
                 {"Mexico", 26},       {"Indonesia", 27},   {"Singapore", 28},  {"South Korea", 29},
                 {"Taiwan", 30},       {"India", 31}};
    // Countries are compared exactly, case included: "Germany" gives 14 and "germany" gives 0.
    for (const auto& entry : yahoo) {
      if (country == entry.country) return entry.number;
    }
    return 0;
  }
  if (source == "MSN") {
    if (country == "United States") return 2;
    if (country == "Canada") return 4;
    if (country == "Other") return 6;
    if (country == "Australia") return 8;
    if (country == "New Zealand") return 10;
    if (country == "Forex") return 32;
  }
  return 0;
}

[[nodiscard]] int FetchDownloadTemplate(const std::string& name, std::string* text, size_t capacity) {
  // Cleared first, so every early return leaves an empty text.
  text->clear();
  const std::string host = ReadCommonIniValue(kDownloadServersSection, kTemplateServerKey);
  // Built by the same checks as a request URL, so an empty or malformed template server setting
  // gives "" and nothing is requested.
  const std::string url = BuildRequestUrl(host, "/qformat/" + name, false);
  if (url.empty() || name.empty()) return 1;
  HttpSession session;
  if (HttpSessionOpen(session) != 0) return 1;
  HttpSessionSetOption(session, 1);
  std::string answer, error;
  const int result = HttpSessionGetText(session, url, &answer, &error);
  // Closed before the answer is examined, so each return below leaves no session open.
  HttpSessionClose(session);
  if (result != 0) return 1;
  // An answer of capacity or more is not copied, so the marker search fails and the result is an
  // empty text with 0.
  if (answer.size() < capacity) *text = answer;
  // An error page of the server is never taken for a template: the marker must be there.
  const size_t marker = text->find("@@@");
  if (marker == std::string::npos) {
    text->clear();
    return 0;
  }
  // Everything from the marker on is dropped, and then everything before the first "URL:".
  text->resize(marker);
  const size_t first = text->find("URL:");
  if (first != std::string::npos) text->erase(0, first);
  return 0;
}

int LoadDownloadTemplate(int32_t number, DownloadTemplate& tmpl) {
  // Reset first, so a tag the text lacks reads as empty or 0 rather than the previous template's
  // value.
  tmpl = DownloadTemplate{};
  tmpl.number = number;
  const std::string name = DownloadTemplateName(number);
  std::string current = DefaultDownloadTemplateText(number);
  std::string stored;
  GetLongSetting(&SystemDb, LONG_SETTING_DOWNLOAD_TEMPLATE, number, &stored);
  if (!stored.empty()) current = stored;
  std::string fetched;
  // Without a fetched text the stored template stays in use.
  (void)FetchDownloadTemplate(name, &fetched, kTemplateCapacity);
  // Comparing first means the stored copy is rewritten only when the server's text has changed.
  if (!fetched.empty() && fetched != current) {
    current = fetched;
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutLongSetting(&SystemDb, LONG_SETTING_DOWNLOAD_TEMPLATE, number, current);
  }
  ParseDownloadTemplate(current, tmpl);
  return 0;
}

std::string DecorateSymbol(const std::string& symbol, const std::string& extension, int32_t securityType,
                           int32_t templateNumber) {
  // Only security type 1 is decorated. For symbol "ABC" with extension ".TO": template 4 gives
  // "ca:ABC.TO", template 8 gives ".TOABC.TO", and any other template gives "ABC.TO".
  if (securityType != 1) return symbol;
  std::string decorated;
  if (templateNumber == 4) {
    decorated = "ca:";
  } else if (templateNumber == 6 || templateNumber == 8 || templateNumber == 10) {
    decorated = extension;
  }
  return decorated + symbol + extension;
}

std::string ExpandTemplatePlaceholders(const std::string& line, const std::string& symbol, DayNumber beginDay,
                                       DayNumber endDay, const std::string& extension, int32_t securityType,
                                       int32_t templateNumber) {
  // Zero until DayNumberToYmd fills them, in month, day, year order.
  int bm = 0, bd = 0, by = 0, em = 0, ed = 0, ey = 0;
  DayNumberToYmd(beginDay, bm, bd, by);
  DayNumberToYmd(endDay, em, ed, ey);
  std::string out = line;
  const std::string s = DecorateSymbol(symbol, extension, securityType, templateNumber);
  const struct {
    const char* macro;
    std::string value;
  } steps[] = {
      {"##SY1", PercentEncode(s)},
      {"##SY2", PercentEncode(Quoted(s))},
      {"##SY3", PercentEncode(Upper(s))},
      {"##SY4", PercentEncode(Upper(Quoted(s)))},
      {"##SY5", PercentEncode(Lower(s))},
      {"##SY6", PercentEncode(Lower(Quoted(s)))},
      {"##EM1", std::to_string(em - 1)},
      {"##EM2", std::to_string(em)},
      {"##EM3", Padded(em - 1)},
      {"##EM4", Padded(em)},
      {"##EM5", MonthName(bm)},
      {"##ED1", std::to_string(ed)},
      {"##ED2", std::to_string(ed - 1)},
      {"##ED3", Padded(ed)},
      {"##ED4", Padded(ed - 1)},
      {"##EY1", std::to_string(ey)},
      {"##BM1", std::to_string(bm - 1)},
      {"##BM2", std::to_string(bm)},
      {"##BM3", Padded(bm - 1)},
      {"##BM4", Padded(bm)},
      {"##BM5", MonthName(em)},
      {"##BD1", std::to_string(bd)},
      {"##BD2", std::to_string(bd - 1)},
      {"##BD3", Padded(bd)},
      {"##BD4", Padded(bd - 1)},
      {"##BY1", std::to_string(by)},
      {"##CC1", "\r\n"},
      {"##CC2", "\r"},
      {"##CC3", "\n"},
  };
  // Each placeholder is applied in table order to the text the earlier steps left.
  // Percent-encoding turns '#' into "%23", so a symbol can never bring a placeholder into a later
  // step. The "1" month forms count from zero: an end in March gives ##EM1 "2", ##EM2 "3" and
  // ##EM3 "02".
  for (const auto& step : steps) strmacro(out, step.macro, step.value);
  return out + "\r\n";
}

std::string BuildRequestUrl(const std::string& host, const std::string& expanded, bool secondRequest) {
  std::string path = expanded;
  // Every "GET " is removed wherever it stands, not only at the start.
  for (size_t at; (at = path.find("GET ")) != std::string::npos;) path.erase(at, 4);
  if (!path.empty() && path.back() == '\n') path.pop_back();
  if (!path.empty() && path.back() == '\r') path.pop_back();
  if (secondRequest) {
    // The default line "GET /table.csv?s=##SY1...\r\n" becomes "/table.csv?s=..." after the cuts
    // above.
    const size_t version = path.find(" HTTP/1.1");
    if (version != std::string::npos) path.resize(version);
  }
  std::string scheme = "http://";
  std::string name = host;
  for (const char* prefix : {"http://", "https://"}) {
    // rfind at position 0 tests for a prefix, case included, and the scheme found is kept in the
    // URL.
    if (name.rfind(prefix, 0) == 0) {
      scheme = prefix;
      name.erase(0, std::string_view(prefix).size());
      break;
    }
  }
  if (!PlainHost(name)) return {};
  // An empty path is allowed and gives just the scheme and host.
  if (!path.empty() && path[0] != '/') return {};
  for (unsigned char c : path) {
    if (c <= 0x20 || c == 0x7f) return {};
  }
  return scheme + name + path;
}

}  // namespace mv
