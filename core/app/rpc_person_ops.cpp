// Operations of the "Обо мне" form in the personal view.
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/assistant/route_link.hpp"
#include "core/storage/person.hpp"

namespace velun {
namespace {

// The form's own part of the person record; quick buttons have their own editor.
Json aboutMeOf(const Json& person) {
  Json form = Json::object();
  for (const char* key : {"city", "district", "insurance", "dms", "travel", "priority", "places", "instruments"}) {
    form[key] = person[key];
  }
  return form;
}

Json aboutMe(RpcContext& ctx, const Json&) { return aboutMeOf(getPerson(ctx.app.repo())); }

Json saveAboutMeOp(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const Json saved = saveAboutMe(repo, objectArg(args, "person"));
  ctx.app.bumpDataRev();
  ctx.app.syncSoon();
  return aboutMeOf(saved);
}

// The form's city and travel as they are on screen, saved or not.
Json routeLinkOp(RpcContext&, const Json& args) {
  return Json{{"url", routeLink(textArg(args, "address"), optionalTextArg(args, "city").value_or(""),
                                optionalTextArg(args, "travel").value_or("mt"))}};
}

}  // namespace

std::vector<RpcShape> personShapes() {
  return {
      {"Place", "{ kind: string; name: string; address: string; url: string; note: string }"},
      {"Instrument", "{ name: string; model: string; measures: string; precision: string; note: string }"},
      {"AboutMe", R"({
        city: string; district: string; insurance: string; dms: string; travel: string; priority: string
        places: Place[]; instruments: Instrument[]
      })", "The \"Обо мне\" part of the person record, as the core normalises it."},
  };
}

std::vector<RpcOperation> personOperations() {
  return {
      {"aboutMe", aboutMe, {}, reads("AboutMe")},
      // Places and devices are short texts; a form of hundreds of them still stays far below this.
      {"saveAboutMe", saveAboutMeOp, {arg("person", ArgKind::Object, 2000).as("AboutMe")},
       writes("AboutMe", "dataRev, sync", "the form as stored")},
      {"routeLink", routeLinkOp,
       {arg("address", ArgKind::Text, 500), opt("city", ArgKind::Text, 200), opt("travel", ArgKind::Text, 10)},
       reads("{ url: string }", "the form's city and travel as they are on screen, saved or not; none = public transport")},
  };
}

}  // namespace velun
