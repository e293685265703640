/*
 * Runs Markdown answers through answerHtml and compares the returned HTML with an expected string,
 * character for character. One table holds the rows and one loop checks them, so a new rule needs
 * only a new row. The rows cover escaping of raw HTML, which link schemes become anchors, how a
 * bare address is cut out of its sentence and labelled, and how line breaks, lists and code blocks
 * are rendered. Rows share no state and can stand in any order.
 */
#include "core/common/chat_markdown.hpp"

#include <gtest/gtest.h>

namespace velun {
namespace {

// One row: `text` is the Markdown as the answer holds it, `html` the whole expected output and
// `what` the words printed when the two differ.
struct Case {
  const char* what;
  std::string text;
  std::string html;
};

TEST(ChatMarkdown, AnswersBecomeSafeHtml) {
  // At 81 characters the label is over the length accepted as link text. The row below expects it
  // as plain text, followed by the address in brackets under its host name, so the reader loses
  // neither.
  const std::string long_label(81, 'a');
  const std::vector<Case> cases = {
      {"script stays text", "<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
      {"inline tag stays text", "Сахар <img src=x onerror=alert(1)> 'в норме' & \"ровный\"",
       "<p>Сахар &lt;img src=x onerror=alert(1)&gt; &#39;в норме&#39; &amp; &quot;ровный&quot;</p>"},
      {"spans", "Это **важно**, *очень* и `код <b>`",
       "<p>Это <strong>важно</strong>, <em>очень</em> и <code>код &lt;b&gt;</code></p>"},
      {"markdown link", "[Минздрав](HTTPS://minzdrav.gov.ru/a?b=1&c=2)",
       "<p><a href=\"HTTPS://minzdrav.gov.ru/a?b=1&amp;c=2\">Минздрав</a></p>"},
      {"quotes in an address stay inside the attribute", "[a](https://x.org/\"onclick='1')",
       "<p><a href=\"https://x.org/&quot;onclick=&#39;1&#39;\">a</a></p>"},
      {"script link is its label", "[жми](javascript:alert(1)) и [тоже](&#106;avascript:alert(1))",
       "<p>жми и тоже</p>"},
      {"other schemes are their label", "[файл](file:///etc/passwd) [почта](mailto:a@b.ru) <mailto:a@b.ru>",
       "<p>файл почта mailto:a@b.ru</p>"},
      {"image is its alt text", "![схема *питания*](https://example.org/x.png)", "<p>схема питания</p>"},
      {"too long a label keeps the address", "[" + long_label + "](https://x.org/a)",
       "<p>" + long_label + " (<a href=\"https://x.org/a\">x.org</a>)</p>"},
      {"label over two lines keeps the address", "[две\nстроки](https://x.org/a)",
       "<p>две<br>строки (<a href=\"https://x.org/a\">x.org</a>)</p>"},
      {"address closing a bracket", "(см. https://ya.ru/a).", "<p>(см. <a href=\"https://ya.ru/a\">ya.ru</a>).</p>"},
      {"balanced bracket stays", "https://en.wikipedia.org/wiki/X_(y)",
       "<p><a href=\"https://en.wikipedia.org/wiki/X_(y)\">en.wikipedia.org</a></p>"},
      {"www is dropped from the label", "https://www.Example.org/x?y",
       "<p><a href=\"https://www.Example.org/x?y\">example.org</a></p>"},
      {"trailing punctuation", "Тут https://a.ru/x, там http://b.ru/y?! И «https://c.ru/z».",
       "<p>Тут <a href=\"https://a.ru/x\">a.ru</a>, там <a href=\"http://b.ru/y\">b.ru</a>?! И «<a "
       "href=\"https://c.ru/z\">c.ru</a>».</p>"},
      {"bold address", "**https://x.org/a**", "<p><strong><a href=\"https://x.org/a\">x.org</a></strong></p>"},
      {"route on the maps", "Маршрут: https://yandex.ru/maps/213/moscow/?ll=1&rtext=55.7,37.6~55.8,37.5",
       "<p>Маршрут: <a href=\"https://yandex.ru/maps/213/moscow/?ll=1&amp;rtext=55.7,37.6~55.8,37.5\">в "
       "Яндекс.Картах</a></p>"},
      {"route on a maps subdomain", "<https://m.yandex.com/maps?rtext=a>",
       "<p><a href=\"https://m.yandex.com/maps?rtext=a\">в Яндекс.Картах</a></p>"},
      {"not a route", "https://yandex.ru/maps/?text=a https://yandex.ru.evil.com/maps/?rtext=a",
       "<p><a href=\"https://yandex.ru/maps/?text=a\">yandex.ru</a> <a "
       "href=\"https://yandex.ru.evil.com/maps/?rtext=a\">yandex.ru.evil.com</a></p>"},
      {"written link is left as written", "[https://a.org](https://b.org/x_(y)) ![](https://c.org/i.png)",
       "<p><a href=\"https://b.org/x_(y)\">https://a.org</a> </p>"},
      {"addresses in code stay code", "`https://x.org`\n\n```\nhttps://y.org <b>\n```",
       "<p><code>https://x.org</code></p><pre><code>https://y.org &lt;b&gt;\n</code></pre>"},
      {"address with markdown characters", "https://x.org/a*b_(c)&amp;d",
       "<p><a href=\"https://x.org/a*b_(c)&amp;amp;d\">x.org</a></p>"},
      {"escaped brackets around an address", "\\[https://x.org\\]", "<p>[<a href=\"https://x.org\">x.org</a>]</p>"},
      {"sources stay listed", "Источники:\n\n[1]: https://x.org/a\n- [2]: <https://y.org>",
       "<p>Источники:</p><p>[1]: <a href=\"https://x.org/a\">x.org</a></p><ul><li>[2]: <a "
       "href=\"https://y.org\">y.org</a></li></ul>"},
      {"no host, no link", "https:// и xhttps://x.org", "<p>https:// и xhttps://x.org</p>"},
      {"lines are kept", "Завтрак: 6,2\nОбед: 7,8  \nУжин", "<p>Завтрак: 6,2<br>Обед: 7,8<br>Ужин</p>"},
      {"lists", "- один\n- два\n\n3. три\n4. четыре",
       "<ul><li>один</li><li>два</li></ul><ol start=\"3\"><li>три</li><li>четыре</li></ol>"},
      {"blocks", "## Итог\n\n> цитата\n\n---",
       "<p><strong>Итог</strong></p><blockquote><p>цитата</p></blockquote><hr>"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ does not stop the loop, so one run reports every row that differs.
    EXPECT_EQ(answerHtml(c.text), c.html) << c.what;
  }
}

}  // namespace
}  // namespace velun
