#include "core/journal/program_templates.hpp"

#include <algorithm>

namespace velun {

const std::vector<ProgramTemplate>& programTemplates() {
  static const std::vector<ProgramTemplate> templates = [] {
    std::vector<ProgramTemplate> list;
    list.push_back({"diabetes", "Диабет 2 типа", "Сахар, еда с углеводами, лекарства, курево, самочувствие, нагрузка.",
                    Json::array(), "", std::nullopt, Json::array()});
    list.push_back({"weight", "Программа похудеть", "Вес, калории, нагрузка, сон.", Json::array(), "", std::nullopt,
                    Json::array()});
    list.push_back({"empty", "Свой профиль", "Без типов: заведёшь сам или ИИ предложит по ходу.", Json::array(), "",
                    std::nullopt, Json::array()});
    return list;
  }();
  return templates;
}

const ProgramTemplate* findProgramTemplate(std::string_view code) {
  const auto& templates = programTemplates();
  auto found = std::find_if(templates.begin(), templates.end(), [&](const ProgramTemplate& t) { return t.code == code; });
  return found == templates.end() ? nullptr : &*found;
}

}  // namespace velun
