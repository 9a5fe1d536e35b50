// The HTML documents of a day's signals: the e-mail and the web page. Each is the text report of
// the day's signal file (SignalReport.h) between a header and a footer, built in or taken from
// the setup's own template files, whose tags "#TITLE", "#DATE" and "#NOTES" become the setup's
// name, the file's date and its notes.
//
// Every text that comes from data (the setup's name and notes, the date, the product address)
// is HTML-escaped where it is written, also when it replaces a tag, so a name or a note can
// neither open a tag nor leave an attribute. The report lines arrive with & < > escaped; their
// quotes are escaped here. The template files are the user's own HTML and are copied as they
// are, tags aside. A line end inside a report line (a security or sector name may bring one)
// becomes a blank, so that one signal stays one line and its columns stay in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

constexpr const char* kSignalSetupUnreadableText =
    "Unable to retrieve Signal setups. Use the Setups->Signal Setups menu to verify your settings for the "
    "requested Signal.";
constexpr const char* kSignalListingUnreadableText =
    "Unable to open Signals listing for the specified date.  Use the Run->Run Signals menu to rebuild signals for "
    "this date.";
constexpr const char* kEmailHeaderUnreadableText =
    "Unable to open the custom e-mail header file.  See the Signal Setups, E-mail tab, Advanced... button for more "
    "information.";
constexpr const char* kEmailFooterUnreadableText =
    "Unable to open the custom e-mail footer file.  See the Signal Setups, E-mail tab, Advanced... button for more "
    "information.";
constexpr const char* kWebpageHeaderUnreadableText =
    "Unable to open the custom html header file.  See the Signal Setups, Website tab, Advanced... button for more "
    "information.";
constexpr const char* kWebpageFooterUnreadableText =
    "Unable to open the custom html footer file.  See the Signal Setups, Website tab, Advanced... button for more "
    "information.";

// Template lines are handled in chunks of at most this many characters.
constexpr size_t kSignalTemplateLineLength = 105000;
// A template file larger than this is refused.
constexpr int64_t kSignalTemplateSizeLimit = 1 << 20;

// What a document is built from.
struct SignalDocumentInput {
  std::string name;      // the setup's name
  std::string dateText;  // the file's date in the user's date order
  std::string notes;     // the setup's notes
  bool notesOn = false;  // the setup's notes flag of this channel
  std::vector<std::string> reportLines;
  // The bytes of the custom template files the setup uses (none: the built-in header or footer).
  std::optional<std::string> header;
  std::optional<std::string> footer;
  // The address the "Powered by" line links to.
  std::string productAddress;
};

// `&`, `<`, `>`, `"` and `'` as entities.
std::string EscapeHtml(std::string_view text);
// The text without its carriage returns and line feeds: what a subject or an address may hold.
std::string StripLineEnds(std::string_view text);
// The notes as HTML: escaped, carriage returns removed, each line feed turned into "<BR>".
std::string SignalNotesHtml(std::string_view notes);
// A template's text with its tags replaced, each line (in chunks of kSignalTemplateLineLength
// characters) on its own: "#TITLE" by the name, "#DATE" by the date text and, when the notes
// flag is on, "#NOTES" by SignalNotesHtml; letter case is ignored; a replacement is never
// searched again. Everything else stays byte for byte.
std::string ApplySignalTemplateTags(std::string_view text, const SignalDocumentInput& input);

// The e-mail's HTML; its report lines keep their form feeds, which the mail sender turns into
// each recipient's filler.
std::string BuildSignalEmailDocument(const SignalDocumentInput& input);
// The web page's HTML; form feeds become blanks.
std::string BuildSignalWebpageDocument(const SignalDocumentInput& input);

// Reads a template file that a setup names: it must be a regular file (not a link, folder, device
// or pipe) of at most kSignalTemplateSizeLimit bytes. 0 with its bytes in `text`, 1 otherwise.
int ReadSignalTemplate(const std::string& path, std::string& text);

}  // namespace mv
