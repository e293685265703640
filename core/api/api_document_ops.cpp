#include "core/api/api_operations.hpp"

namespace velun {

std::vector<ApiOperation> documentApiOperations() {
  const ApiParam profile{"profile", "программа дневника: id, начало id или имя"};
  const ApiParam which{"id", "id документа (иначе по role)"};
  const ApiParam role{"role", "main (по умолчанию), note, article, search, scan"};
  return {
      {"documents", "GET", "/documents", false, "Документы программы.", {profile, {"include_test", "true — с тестовыми"}},
       {}, apiNotYet("documents")},
      {"document", "GET", "/document", false, "Текст документа.", {profile, which, role}, {}, apiNotYet("document")},
      {"save_document", "PUT", "/document", true,
       "Заменить текст документа новой ревизией; сокращение больше чем вдвое — только с shrink_ok.",
       {profile, which, role, {"body", "новый текст"}, {"reason", "зачем правка"}, {"shrink_ok", "true — сокращение намеренное"}},
       {"body", "reason"}, apiNotYet("save_document")},
      {"edit_document", "POST", "/document/edit", true, "Заменить точный фрагмент документа.",
       {profile, which, role, {"old", "точный фрагмент"}, {"new", "чем заменить"}, {"reason", "зачем правка"}},
       {"old", "reason"}, apiNotYet("edit_document")},
      {"save_scan", "POST", "/scans", true, "Сохранить распознанный скан с файлом (data URL).",
       {profile, {"title", "заголовок"}, {"text", "распознанный текст"}, {"data", "data URL снимка или PDF"}},
       {"title", "text"}, apiNotYet("save_scan")},
  };
}

}  // namespace velun
