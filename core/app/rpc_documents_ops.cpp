// Operations of the documents screen.
#include "core/app/downloads.hpp"
#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/common/chat_markdown.hpp"
#include "core/common/crypto.hpp"
#include "core/common/text.hpp"
#include "core/journal/document_drafts.hpp"
#include "core/journal/document_history.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/documents_screen.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/drafts.hpp"

namespace velun {
namespace {

// Shared by every `body` argument declared below, so a text short enough to be kept as a draft can
// also be saved, previewed and printed.
constexpr size_t kBodyChars = 2'000'000;

// A document of the program in use; files ("att:…") and other programs' documents are not.
std::string documentId(const Repository& repo, const Json& args) {
  const std::string id = textArg(args, "id");
  // Throwing here stops the caller before it writes anything, and callRpc answers 400 with this
  // text.
  if (!getDocumentById(repo, id)) throw UserError("Документа нет.");
  return id;
}

// Another view and the other devices must see the change.
void changed(RpcContext& ctx) {
  // Handlers call this after the write has returned. If the write throws, the call is skipped, so
  // a refused change neither bumps the revision nor asks for a sync.
  ctx.app.bumpDataRev();
  ctx.app.syncSoon();
}

Json documentsList(RpcContext& ctx, const Json& args) {
  const Repository repo = ctx.app.repo();
  return documentsListView(repo, flagArg(args, "showTest", false), repo.now());
}

// The id goes on without documentId(), because this operation also opens attachments ("att:…"),
// which that check would refuse.
Json documentOpen(RpcContext& ctx, const Json& args) { return documentOpenView(ctx.app.repo(), textArg(args, "id")); }

Json documentCreate(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string role = textArg(args, "role");
  // The choice of title below takes anything other than "note" for an article, so other roles must
  // be refused first; "plan" would otherwise be created under the title of a new article.
  if (role != "note" && role != "article") throw UserError("такого документа не завести: " + role);
  const std::string title = role == "note" ? "Новая заметка" : "Новая статья";
  // The body opens with the title as a top-level heading and an empty line, so the role "note"
  // starts as "# Новая заметка" with room to type under it.
  const std::string id = createDocument(repo, role, title, "# " + title + "\n\n", {.author = "user", .reason = "новый документ"});
  changed(ctx);
  return {{"id", id}};
}

Json documentSave(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = documentId(repo, args);
  saveDocument(repo, id, textArg(args, "body"), {.author = "user", .reason = "правка вручную"});
  // Dropped only after saveDocument has returned: if the save throws, the typed text is still
  // there as a draft.
  dropDocumentDraft(repo, id);
  changed(ctx);
  // Built after the draft is dropped, so the answer shows the stored state and does not offer to
  // resume what was just saved.
  return documentOpenView(repo, id);
}

Json documentRename(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // renameDocument returns the title it stored, which may differ from the one sent, so the page
  // should show the answer and not its own input.
  const std::string title = renameDocument(repo, documentId(repo, args), textArg(args, "title"));
  changed(ctx);
  return {{"title", title}};
}

Json documentDelete(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = documentId(repo, args);
  deleteDocument(repo, id);
  // The document is looked up again, not assumed gone: as long as it is still found after the
  // call, its draft is kept.
  if (!getDocumentById(repo, id)) dropDocumentDraft(repo, id);
  changed(ctx);
  // Operations declared "void" answer with a JSON null, so their body is `null` and not an empty
  // string.
  return nullptr;
}

Json documentRevisionsOp(RpcContext& ctx, const Json& args) {
  return documentRevisionsView(ctx.app.repo(), textArg(args, "id"));
}

Json documentCompare(RpcContext& ctx, const Json& args) {
  return documentCompareView(ctx.app.repo(), textArg(args, "id"), textArg(args, "revisionId"));
}

Json documentRestore(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  const std::string id = documentId(repo, args);
  // Runs before the draft is dropped: if it throws, for instance over the revision id, the typed
  // text survives and no change is announced.
  restoreRevision(repo, id, textArg(args, "revisionId"));
  // The person chose to leave what was typed for the revision brought back.
  dropDocumentDraft(repo, id);
  changed(ctx);
  return documentOpenView(repo, id);
}

// Typed and not saved: kept on this device only, no revision and nothing for the other views.
Json documentDraftSave(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  keepDocumentDraft(repo, textArg(args, "id"), textArg(args, "body"));
  return nullptr;
}

Json documentDraftDiscard(RpcContext& ctx, const Json& args) {
  Repository repo = ctx.app.repo();
  // documentId() is evaluated first, so an unknown id is refused with a 400 and not passed over in
  // silence. changed() is not called, since the stored document stays as it was.
  dropDocumentDraft(repo, documentId(repo, args));
  return nullptr;
}

// Works on the text sent and needs no repository, so unsaved text can be previewed.
Json documentPreview(RpcContext&, const Json& args) { return {{"html", documentHtml(textArg(args, "body"))}}; }

Json documentPrint(RpcContext& ctx, const Json& args) {
  // The body comes from the call and not from storage, so the page can print text it has not saved
  // yet.
  return documentPrintView(ctx.app.repo(), textArg(args, "id"), textArg(args, "body"));
}

// A PDF that came to the chat, saved under Downloads for the system's viewer.
Json documentSavePdf(RpcContext& ctx, const Json& args) {
  const auto file = getAttachment(ctx.app.repo(), textArg(args, "attachmentId"));
  if (!file) throw UserError("Файла нет.");
  const std::string data = textOf(*file, "data");
  constexpr std::string_view kPrefix = "data:application/pdf;base64,";
  // The attachment is stored as a data URL and the prefix is compared exactly. An image is
  // refused, and so is a PDF whose URL carries another parameter before `;base64,`.
  if (!data.starts_with(kPrefix)) throw UserError("Это не PDF.");
  // The view points into `data`, which must stay alive until decoding is done. The prefix is 28
  // characters long, so decoding starts at index 28.
  const auto bytes = base64Decode(std::string_view(data).substr(kPrefix.size()));
  // Nothing has been written to disk yet, so a PDF that fails to decode leaves no partial file
  // behind.
  if (!bytes) throw UserError("PDF не читается.");
  std::string name = trim(textOf(*file, "title"));
  if (name.empty()) name = "документ";
  // Lower case is used only for the comparison, so the name keeps its own spelling: "Scan.PDF"
  // stays as it is, "Анализы" becomes "Анализы.pdf" and a blank title ends up as "документ.pdf".
  if (!toLowerText(name).ends_with(".pdf")) name += ".pdf";
  // The answer carries the path saveReportIn returned, not the name asked for, because the page
  // opens that path next.
  return {{"path", saveReportIn(downloadsFolder(), name, *bytes).string()}};
}

}  // namespace

// Type declarations for the page, which the operations below refer to by name, as in "DocOpen".
// They are plain strings that the C++ compiler cannot compare with the JSON the views build, so a
// field changed in a view has to be changed here as well.
std::vector<RpcShape> documentShapes() {
  return {
      {"DocEntry", "{ id: string; title: string; role: string; roleLabel: string; main: boolean; test: boolean; changed: string; file: boolean }",
       "A row of the documents list; `id` is \"att:<attachment id>\" for a photo or PDF with no document yet."},
      {"DocList", R"({
        heading: string; newNote: string; newArticle: string
        /** The note about test entries and the link that shows or hides them; null when there are none. */
        test: null | { text: string; link: string }
        testLabel: string; entries: DocEntry[]; emptyPane: string
      })"},
      {"DocAttachment", "{ id: string; mime: string; title: string; dataUrl: string; isPdf: boolean }"},
      {"DocDraft", R"({
        body: string
        /** "Черновик от 14:05" */
        label: string
        resume: string; discard: string
      })", "Text typed into the document on this device and not saved, with the offer to take it up."},
      {"DocOpen", R"({
        id: string; title: string; role: string; roleLabel: string; main: boolean; file: boolean; body: string; revAt: string
        attachment: DocAttachment | null
        /** What the assistant wrote into the journal from the attachment. */
        records: null | { title: string; lines: string[] }
        noTranscript: string | null; canDelete: boolean; draft: DocDraft | null; deleteConfirm: string; deleteLabel: string
      })"},
      {"DocRevision", "{ id: string; label: string; at: string; author: string; reason: string; current: boolean }"},
      {"DocCompare", "{ note: string | null; lines: Array<{ sign: '+' | '−'; text: string }>; restoreLabel: string | null }"},
      {"NewDocRole", "'note' | 'article'"},
  };
}

