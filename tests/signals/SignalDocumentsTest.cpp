// The e-mail and web-page documents of a day's signals, compared whole with documents written
// out here: the built-in headers and footers with and without notes, the user's templates with
// their tags, hostile texts from the signal file and the setup, and the checks on template files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "signals/SignalDocuments.h"
#include "signals/SignalFile.h"
#include "signals/SignalReport.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Gives every line, the last one too, its own "\n", so {"a", ""} becomes "a\n\n"; a document built
// this way always ends in a line end.
std::string JoinDocLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> SplitDocLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A setup name, notes and address that try to break out of their places.
SignalDocumentInput HostileParts() {
  SignalDocumentInput input;
  input.name = "Evening <b>\"Top\"</b> & Co";
  input.dateText = "12/15/2026";
  input.notes = "Buy <script>alert('x')</script>\r\nHold \"all\"";
  input.notesOn = true;
  // "<P>" stands alone so the test can check that it is joined to the line after it. The form
  // feeds are kept in the e-mail and each becomes one blank on the web page.
  input.reportLines = {"Title\fline", "<FONT COLOR=#008000>E\f\fone</FONT>", "<P>", "<FONT COLOR=#000080>X two</FONT>"};
  input.productAddress = "https://example.org/?a=1&b=2";
  return input;
}

// Expected escapes of the hostile parts: & < > " ' become entities, and the notes' CR LF becomes a
// single "<BR>".
const std::string kDocName = "Evening &lt;b&gt;&quot;Top&quot;&lt;/b&gt; &amp; Co";
const std::string kDocNotes = "Buy &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;<BR>Hold &quot;all&quot;";
const std::string kDocPoweredBy =
    "<FONT FACE=\"Ariel\" SIZE=2>Powered by <a href=https://example.org/?a=1&amp;b=2>Morvelandium&#174;</a></FONT>";

// Expects one exact line sequence: the built-in header, the report inside <PRE>, the notes block
// when present, then the "Powered by" footer inside the table.
TEST(SignalDocuments, TheEmailHasItsHeaderTheReportAndItsFooterWithEscapedTexts) {
  const std::vector<std::string> head = {"<HTML>", "<HEAD>", "<TITLE>", kDocName, "</TITLE>", "</HEAD>", "<BODY>",
                                         "<TABLE BORDER=\"0\" CELLPADDING=\"0\" CELLSPACING=\"0\">", "<TR>",
                                         "<TD NOWRAP>", "<FONT COLOR=#004080>", "<H2>", kDocName, "</H2>", "",
                                         "<H3>", "12/15/2026", "</H3>", "", "</FONT>", "<PRE>",
                                         // The form feeds stay for the sender; "<P>" has no line end.
                                         "Title\fline", "<FONT COLOR=#008000>E\f\fone</FONT>",
                                         "<P><FONT COLOR=#000080>X two</FONT>", "</PRE>", "<BR>"};
  const std::vector<std::string> notes = {"<FONT COLOR=#004080 SIZE=\"+1\">", "<B>Notes:</B></FONT>", "<BR>",
                                          kDocNotes + "<BR>", "<BR>", "<BR>"};
  const std::vector<std::string> tail = {kDocPoweredBy, "<BR>", "</TD>", "</TR>", "</TABLE>", "</BODY>", "</HTML>"};

  // Notes on and present; notes off; notes on but empty.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    SignalDocumentInput input = HostileParts();
    // Notes that are switched off and notes that are on but empty must both leave the notes block
    // out, so both give the same expected lines as variant 1.
    if (variant == 1) input.notesOn = false;
    if (variant == 2) input.notes.clear();
    std::vector<std::string> expected = head;
    if (variant == 0) expected.insert(expected.end(), notes.begin(), notes.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    const std::string document = BuildSignalEmailDocument(input);
    // A line-by-line check gives a readable diff. The whole-text check below also catches a
    // missing final line end, which SplitDocLines would hide.
    EXPECT_EQ(SplitDocLines(document), expected);
    EXPECT_EQ(document, JoinDocLines(expected));
  }
}

