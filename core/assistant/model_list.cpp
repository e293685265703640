/*
 * Loads the models a provider offers, brings them to one entry shape, caches them and words them
 * for a menu. fetchModelList resolves the connection, has the reader for its protocol build the
 * entries, sorts them and stores them together with the address they came from. cachedModelList
 * hands them out only while that address is still the configured one. A null price means unknown,
 * from the readers through to the label functions.
 */
#include "core/assistant/model_list.hpp"

#include <algorithm>
#include <cmath>

#include "core/assistant/anthropic_request.hpp"
#include "core/assistant/connection_settings.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/net/http_client.hpp"

namespace velun {
namespace {

// A value that is not an array counts as an empty list, and items that are not strings are
// skipped, so callers may pass a field straight from the answer.
bool listHas(const Json& list, std::string_view value) {
  return list.is_array() && std::any_of(list.begin(), list.end(), [&](const Json& item) {
           return item.is_string() && item.get<std::string>() == value;
         });
}

// Price per token as a number (gateways send numbers or numeric text) → per million, rounded.
Json perMillion(const Json& price) {
  // Null stands for "no usable price", while a real zero stays 0. For example, "0.000003" per
  // token becomes 3 per million.
  double value = 0;
  if (price.is_number()) {
    value = price.get<double>();
  } else if (price.is_string()) {
    const std::string text = trim(price.get<std::string>());
    if (text.empty()) return nullptr;
    try {
      size_t used = 0;
      value = std::stod(text, &used);
      // std::stod stops quietly at the first character it cannot use: "0.5 USD" would read as 0.5
      // with 3 of 7 characters consumed. Text with such a remainder is rejected.
      if (used != text.size()) return nullptr;
    } catch (const std::exception&) {
      return nullptr;
    }
  } else {
    return nullptr;
  }
  // std::stod also accepts "inf" and "nan", and std::llround has no meaningful result for them.
  if (!std::isfinite(value)) return nullptr;
  return std::llround(value * 1'000'000);
}

Json openAiEntry(const Json& model) {
  // The default applies only to an absent key. A field sent as null stays null, hence the
  // is_object() checks further down.
  const Json architecture = model.value("architecture", Json::object());
  const Json pricing = model.value("pricing", Json::object());
  // Relies on fitsTheChat having run first: value() throws when the id is present but not a
  // string.
  const std::string id = model.value("id", "");
  // The name must end up as a string because byName reads it as one; a missing, null or empty name
  // falls back to the id.
  const Json name = model.contains("name") && model["name"].is_string() && !model["name"].get<std::string>().empty()
                        ? model["name"]
                        : Json(id);
  return Json{{"id", id},
              {"name", name},
              {"photo", architecture.is_object() && listHas(architecture.value("input_modalities", Json()), "image")},
              {"in", pricing.is_object() ? perMillion(pricing.value("prompt", Json())) : Json()},
              {"out", pricing.is_object() ? perMillion(pricing.value("completion", Json())) : Json()},
              {"context", model.contains("context_length") && model["context_length"].is_number() ? model["context_length"]
                                                                                                 : Json()}};
}

// A model is dropped only when it declares a list that lacks what the chat needs. Gateways that
// send no such lists keep all models with a string id.
bool fitsTheChat(const Json& model) {
  if (!model.is_object() || !model.contains("id") || !model["id"].is_string()) return false;
  if (model.contains("supported_parameters") && model["supported_parameters"].is_array() &&
      !listHas(model["supported_parameters"], "tools")) {
    return false;
  }
  const Json architecture = model.value("architecture", Json::object());
  if (architecture.is_object() && architecture.contains("output_modalities") &&
      architecture["output_modalities"].is_array() && !listHas(architecture["output_modalities"], "text")) {
    return false;
  }
  return true;
}

Json openAiModels(const AiConnection& connection, const CancelToken* cancel) {
  HttpRequest request;
  request.url = trimBaseUrl(connection.baseUrl) + "/models";
  request.headers = {{"Authorization", "Bearer " + connection.apiKey}};
  HttpResponse response = HttpClient().fetch(request, cancel);
  // Thrown before fetchModelList reaches its cache write, so a failed refresh leaves the earlier
  // cache in place.
  if (!response.ok()) throw UserError("провайдер ответил " + std::to_string(response.status));
  Json answer = parseJson(response.body);
  // Takes both {"data": [...]} and a bare array; any other answer gives an empty list rather than
  // an error.
  const Json models = answer.is_object() && answer.contains("data") && answer["data"].is_array() ? answer["data"]
                      : answer.is_array()                                                           ? answer
                                                                                                    : Json::array();
  Json list = Json::array();
  for (const Json& model : models) {
    if (fitsTheChat(model)) list.push_back(openAiEntry(model));
  }
  return list;
}

// Every page of the provider's listing.
Json anthropicModels(const AiConnection& connection, const CancelToken* cancel) {
  Json list = Json::array();
  std::string after;
  // Bounds a listing that keeps reporting more pages: 100 requests with limit=100 ask for at most
  // 10,000 models.
  for (int page = 0; page < 100; ++page) {
    HttpRequest request;
    request.url = anthropicBaseUrl(connection.baseUrl) + "/v1/models?limit=100" + (after.empty() ? "" : "&after_id=" + after);
    request.headers = {{"X-Api-Key", connection.apiKey},
                       {"anthropic-version", "2023-06-01"},
                       {"anthropic-dangerous-direct-browser-access", "true"}};
    request.retries = 1;
    HttpResponse response = HttpClient().fetch(request, cancel);
    if (!response.ok()) throw UserError("провайдер ответил " + std::to_string(response.status));
    Json answer = parseJson(response.body);
    // A page of an unexpected shape ends the loop but keeps the entries of the pages before it.
    if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array()) break;
    for (const Json& model : answer["data"]) {
      if (!model.is_object() || !model.contains("id") || !model["id"].is_string()) continue;
      const Json display = model.value("display_name", Json());
      // Prices are null here, so modelPriceText gives an empty text and the menu shows the name
      // alone.
      list.push_back(Json{{"id", model["id"]},
                          {"name", display.is_string() && !display.get<std::string>().empty() ? display : model["id"]},
                          {"photo", true},
                          {"in", nullptr},
                          {"out", nullptr},
                          {"context", model.contains("max_input_tokens") && model["max_input_tokens"].is_number()
                                          ? model["max_input_tokens"]
                                          : Json()}});
    }
    // Another page needs both has_more and a string last_id; without the cursor the next request
    // would fetch the first page again.
    if (!answer.value("has_more", false) || !answer.contains("last_id") || !answer["last_id"].is_string()) break;
    after = answer["last_id"].get<std::string>();
  }
  return list;
}

// Close to a person's alphabetical order: letters before case, then the exact text as a tie-break.
bool byName(const Json& left, const Json& right) {
  const std::string a = left["name"].get<std::string>();
  const std::string b = right["name"].get<std::string>();
  // With "Beta" and "alpha" the lower-case forms put "alpha" first, where plain bytes would put
  // "Beta" first. "GPT" and "gpt" are equal in lower case, so the exact text decides and "GPT"
  // leads.
  const std::u32string la = toCodePoints(toLowerText(a));
  const std::u32string lb = toCodePoints(toLowerText(b));
  return la != lb ? la < lb : a < b;
}

}  // namespace

