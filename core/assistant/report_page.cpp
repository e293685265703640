/*
 * Builds the HTML of a report page as strings: small blocks (comment box, text block, query table)
 * come out as finished HTML, and renderReportPage puts them as `content` inside one document that
 * carries its own style sheet. Text passes through appendEscapedHtml at the point where it is
 * written, so the blocks take raw text and callers must not escape it beforehand. The exceptions
 * are the content and the style sheet, which go in as they are. On narrow screens the sheet turns
 * rows of `table.cards` into blocks labelled from the `data-l` attribute.
 */
#include "core/assistant/report_page.hpp"

#include "core/common/html.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/meal_html.hpp"

namespace velun {
namespace {

// One sheet for the screen, the dark theme and paper; the page carries it so a saved file looks the same.
constexpr std::string_view kStyleSheet = R"css(:root{--bg:#fbfaf7;--ink:#1d1c1a;--muted:#6b675f;--line:#e3dfd6;--soft:#f1eee7;--accent:#1f6f63;--accent-soft:#dcefe9;--warn:#a24b1c;--warn-soft:#f8e6da;color-scheme:light dark}
@media (prefers-color-scheme:dark){:root{--bg:#171614;--ink:#ece8e1;--muted:#a39e94;--line:#34312c;--soft:#22201d;--accent:#5cc2b0;--accent-soft:#1d3a35;--warn:#f0a070;--warn-soft:#3a2619}}
@media print{:root{--bg:#fff;--ink:#000;--muted:#555;--line:#ccc;--soft:#f3f3f3;--accent:#1f6f63;--accent-soft:#e2f1ec;--warn:#a24b1c;--warn-soft:#f8e6da}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--ink);font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
main{max-width:1100px;margin:0 auto;padding:20px}
h1{font-size:22px;margin:0 0 4px}
h2{font-size:17px;margin:24px 0 8px}
h3{font-size:15px;margin:16px 0 6px}
.sub{color:var(--muted);margin:0 0 16px}
.comment{background:var(--soft);border-left:4px solid var(--accent);border-radius:6px;padding:10px 14px;margin:12px 0;white-space:pre-wrap}
.comment .who{display:block;font-size:11px;text-transform:uppercase;letter-spacing:.04em;color:var(--muted);margin-bottom:4px;white-space:normal}
.chart{margin:8px 0}
.chart svg{display:block;max-width:100%;height:auto}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%;margin:6px 0 12px}
th,td{border-bottom:1px solid var(--line);padding:5px 8px;text-align:left;vertical-align:top}
th{font-weight:600;color:var(--muted);font-size:12px}
.num{font-variant-numeric:tabular-nums;white-space:nowrap}
.m{color:var(--muted);font-size:12px}
.sig{color:var(--accent);font-weight:700}
.noise{color:var(--muted)}
.approx{color:var(--warn);font-weight:700}
.f{color:var(--warn);font-size:12px;white-space:nowrap}
.f.bg{color:var(--muted)}
.ok{color:var(--accent)}
.bad{color:var(--warn)}
.no{display:inline-block;min-width:20px;height:20px;border-radius:10px;background:#d0743c;color:#fff;font-weight:700;font-size:11px;line-height:20px;text-align:center;padding:0 4px}
.note{color:var(--muted);font-size:12px}
.stats{display:grid;grid-template-columns:repeat(auto-fill,minmax(180px,1fr));gap:8px;margin:8px 0}
.stat{background:var(--soft);border-radius:8px;padding:10px 12px}
.stat b{display:block;font-size:22px;font-weight:700}
.plain{margin:4px 0;padding-left:20px}
@media (max-width:760px){
table.cards,table.cards tbody,table.cards tr,table.cards td{display:block;width:100%}
table.cards thead{display:none}
table.cards tr{border:1px solid var(--line);border-radius:8px;margin:0 0 8px;padding:4px 8px}
table.cards td{border:0;padding:3px 0}
table.cards td[data-l]::before{content:attr(data-l);display:block;font-size:11px;color:var(--muted)}
}
)css";

}  // namespace

// Title and subtitle are plain text and are escaped here; the title is written twice, as the tab
// title and as the heading. `content` must already be HTML, because escaping it would show its
// tags as text.
std::string renderReportPage(std::string_view title, std::string_view subtitle, std::string_view content) {
  std::string out;
  out.reserve(kStyleSheet.size() + content.size() + 512);
  out += "<!doctype html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  appendEscapedHtml(out, title);
  out += "</title>\n<style>\n";
  out += kStyleSheet;
  out += "</style>\n</head>\n<body>\n<main>\n<h1>";
  appendEscapedHtml(out, title);
  out += "</h1>\n<p class=\"sub\">";
  appendEscapedHtml(out, subtitle);
  out += "</p>\n";
  out += content;
  out += "\n</main>\n</body>\n</html>\n";
  return out;
}

// Cuts the parts out of localDate's YYYY-MM-DD by position: for 2025-03-05 the offsets 8, 5 and 0
// give 05, 03 and 2025, joined as 05.03.2025 before the clock time.
std::string reportDateTime(TimePoint at) {
  const std::string date = localDate(at);
  return date.substr(8, 2) + "." + date.substr(5, 2) + "." + date.substr(0, 4) + " " + clockTime(at);
}

std::string reportSubtitle(std::string_view program, TimePoint built_at, std::string_view description) {
  std::string text = std::string(program) + " · собран " + reportDateTime(built_at);
  // A blank description leaves no dangling separator after the date.
  if (!trim(description).empty()) text += " · " + trim(description);
  // Runs over the joined string, so the program name is filtered too. All three characters are
  // ASCII, so erasing single bytes cannot split a Cyrillic letter in UTF-8.
  std::erase_if(text, [](char c) { return c == '<' || c == '>' || c == '&'; });
  return text;
}

std::string renderReportComment(const ReportCommentText& comment) {
  std::string out = "<div class=\"comment\"><span class=\"who\">Комментарий ИИ · ";
  appendEscapedHtml(out, comment.model);
  out += "</span>";
  // The box is styled `pre-wrap`, which keeps the text's own line breaks without `<br>`. For the
  // same reason no newline is written between the label and the text: it would show as an empty
  // line.
  appendEscapedHtml(out, comment.text);
  out += "</div>\n";
  if (!comment.unknownNumbers.empty()) {
    out += "<p class=\"m\">";
    appendEscapedHtml(out, "⚠ В комментарии есть числа, которых нет в данных отчёта: " +
                               joinText(comment.unknownNumbers, ", ") + " — проверь.");
    out += "</p>\n";
  }
  return out;
}

// Walks the text from one blank line to the next. "## A\n\nx\ny" gives the heading A, then one
// paragraph with x and y parted by `<br>`.
std::string renderTextBlock(std::string_view md) {
  std::string text(md);
  // Without this a Windows blank line, "\r\n\r\n", would not match the "\n\n" searched for below.
  std::erase(text, '\r');
  std::string out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find("\n\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string paragraph = trim(std::string_view(text).substr(pos, end - pos));
    // For the last paragraph `end` is the text's size, so `pos` lands past it and the loop stops.
    // Extra blank lines give empty paragraphs, which are skipped.
    pos = end + 2;
    if (paragraph.empty()) continue;
    // The whole paragraph becomes the heading, so a body needs a blank line after it.
    if (paragraph.starts_with("## ")) {
      out += "<h2>";
      appendEscapedHtml(out, trim(std::string_view(paragraph).substr(3)));
      out += "</h2>\n";
      continue;
    }
    out += "<p>";
    size_t line_start = 0;
    while (true) {
      const size_t line_end = paragraph.find('\n', line_start);
      // On the last line `line_end` is npos and the length is huge; substr clamps it to the rest
      // of the paragraph.
      appendEscapedHtml(out, std::string_view(paragraph).substr(line_start, line_end - line_start));
      if (line_end == std::string::npos) break;
      out += "<br>";
      line_start = line_end + 1;
    }
    out += "</p>\n";
  }
  return out;
}

std::string renderQueryTable(std::string_view title, const std::vector<std::string>& columns, const Json& rows) {
  std::string out;
  if (!trim(title).empty()) {
    out += "<h2>";
    appendEscapedHtml(out, title);
    out += "</h2>\n";
  }
  // The heading is already in `out`, so an empty result still says which query it belongs to.
  if (!rows.is_array() || rows.empty()) return out + "<p class=\"m\">Пусто.</p>\n";
  openCardTable(out, columns);
  for (const Json& row : rows) {
    out += "<tr>";
    for (const std::string& column : columns) {
      // A row without this column yields null, which still opens and closes a cell; skipping it
      // would shift the following cells under the wrong headings.
      const Json& cell = row.is_object() && row.contains(column) ? row[column] : Json();
      openCell(out, column, cell.is_number());
      // Numbers go through mealNumber and strings are written without JSON quotes. A null leaves
      // the cell empty, and other values show as JSON, such as true.
      if (cell.is_number()) out += mealNumber(cell);
      else if (cell.is_string()) appendEscapedHtml(out, cell.get_ref<const std::string&>());
      else if (!cell.is_null()) appendEscapedHtml(out, cell.dump());
      out += "</td>";
    }
    out += "</tr>\n";
  }
  closeCardTable(out);
  return out;
}

}  // namespace velun
