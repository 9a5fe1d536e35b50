// Download templates: how an internet price import asks a quote service for a symbol's history
// and where the price table sits in the answer. A template is a short text of tagged lines (the
// host, the request line with placeholders for the symbol and the dates, the markers around the
// table, the error marker, the date layout, and optionally the same for a second request of the
// day's quote). Each source and country has a template number with a built-in default; the
// program keeps its own copy in the system database (long setting 7, sequence = number) and
// refreshes it from the template server at every load.
//
// Outside text decides the requests, so a request URL is built only from a plain host name (with
// an optional port, and an optional "http://" or "https://"), a path that starts with "/", and a
// symbol that is percent-encoded; a URL that would hold blanks or control characters is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Dates.h"

namespace mv {

// The long setting of the system database that holds the stored copies.
constexpr int32_t LONG_SETTING_DOWNLOAD_TEMPLATE = 7;

// The deployment's servers, in Common.ini: the template server (serving "/qformat/<name>") and
// the hosts of the two built-in templates. All empty by default: nothing is then requested.
constexpr const char* kDownloadServersSection = "Downloads";
constexpr const char* kTemplateServerKey = "TemplateServer";
constexpr const char* kYahooServerKey = "YahooServer";
constexpr const char* kMsnServerKey = "MsnServer";

// Field widths: a value holds at most the width minus one characters.
constexpr size_t kTemplateTextWidth = 260;
constexpr size_t kTemplateGetWidth = 1000;
// The longest template text; a fetched text must be shorter than this.
constexpr size_t kTemplateCapacity = 1000;

struct DownloadTemplate {
  std::string url, get, beg, end, err;
  int32_t dat = 0;
  std::string url3, get3, beg3, end3, err3;
  int32_t dat3 = 0;
  int32_t number = 0;
};

// Parses a template text into the record (the number is left alone): LF-separated lines, a CR
// before the LF dropped; tags compared without regard to case on their first four characters
// (five for the second set); the value is the rest of the line; the later of two equal tags wins.
void ParseDownloadTemplate(std::string_view text, DownloadTemplate& tmpl);

// The name under which a template number's text is fetched ("" outside 1-32), and its built-in
// text ("" outside 1-32; the host line takes the deployment's server setting).
std::string DownloadTemplateName(int32_t number);
std::string DefaultDownloadTemplateText(int32_t number);

// The number for the source "Yahoo" or "MSN" (exact) and a country name (exact); 0 otherwise.
int32_t GetTemplateNumber(std::string_view source, std::string_view country);

// Fetches the text of `name` from the template server ("/qformat/" + name): 0 when the request
// succeeded, 1 otherwise. The text is empty unless the answer was shorter than `capacity` and
// held the end marker "@@@"; it is cut at the marker and starts at the first "URL:".
int FetchDownloadTemplate(const std::string& name, std::string* text, size_t capacity = kTemplateCapacity);

// Fills the record for a number: the built-in text, replaced by the stored copy when there is
// one, replaced by the fetched text when that differs (which then becomes the stored copy).
// Returns 0.
int LoadDownloadTemplate(int32_t number, DownloadTemplate& tmpl);

// The symbol as a request sends it: a stock's prefix ("ca:" for template 4, the extension for 6,
// 8 and 10) and suffix (the extension); other security types are sent as they are.
std::string DecorateSymbol(const std::string& symbol, const std::string& extension, int32_t securityType,
                           int32_t templateNumber);

// The line with every placeholder replaced ("##SY1".."##SY6" by the decorated symbol,
// percent-encoded; the begin and end date forms; "##CC1".."##CC3" by line ends), followed by
// CR LF.
std::string ExpandTemplatePlaceholders(const std::string& line, const std::string& symbol, DayNumber beginDay,
                                       DayNumber endDay, const std::string& extension, int32_t securityType,
                                       int32_t templateNumber);

// The URL of a request from its host field and its expanded line: every "GET " removed, one
// trailing LF and then one trailing CR removed, cut at " HTTP/1.1" for the second request, and
// "http://" and the host put in front. "" when the host is not a plain host name with an optional
// port (an "http://" or "https://" in front is kept), the path does not start with "/", or the
// URL would hold a blank or a control character.
std::string BuildRequestUrl(const std::string& host, const std::string& expanded, bool secondRequest);

// True when the text's first and last characters are both a double quote.
bool IsQuoted(std::string_view text);

}  // namespace mv
