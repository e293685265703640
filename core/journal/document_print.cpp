/*
 * Builds one self-contained HTML page by appending to a single string in page order: head and
 * style, title, optional date, optional picture, then the body, with plain texts escaped on the
 * way in and the body already turned into markup.
 */
#include "core/journal/document_print.hpp"

#include "core/common/chat_markdown.hpp"
#include "core/common/html.hpp"

namespace velun {
namespace {

// The picture's height limit leaves room for the heading: A4 is 297mm high, less 16mm and 18mm of
// margins is 263mm, so 240mm leaves 23mm for title and date on the same sheet.
constexpr const char* kStyle = R"css(@page { size: A4; margin: 16mm 16mm 18mm; }
body { margin: 0; color: #000; background: #fff; font: 11.5pt/1.5 "Segoe UI", Roboto, Arial, sans-serif; }
h1.title { font-size: 18pt; margin: 0 0 2pt; }
.date { color: #666; font-size: 9.5pt; margin: 0 0 12pt; }
.scan { text-align: center; margin: 0 0 12pt; }
.scan img { max-width: 100%; max-height: 240mm; }
h1, h2, h3, h4, h5, h6 { break-after: avoid; page-break-after: avoid; }
table { border-collapse: collapse; margin: 8pt 0; }
th, td { border: 1px solid #999; padding: 3pt 6pt; vertical-align: top; }
th { background: #eee; }
tr { break-inside: avoid; page-break-inside: avoid; }
code, pre { font-family: Consolas, "Courier New", monospace; }
blockquote { margin: 6pt 0; padding-left: 10pt; border-left: 3px solid #999; }
a { color: inherit; text-decoration: none; }
li.task { list-style: none; }
)css";

}  // namespace

std::string printDocument(const PrintedDocument& document) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
      // The page is built from untrusted text: nothing in it may run or reach out.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
      "style-src 'unsafe-inline'\"><title>";
  appendEscapedHtml(html, document.title);
  html += "</title><style>";
  html += kStyle;
  html += "</style></head><body><h1 class=\"title\">";
  appendEscapedHtml(html, document.title);
  html += "</h1>";
  if (!document.date.empty()) {
    html += "<p class=\"date\">";
    appendEscapedHtml(html, document.date);
    html += "</p>";
  }
  // Data of another kind, such as "data:application/pdf", is skipped without an error, and the
  // page then has no picture.
  if (!document.image.empty() && document.image.starts_with("data:image/")) {
    html += "<div class=\"scan\"><img alt=\"\" src=\"";
    appendEscapedHtml(html, document.image);
    html += "\"></div>";
  }
  // Not escaped here, since this is markup already and its tags would print as text.
  html += documentHtml(document.body);
  html += "</body></html>\n";
  return html;
}

}  // namespace velun