// Ties each name the page calls to its handler, arguments and result type. callRpc checks the
// arguments against this table before the handler runs. The second argument of `writes` lists side
// effects and has to follow the handler: "dataRev, sync" where it calls changed(), empty where it
// does not.
std::vector<RpcOperation> documentOperations() {
  return {
      {"documentsList", documentsList, {opt("showTest", ArgKind::Bool)}, reads("DocList")},
      {"documentOpen", documentOpen, {arg("id", ArgKind::Id)}, reads("DocOpen", "a document or an attachment (\"att:…\")")},
      {"documentCreate", documentCreate, {arg("role", ArgKind::Text, 20).as("NewDocRole")},
       writes("{ id: string }", "dataRev, sync", "\"Новая заметка\" or \"Новая статья\" with its heading")},
      {"documentSave", documentSave, {arg("id", ArgKind::Id), arg("body", ArgKind::Text, kBodyChars)},
       writes("DocOpen", "dataRev, sync", "a new revision; forgets the draft")},
      {"documentRename", documentRename, {arg("id", ArgKind::Id), arg("title", ArgKind::Text, 500)},
       writes("{ title: string }", "dataRev, sync", "the title as stored")},
      {"documentDelete", documentDelete, {arg("id", ArgKind::Id)},
       writes("void", "dataRev, sync", "forgets the draft once the document is gone")},
      {"saveDocumentDraft", documentDraftSave, {arg("id", ArgKind::Id), arg("body", ArgKind::Text, kBodyChars)},
       writes("void", "", "keeps the unsaved text on this device; no revision; a body equal to the stored text forgets the draft")},
      {"discardDocumentDraft", documentDraftDiscard, {arg("id", ArgKind::Id)}, writes("void", "")},
      {"documentRevisions", documentRevisionsOp, {arg("id", ArgKind::Id)}, reads("DocRevision[]", "newest first")},
      {"documentCompare", documentCompare, {arg("id", ArgKind::Id), arg("revisionId", ArgKind::Id)},
       reads("DocCompare", "the revision against the text as stored now")},
      {"documentRestore", documentRestore, {arg("id", ArgKind::Id), arg("revisionId", ArgKind::Id)},
       writes("DocOpen", "dataRev, sync", "the revision's text as a new revision; forgets the draft")},
      {"documentPreview", documentPreview, {arg("body", ArgKind::Text, kBodyChars)},
       reads("{ html: string }", "HTML the core rendered from markdown: raw HTML escaped, links only of http(s)")},
      {"documentPrint", documentPrint, {arg("id", ArgKind::Id), arg("body", ArgKind::Text, kBodyChars)},
       reads("{ html: string; title: string }", "a standalone A4 page ready to print")},
      {"documentSavePdf", documentSavePdf, {arg("attachmentId", ArgKind::Id)},
       writes("{ path: string }", "", "writes the chat's PDF under Downloads; the page then opens the path")},
  };
}

}  // namespace velun
