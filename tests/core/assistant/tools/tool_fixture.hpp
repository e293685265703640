#pragma once

#include <string>

#include "core/assistant/tools/tool_context.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_read.hpp"
#include "support/repo_fixture.hpp"

namespace velun::testing {

// A program from the diabetes template and a turn whose user said `words` (clock 2025-03-05 09:00 Moscow).
class ToolFixture : public RepoFixture {
 public:
  ToolContext turn(std::string words) {
    return ToolContext{*repo, std::move(words), "anchor-message", clock.now(), {}, std::nullopt, {}, 0, false, false, {}};
  }

  std::string typeId(const char* code) {
    return repo->db().scalar("SELECT id FROM types WHERE profile_id = ? AND code = ?", {repo->profileId(), code});
  }

  // Current records of the last week and the next day.
  Rows journal() { return listEvents(*repo, "2025-02-20T00:00:00+03:00", "2025-03-07T00:00:00+03:00", true); }

  void setNow(const char* iso) { clock.set(*parseIsoTime(iso)); }
};

}  // namespace velun::testing
