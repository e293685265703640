/*
 * Offers internet and shop search to outside programs, along with saving a found text as a
 * document. A web search runs as the application's own tool, and its result is reshaped into the
 * text, the cost and the query.
 */
#include "core/api/api_operations.hpp"
#include "core/api/api_tools.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// The application's own search model; the outside program pays nothing but learns what was searched.
Json webSearchOp(Repository& repo, const Json& params, std::string_view) {
  // The 502 is handed over for this tool because its work depends on an outside service, not only
  // on the diary.
  const ToolResult result = runApiTool(repo, "web_search", params, {}, 502);
  return {{"result", result.content},
          {"cost", result.extra.value("cost", Json(0))},
          {"query", memberOf(memberOf(result.extra, "search"), "query")}};
}

}  // namespace

std::vector<ApiOperation> searchApiOperations() {
  // Accepted parameters come first and the required names after them: shop_search describes nine
  // but requires only the query.
  return {
      {"web_search", "POST", "/web_search", false, "Поиск в интернете моделью приложения.",
       {{"query", "что искать"}, {"city", "город"}}, {"query"}, webSearchOp},
      {"shop_search", "POST", "/shop_search", false, "Поиск товара в интернет-магазинах.",
       {{"query", "что искать"}, {"shop", "магазин"}, {"must", "обязательные слова"}, {"exclude", "исключить слова"},
        {"max_price", "цена до"}, {"min_rating", "рейтинг от"}, {"min_reviews", "отзывов от"}, {"sort", "порядок"},
        {"limit", "сколько"}},
       {"query"}, apiNotYet("shop_search")},
      {"shop_parsers_update", "POST", "/shop_parsers/update", true, "Обновить разборщики магазинов.", {}, {},
       apiNotYet("shop_parsers_update")},
      {"save_search_result", "POST", "/documents/search", true, "Сохранить найденное документом.",
       {{"profile", "программа дневника"}, {"title", "заголовок"}, {"body", "текст"}}, {"title", "body"},
       apiNotYet("save_search_result")},
  };
}

}  // namespace velun
