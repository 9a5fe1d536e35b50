// Download templates: the tag parser, the template numbers and built-in texts, the placeholders
// and the symbol's decoration, the checked request URL, and the stored copy refreshed from a
// template server on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Dates.h"
#include "core/Folders.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "import/DownloadTemplate.h"
#include "support/HttpPeer.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

TEST(DownloadTemplateParse, TagsValuesAndWidths) {
  DownloadTemplate t;
  // Lower-case tags; the value is the rest of the line, blanks included; CR LF or LF.
  ParseDownloadTemplate("url:quotes.example\r\nget:GET /q?s=##SY1 \r\n", t);
  // The line end is removed with its CR, but the blank after ##SY1 survives because the value is
  // not trimmed.
  EXPECT_EQ(t.url, "quotes.example");
  EXPECT_EQ(t.get, "GET /q?s=##SY1 ");
  EXPECT_EQ(t.beg, "");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.dat, 0);
  EXPECT_EQ(t.url3, "");

  DownloadTemplate u;
  // Tags match regardless of case ("GET:", "DaT3:", "Get3:"), lines without a known tag before the
  // colon are skipped, and "END:" with nothing after the colon sets end to an empty string; "DAT:3
  // days" gives 3 and "DaT3:12x" gives 12, so the numeric tags read the leading digits and ignore
  // the rest.
  ParseDownloadTemplate(
      "junk line\nGET:first\nGET:second\nDAT:3 days\nDaT3:12x\nURL3:q.example:8080\nGet3:/now\nBEG3:##SY1,\n"
      "End3:</pre>\nERR3:No\nEND:\nERR:<\nBEG:Date,Open\nother:thing\nURLX:no",
      u);
  EXPECT_EQ(u.get, "second");  // the later line wins
  EXPECT_EQ(u.dat, 3);
  EXPECT_EQ(u.dat3, 12);
  EXPECT_EQ(u.url3, "q.example:8080");
  EXPECT_EQ(u.get3, "/now");
  EXPECT_EQ(u.beg3, "##SY1,");
  EXPECT_EQ(u.end3, "</pre>");
  EXPECT_EQ(u.err3, "No");
  EXPECT_EQ(u.end, "");
  EXPECT_EQ(u.err, "<");
  EXPECT_EQ(u.beg, "Date,Open");
  EXPECT_EQ(u.url, "");  // "URLX:" is not a tag

  DownloadTemplate w;
  // Long values are cut: 400 characters of url keep 259 and 1,200 of get keep 999, while "DAT:x"
  // has no leading digit and leaves dat at 0.
  ParseDownloadTemplate("URL:" + std::string(400, 'h') + "\nGET:" + std::string(1200, 'g') + "\nDAT:x", w);
  EXPECT_EQ(w.url.size(), 259u);
  EXPECT_EQ(w.get.size(), 999u);
  EXPECT_EQ(w.dat, 0);
}