TEST(SignalDocuments, TheWebPageUsesH1AndH2BlanksForFillersAndNoTable) {
  // Differs from the e-mail: H1/H2 in place of H2/H3, blank lines around <BODY>, no table wrapper,
  // notes heading at SIZE "+2", and every form feed turned into a blank.
  const std::vector<std::string> expected = {
      "<HTML>", "<HEAD>", "<TITLE>", kDocName, "</TITLE>", "</HEAD>", "", "<BODY>", "", "<FONT COLOR=#004080>",
      "<H1>", kDocName, "</H1>", "", "<H2>", "12/15/2026", "</H2>", "", "</FONT>", "<PRE>", "Title line",
      "<FONT COLOR=#008000>E  one</FONT>", "<P><FONT COLOR=#000080>X two</FONT>", "</PRE>", "<BR>",
      "<FONT COLOR=#004080 SIZE=\"+2\">", "<B>Notes:</B></FONT>", "<BR>", kDocNotes + "<BR>", "<BR>", "<BR>",
      kDocPoweredBy, "<BR>", "</BODY>", "</HTML>"};
  EXPECT_EQ(BuildSignalWebpageDocument(HostileParts()), JoinDocLines(expected));
}

TEST(SignalDocuments, TemplatesStayAsWrittenExceptTheirTagsWhoseValuesAreEscaped) {
  // The user's own HTML (a script of theirs, CR LF line ends, an attribute) stays byte for byte;
  // "#TITLE" twice and in lower case is replaced; a name holding "#DATE" is not expanded again.
  const std::string header =
      "<html><head><title>#TITLE</title>\r\n<meta name=\"d\" content=\"#title\">\r\n"
      "<script src=\"mine.js\"></script> #DATE #NOTES\n";
  // "#Notes" in mixed case shows the tags match without regard to case, like "#title" in the
  // header.
  const std::string footer = "<p>#Notes</p>#TITLE</body></html>";
  SignalDocumentInput input;
  // The name holds "#DATE" to show that tags are replaced in one pass: a value put in is not
  // searched again.
  input.name = "Top \"#DATE\" <x>";
  input.dateText = "15/12/2026";
  input.notes = "a<b\nc";
  input.reportLines = {"line\fone"};
  input.header = header;
  input.footer = footer;
  const std::string name = "Top &quot;#DATE&quot; &lt;x&gt;";

  // Notes off: "#NOTES" stays as written.
  input.notesOn = false;
  const std::string headerOut = "<html><head><title>" + name + "</title>\r\n<meta name=\"d\" content=\"" + name +
                                "\">\r\n<script src=\"mine.js\"></script> 15/12/2026 #NOTES\n";
  // Whole document is the tagged header, "\n", each report line with "\n", one more "\n", then the
  // tagged footer. No line end is added after the footer.
  EXPECT_EQ(BuildSignalEmailDocument(input),
            headerOut + "\n" + "line\fone\n" + "\n" + "<p>#Notes</p>" + name + "</body></html>");
  EXPECT_EQ(BuildSignalWebpageDocument(input),
            headerOut + "\n" + "line one\n" + "\n" + "<p>#Notes</p>" + name + "</body></html>");

  // Notes on: every "#NOTES" takes the escaped notes.
  input.notesOn = true;
  const std::string notes = "a&lt;b<BR>c";
  // Checked through ApplySignalTemplateTags directly. The notes' "\n" becomes "<BR>" and "<" is
  // escaped, in the header and footer alike.
  EXPECT_EQ(ApplySignalTemplateTags(header, input),
            "<html><head><title>" + name + "</title>\r\n<meta name=\"d\" content=\"" + name +
                "\">\r\n<script src=\"mine.js\"></script> 15/12/2026 " + notes + "\n");
  EXPECT_EQ(ApplySignalTemplateTags(footer, input), "<p>" + notes + "</p>" + name + "</body></html>");
}