Json fetchModelList(Repository& repo, const CancelToken* cancel) {
  const AiConnection connection = resolveConnection(repo);
  Json list = connection.protocol == "anthropic" ? anthropicModels(connection, cancel) : openAiModels(connection, cancel);
  // Stable, so models with identical names keep the order in which the provider listed them.
  std::stable_sort(list.begin(), list.end(), byName);
  // The address is stored normalized and compared in the same form by cachedModelList, so both
  // places must use the same function.
  repo.setSetting("ai_models_cache",
                  Json{{"at", utcIsoTime(repo.now())}, {"base", normalizedBaseUrl(connection.baseUrl)}, {"list", list}}
                      .dump());
  return list;
}

Json cachedModelList(const Repository& repo) {
  Json cache = parseJson(repo.getSetting("ai_models_cache"));
  if (!cache.is_object() || !cache.contains("base") || !cache["base"].is_string() || !cache.contains("list") ||
      !cache["list"].is_array()) {
    return Json::array();
  }
  // A changed address hides the cache without deleting it; going back to the old address makes it
  // usable again if nothing was fetched in between.
  if (cache["base"].get<std::string>() != normalizedBaseUrl(repo.getSetting("ai_base_url"))) return Json::array();
  return cache["list"];
}

std::string modelPriceText(const Json& entry) {
  const Json in = entry.value("in", Json());
  const Json out = entry.value("out", Json());
  // One known price is enough to show the pair; the lambda below puts a dash in place of the
  // other.
  if (!in.is_number() && !out.is_number()) return "";
  auto price = [](const Json& value) { return value.is_number() ? formatNumber(value.get<double>(), 2) : "—"; };
  return price(in) + " / " + price(out) + " ₽ за 1М";
}

std::string modelOptionLabel(const Json& entry) {
  // The id stands in only when the entry has no name at all.
  std::string label = entry.value("name", entry.value("id", ""));
  const std::string prices = modelPriceText(entry);
  if (!prices.empty()) label += " · " + prices;
  return label;
}

}  // namespace velun