// GetTemplateNumber compares source and country with case, so "yahoo" or "canada" give 0, as do
// pairs the table lacks, such as Yahoo with Forex, MSN with Germany or any Google source.
TEST(DownloadTemplateNumbers, SourcesCountriesNamesAndDefaults) {
  const struct {
    const char* source;
    const char* country;
    int32_t number;
  } numbers[] = {
      {"Yahoo", "United States", 1}, {"MSN", "United States", 2}, {"Yahoo", "Canada", 3},
      {"MSN", "Canada", 4},          {"Yahoo", "Other", 5},        {"MSN", "Other", 6},
      {"Yahoo", "Australia", 7},     {"MSN", "Australia", 8},     {"Yahoo", "New Zealand", 9},
      {"MSN", "New Zealand", 10},    {"Yahoo", "Austria", 11},    {"Yahoo", "Germany", 14},
      {"Yahoo", "United Kingdom", 21}, {"Yahoo", "India", 31},    {"MSN", "Forex", 32},
      {"Yahoo", "Forex", 0},         {"MSN", "Germany", 0},       {"yahoo", "Canada", 0},
      {"Yahoo", "canada", 0},        {"Google", "United States", 0},
  };
  for (const auto& n : numbers) {
    EXPECT_EQ(GetTemplateNumber(n.source, n.country), n.number) << n.source << " " << n.country;
  }
  // The rows show numbers above 4 reusing one of the four file names; each Yahoo-named text
  // carries the CSV request and dat 0, each Msn-named one the chart server request and dat 1.
  const struct {
    int32_t number;
    const char* name;
    bool yahoo;
  } names[] = {{1, "Yahoo_United_States.html", true}, {2, "Msn_United_States.html", false},
               {3, "Yahoo_Canada.html", true},         {4, "Msn_Canada.html", false},
               {10, "Msn_Canada.html", false},         {11, "Yahoo_Canada.html", true},
               {31, "Yahoo_Canada.html", true},        {32, "Msn_United_States.html", false}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.number);
    EXPECT_EQ(DownloadTemplateName(n.number), n.name);
    DownloadTemplate t;
    // The built-in text goes through the same parser as a fetched or stored one, so its tags must
    // be spelled as the parser expects.
    ParseDownloadTemplate(DefaultDownloadTemplateText(n.number), t);
    if (n.yahoo) {
      EXPECT_EQ(t.get, "GET /table.csv?s=##SY1&d=##EM1&e=##ED1&f=##EY1&g=d&a=##BM1&b=##BD1&c=##BY1&ignore=.csv");
      EXPECT_EQ(t.beg, "Date,Open,High,Low,Close,Volume,Adj Close");
      EXPECT_EQ(t.err, "<");
      EXPECT_EQ(t.dat, 0);
    } else {
      EXPECT_EQ(t.get,
                "GET /scripts/chrtsrv.dll?symbol=##SY1&filedownload=&c1=2&c2=&c5=##BM2&c6=##BY1&c7=##EM2&c8=##EY1");
      EXPECT_EQ(t.beg, "DATE,OPEN,HIGH,LOW,CLOSE,VOLUME");
      EXPECT_EQ(t.err, "<html>");
      EXPECT_EQ(t.dat, 1);
    }
    // No built-in text sets END or any of the third-set fields.
    EXPECT_EQ(t.end, "");
    EXPECT_EQ(t.get3, "");
  }
  // Outside the numbers the tables cover, both the name and the built-in text come back as empty
  // strings.
  for (int32_t outside : {0, 33, -1}) {
    EXPECT_EQ(DownloadTemplateName(outside), "");
    EXPECT_EQ(DefaultDownloadTemplateText(outside), "");
  }
  // The built-in text ends with CR LF, so its last tag line is terminated like the others.
  const std::string text = DefaultDownloadTemplateText(1);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// Converts a yyyymmdd date to the DayNumber the expander takes for both ends of the range.
DayNumber TemplateDay(int32_t date) { return DateIntToDayNumber(date); }

// With a begin of 2008-01-05 and an end of 2009-03-09, month form 1 counts from zero (January 0,
// March 2) and form 2 from one, forms 3 and 4 pad these to two digits, day form 1 is the day
// itself and form 2 the day before (5 and 4); the ##CC codes match in either case, and every
// expansion gains a trailing CR LF.
TEST(DownloadTemplatePlaceholders, DatesOfBothEndsInEveryForm) {
  const struct {
    const char* macro;
    const char* value;
  } forms[] = {
      {"##BM1", "0"},  {"##BM2", "1"},  {"##BM3", "00"}, {"##BM4", "01"}, {"##BM5", "Mar"}, {"##BD1", "5"},
      {"##BD2", "4"},  {"##BD3", "05"}, {"##BD4", "04"}, {"##BY1", "2008"}, {"##EM1", "2"},  {"##EM2", "3"},
      {"##EM3", "02"}, {"##EM4", "03"}, {"##EM5", "Jan"}, {"##ED1", "9"},  {"##ED2", "8"},   {"##ED3", "09"},
      {"##ED4", "08"}, {"##EY1", "2009"}, {"##cc3", "\n"}, {"##CC2", "\r"}, {"##CC1", "\r\n"},
  };
  // Each placeholder is wrapped in brackets so any stray text around the value would show; in the
  // case after the loop, 2008-12-15 to 2009-12-31, ##BM4 gives 12 at both places and ##ED3 gives
  // 31, so values already two digits long get no extra padding.
  for (const auto& f : forms) {
    EXPECT_EQ(ExpandTemplatePlaceholders(std::string("[") + f.macro + "]", "IBM", TemplateDay(20080105), TemplateDay(20090309), "",
                                         1, 1),
              std::string("[") + f.value + "]\r\n")
        << f.macro;
  }
  // Two-digit forms pad to at least two; every occurrence is replaced.
  EXPECT_EQ(ExpandTemplatePlaceholders("##BM4-##BM4/##ED3", "X", TemplateDay(20081215), TemplateDay(20091231), "", 2, 1),
            "12-12/31\r\n");
}