TEST(SignalDocuments, HostileTextsOfTheSignalFileComeOutEscapedAndOnOneLine) {
  SignalFileRecord r;
  r.kind = 'E';
  r.symbol = "EVIL";
  r.securityName = "Acme <script>alert(1)</script>\r\nInc";
  r.sector = "Tech \"Growth\"\n<i>";
  r.system = "Sw'ing";
  r.closePrice = 10;
  // Report lines are made by the real formatter so the escaping and line joining of signal-file
  // texts are tested from end to end.
  const std::vector<std::string> lines = FormatSignalReportLines({r}, false, SignalReportColours{}, false);
  SignalDocumentInput input;
  input.name = "N";
  input.reportLines = lines;
  for (const std::string& document : {BuildSignalEmailDocument(input), BuildSignalWebpageDocument(input)}) {
    EXPECT_EQ(document.find("<script"), std::string::npos);
    EXPECT_EQ(document.find("<i>"), std::string::npos);
    // No CR may remain anywhere, since a CR inside a field would split the signal's line in the
    // mail or page.
    EXPECT_EQ(document.find('\r'), std::string::npos);
    const std::vector<std::string> out = SplitDocLines(document);
    // One line for the signal, holding every text escaped, the line ends turned into blanks.
    size_t found = 0;
    for (const std::string& line : out) {
      if (line.find("EVIL") == std::string::npos) continue;
      ++found;
      // The CR LF inside the security name became two blanks, which is why there are two spaces
      // before "Inc"; the single "\n" in the sector became one.
      EXPECT_NE(line.find("Acme &lt;script&gt;alert(1)&lt;/script&gt;  Inc"), std::string::npos) << line;
      EXPECT_NE(line.find("Tech &quot;Growth&quot; &lt;i&gt;"), std::string::npos) << line;
      EXPECT_NE(line.find("Sw&#39;ing"), std::string::npos) << line;
    }
    EXPECT_EQ(found, 1u);
    // Titles, dashes and the signal: three lines inside <PRE>.
    const auto pre = std::find(out.begin(), out.end(), "<PRE>");
    const auto end = std::find(out.begin(), out.end(), "</PRE>");
    ASSERT_TRUE(pre != out.end() && end != out.end());
    // Counts the lines strictly between the two markers, so "<PRE>" and "</PRE>" themselves are
    // not counted.
    EXPECT_EQ(end - pre - 1, 3);
  }
}

TEST(SignalDocuments, OnlyRegularTemplateFilesUnderTheLimitAreRead) {
  // Folder paths are joined by plain concatenation, so dir.str() is used as a prefix that already
  // ends in a separator.
  test::TempDir dir;
  const std::string folder = dir.str();
  const std::string regular = folder + "header.htm";
  std::ofstream(regular, std::ios::binary) << "<b>#TITLE</b>\r\n";
  // The link points at a valid regular file but must still be refused: the check is on the path
  // itself, not on its target.
  std::filesystem::create_symlink(regular, folder + "link.htm");
  std::filesystem::create_directories(folder + "folder.htm");
  // A FIFO with no writer, so a read that tried to take it as a file would wait. Here it must
  // simply give 1.
  ASSERT_EQ(mkfifo((folder + "pipe.htm").c_str(), 0600), 0);
  // Exactly at the limit is accepted; one byte more, on the next line, is refused.
  std::ofstream(folder + "limit.htm", std::ios::binary) << std::string(kSignalTemplateSizeLimit, 'a');
  std::ofstream(folder + "large.htm", std::ios::binary) << std::string(kSignalTemplateSizeLimit + 1, 'a');

  const struct {
    std::string path;
    int result;
  } cases[] = {{regular, 0},
               {folder + "limit.htm", 0},
               {folder + "large.htm", 1},
               {folder + "link.htm", 1},
               {folder + "folder.htm", 1},
               {folder + "pipe.htm", 1},
               {"/dev/zero", 1},
               {folder + "missing.htm", 1},
               {"", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Preloaded so the test shows that a failed read empties the output and a successful one
    // replaces it rather than appending.
    std::string text = "left over";
    EXPECT_EQ(ReadSignalTemplate(c.path, text), c.result);
    if (c.result == 0) {
      // "<b>#TITLE</b>\r\n" is 3 + 6 + 4 + 2 = 15 bytes, so the CR LF is kept and no tag is
      // expanded on reading.
      EXPECT_EQ(text.size(), c.path == regular ? 15u : static_cast<size_t>(kSignalTemplateSizeLimit));
    } else {
      EXPECT_TRUE(text.empty());
    }
  }
  std::string text;
  ASSERT_EQ(ReadSignalTemplate(regular, text), 0);
  EXPECT_EQ(text, "<b>#TITLE</b>\r\n");
}

}  // namespace
}  // namespace mv