// By template number with type 1: 7 appends the extension, 4 puts "ca:" before the symbol and its
// extension, 6 and 8 put the extension on both sides, 2 appends it; types 2 and 3 get no
// decoration. ##SY2 to ##SY6 give the quoted, upper-case, quoted upper-case, lower-case and quoted
// lower-case symbol, with quotes sent as %22, and ^, &, = and the blank are percent-encoded.
TEST(DownloadTemplatePlaceholders, SymbolDecorationQuotingCaseAndEncoding) {
  const struct {
    const char* symbol;
    const char* extension;
    int32_t type;
    int32_t number;
    const char* line;
    const char* sent;
  } cases[] = {
      {"BHP", ".AX", 1, 7, "##SY1", "BHP.AX"},
      {"BHP", ".AX", 2, 7, "##SY1", "BHP"},     // an index is never decorated
      {"RY", "", 1, 4, "##SY1", "ca:RY"},
      {"RY", ".TO", 1, 4, "##SY1", "ca:RY.TO"},
      {"RY", "X", 1, 6, "##SY1", "XRYX"},
      {"RY", "X", 1, 8, "##SY1", "XRYX"},
      {"RY", "X", 3, 10, "##SY1", "RY"},        // a fund is not either
      {"RY", "X", 1, 2, "##SY1", "RYX"},
      {"Bk", "", 1, 1, "##SY2|##SY3|##SY4|##SY5|##SY6", "%22Bk%22|BK|%22BK%22|bk|%22bk%22"},
      {"\"Q\"", "", 5, 1, "##SY2", "%22Q%22"},  // already quoted: not quoted again
      {"^GSPC", "", 2, 1, "##SY1", "%5EGSPC"},
      {"A&B=C D", "", 2, 1, "s=##SY1", "s=A%26B%3DC%20D"},
      {"", "", 2, 1, "[##SY2]", "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandTemplatePlaceholders(c.line, c.symbol, TemplateDay(20080105), TemplateDay(20090309), c.extension, c.type,
                                         c.number),
              std::string(c.sent) + "\r\n")
        << c.symbol << " " << c.number << " " << c.line;
  }
}

TEST(DownloadTemplateUrl, BuiltFromPlainHostsAndCleanPathsOnly) {
  const struct {
    const char* host;
    const char* line;
    bool second;
    const char* url;
  } cases[] = {
      {"quotes.example", "GET /t.csv?s=IBM\r\n", false, "http://quotes.example/t.csv?s=IBM"},
      {"127.0.0.1:8080", "GET /a\r\n", false, "http://127.0.0.1:8080/a"},
      {"https://secure.example", "GET /a\r\n", false, "https://secure.example/a"},
      {"q.example", "GET /a HTTP/1.1\r\n", true, "http://q.example/a"},
      {"q.example", "GET /a HTTP/1.1\r\n", false, ""},  // the blank is refused on the first request
      {"q.example", "/aGET /b\n", false, "http://q.example/a/b"},
      {"q.example", "GET /a\r\nHost: evil\r\n", false, ""},
      {"q.example", "GET @evil.example/a\r\n", false, ""},
      {"evil.example/x?", "GET /a\r\n", false, ""},
      {"user@q.example", "GET /a\r\n", false, ""},
      {"ftp://q.example", "GET /a\r\n", false, ""},
      {"q.example:", "GET /a\r\n", false, ""},
      {"q.example:80a", "GET /a\r\n", false, ""},
      {"", "GET /a\r\n", false, ""},
  };
  // Refused rows: a second line such as a Host header, an @ in the path, a host carrying a path or
  // query, user information, another scheme, an empty or non-numeric port, and an empty host.
  for (const auto& c : cases) {
    EXPECT_EQ(BuildRequestUrl(c.host, c.line, c.second), c.url) << c.host << " " << c.line;
  }
  // Line ends that a placeholder put into the line are refused.
  const std::string expanded =
      ExpandTemplatePlaceholders("GET /q?s=##SY1##CC1X-Evil: 1", "IBM", TemplateDay(20080105), TemplateDay(20090309), "", 1, 1);
  EXPECT_EQ(BuildRequestUrl("q.example", expanded, false), "");
}

// Only the first and last characters are looked at, so a lone quote mark counts as quoted because
// it is both, while the empty string does not.
TEST(DownloadTemplateQuoting, FirstAndLastCharacters) {
  EXPECT_TRUE(IsQuoted("\""));
  EXPECT_TRUE(IsQuoted("\"a\""));
  EXPECT_FALSE(IsQuoted("\"a"));
  EXPECT_FALSE(IsQuoted(""));
}

// Each test gets config and save tables in SystemDb, a template server key naming the local
// HttpPeer port, and a Yahoo server key of history.example, the host a load uses when nothing was
// fetched or stored.
class DownloadTemplateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Create(SystemDb, TABLE_CFG);
    test::Create(SystemDb, TABLE_SAV);
    // The ASSERT ends SetUp when no port was bound, so no test writes a key with port 0.
    ASSERT_GT(server_.Port(), 0) << "the HTTP server did not start";
    EXPECT_EQ(WriteCommonIniValue(kDownloadServersSection, kTemplateServerKey,
                                  "127.0.0.1:" + std::to_string(server_.Port())),
              0);
    EXPECT_EQ(WriteCommonIniValue(kDownloadServersSection, kYahooServerKey, "history.example"), 0);
  }
  // Reads the stored template text for a number; it stays empty when no copy was stored.
  static std::string Stored(int32_t number) {
    std::string text;
    GetLongSetting(&SystemDb, LONG_SETTING_DOWNLOAD_TEMPLATE, number, &text);
    return text;
  }
  // Only the Yahoo_United_States.html path answers, taking the given answers one per request in
  // order; every other path gets 404 with an empty body.
  void Serve(const std::vector<test::HttpAnswer>& answers) {
    server_.Answer({{"/qformat/Yahoo_United_States.html", answers}}, {404, ""});
  }

  test::TestDataFolder data_;
  test::ScopedDatabases databases_;
  test::HttpPeer server_;
};

// The first answer wraps the template in HTML, and the stored copy runs from the first "URL:" up
// to the "@@@" marker; the next three (no marker, a 404 status, and 4 + 993 + 3 = 1,000
// characters) each fail, so the copy from the first fetch stays stored and keeps being parsed.
TEST_F(DownloadTemplateServerTest, AFetchedTemplateReplacesTheStoredCopyUntilTheServerSendsAnother) {
  const std::string served = "URL:fresh.example\r\nGET:GET /new?s=##SY1\r\nBEG:Date\r\n";
  Serve({{200, "<html><body><pre>" + served + "@@@</pre></body></html>"},
         {200, "<html>Server busy</html>"},  // no marker: nothing fetched
         {404, "URL:lost.example@@@"},
         {200, "URL:" + std::string(993, 'x') + "@@@"}});  // 1,000 characters: too long
  DownloadTemplate t;
  // The built-in text, with the deployment's host, until something was fetched.
  ASSERT_EQ(LoadDownloadTemplate(1, t), 0);
  EXPECT_EQ(t.number, 1);
  EXPECT_EQ(t.url, "fresh.example");
  EXPECT_EQ(t.get, "GET /new?s=##SY1");
  EXPECT_EQ(Stored(1), served);  // cut at the marker, from the first "URL:"
  // Each load asks the server again, using up answers two to four in turn.
  for (int failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    DownloadTemplate again;
    LoadDownloadTemplate(1, again);
    EXPECT_EQ(again.url, "fresh.example");
    EXPECT_EQ(again.beg, "Date");
    EXPECT_EQ(Stored(1), served);
  }
  // Four loads made four requests, all for the file name of template 1.
  EXPECT_EQ(server_.Log(), std::vector<std::string>(4, "/qformat/Yahoo_United_States.html"));
}

// A 500 answer stores nothing, so the built-in text is parsed with its host replaced by the Yahoo
// server key set in SetUp.
TEST_F(DownloadTemplateServerTest, WithoutAnAnswerTheStoredCopyOrTheBuiltInTextHolds) {
  Serve({{500, "URL:x@@@"}});
  DownloadTemplate t;
  LoadDownloadTemplate(1, t);
  EXPECT_EQ(t.url, "history.example");
  EXPECT_EQ(t.err, "<");
  EXPECT_EQ(Stored(1), "");
  EXPECT_EQ(PutLongSetting(&SystemDb, LONG_SETTING_DOWNLOAD_TEMPLATE, 3, "url:mine.example\nget:/mine"), 0);
  LoadDownloadTemplate(3, t);  // "Yahoo_Canada.html" is not served
  EXPECT_EQ(t.url, "mine.example");
  EXPECT_EQ(t.get, "/mine");
  // beg comes back empty although the previous load of template 1 set it, so each load clears the
  // fields before parsing.
  EXPECT_EQ(t.beg, "");
  EXPECT_EQ(t.number, 3);
  // Number 40 has no file name or built-in text, which leaves url and get empty.
  LoadDownloadTemplate(40, t);
  EXPECT_EQ(t.url, "");
  EXPECT_EQ(t.get, "");
  // A template server that is not a plain host name is never asked.
  EXPECT_EQ(WriteCommonIniValue(kDownloadServersSection, kTemplateServerKey, "evil.example/x?"), 0);
  std::string text = "old";
  // The fetch returns 1 and empties the output string instead of leaving "old" in it.
  EXPECT_EQ(FetchDownloadTemplate("Yahoo_United_States.html", &text), 1);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace mv
