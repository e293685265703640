/*
 * Prints the operation table in two forms: TypeScript types with call functions, and Markdown
 * tables placed into a document. Both printers walk rpcGroups() and leave out groups without a
 * module name. rpcTypeScript first has rpcShapeNames check the declarations, then prints the
 * imports, and after them each group's shapes followed by its functions. Broken declarations
 * surface as exceptions, so no half-printed text is returned.
 */
#include "core/app/rpc_codegen.hpp"

#include <set>
#include <stdexcept>

namespace velun {
namespace {

std::string argType(const ArgDecl& decl) {
  // A declared type wins over the kind: an Array argument marked `StagedFile[]` prints as that,
  // while an unmarked one falls to `unknown[]`.
  if (!decl.type.empty()) return shapeTypeScript(*parseShape(decl.type), 1);
  switch (decl.kind) {
    case ArgKind::Text:
    case ArgKind::Id: return "string";
    case ArgKind::Bool: return "boolean";
    case ArgKind::Int:
    case ArgKind::Number: return "number";
    case ArgKind::Object: return "Record<string, unknown>";
    case ArgKind::Array: return "unknown[]";
    case ArgKind::Any: return "unknown";
  }
  return "unknown";
}

// Missing and null are the same to the argument check, so an optional argument takes either.
std::string argsType(const RpcOperation& op) {
  if (op.args.empty()) return "Record<string, never>";
  std::string text = "{ ";
  for (const ArgDecl& decl : op.args) {
    text += std::string(decl.name) + (decl.required ? ": " + argType(decl) : "?: " + argType(decl) + " | null") + "; ";
  }
  // Each argument leaves "; " behind it, and the last of these becomes the closing brace: a
  // required `text` and an optional `now` give `{ text: string; now?: boolean | null }`. The early
  // return for no arguments keeps this from cutting into the opening brace.
  text.replace(text.size() - 2, 2, " }");
  return text;
}

bool anyRequired(const RpcOperation& op) {
  for (const ArgDecl& decl : op.args) {
    if (decl.required) return true;
  }
  return false;
}

// The text is printed as it stands, so a doc or note must not contain the mark that closes a block
// comment.
std::string comment(std::string_view text, const std::string& pad) {
  return text.empty() ? "" : pad + "/** " + std::string(text) + " */\n";
}

std::string declaration(const RpcShape& shape) {
  const ShapePtr parsed = parseShape(shape.shape);
  const std::string body = shapeTypeScript(*parsed);
  const std::string name(shape.name);
  // Only an object can be printed as an interface; unions, such as a choice of strings, and the
  // other kinds need a type alias.
  if (parsed->kind == Shape::Kind::Object) return comment(shape.doc, "") + "export interface " + name + " " + body + "\n";
  return comment(shape.doc, "") + "export type " + name + " = " + body + "\n";
}

std::string function(const RpcOperation& op) {
  const std::string name(op.name);
  const std::string result = shapeTypeScript(*rpcResultShape(op), 1);
  // With no required argument the parameter defaults to `{}`, so the page may call the function
  // with nothing. One required argument removes the default and makes the type checker ask for it.
  return comment(op.result.note, "  ") + "  " + name + ": (args: " + argsType(op) + (anyRequired(op) ? "" : " = {}") +
         ", options?: RpcOptions) =>\n    rpcCall<" + result + ">('" + name + "', args, options),\n";
}

// One line of a table cell: spaces folded, the column bar escaped.
std::string cell(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == '\n' || c == ' ') {
      // A space is only remembered here and written before the next visible character. Runs
      // therefore shrink to one, and leading and trailing spaces vanish: " a \n b " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ', space = false;
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string argsCell(const RpcOperation& op) {
  if (op.args.empty()) return "—";
  std::string text = "`{";
  // The text starts with two characters, so a size above 2 means a name is already there and a
  // comma is due.
  for (const ArgDecl& decl : op.args) text += (text.size() > 2 ? ", " : "") + std::string(decl.name) + (decl.required ? "" : "?");
  return text + "}`";
}

std::string fieldsCell(const Shape& shape) {
  // An object is cut down to its field names, as in `{id, name, tag?}`; other kinds have no fields
  // and are printed whole.
  if (shape.kind != Shape::Kind::Object) return "`" + cell(shapeTypeScript(shape)) + "`";
  std::string text;
  for (const ShapeField& field : shape.fields) text += (text.empty() ? "" : ", ") + field.name + (field.optional ? "?" : "");
  return "`{" + text + "}`";
}

std::string table(const RpcGroup& group) {
  std::string text = "| Operation | Arguments | Result | Announces |\n|---|---|---|---|\n";
  for (const RpcOperation& op : group.operations) {
    std::string result = "`" + cell(op.result.shape) + "`";
    if (!op.result.note.empty()) result += "; " + cell(op.result.note);
    const std::string announces = op.result.announces.empty() ? "—" : "`" + cell(op.result.announces) + "`";
    text += "| `" + std::string(op.name) + "` | " + argsCell(op) + " | " + result + " | " + announces + " |\n";
  }
  if (group.shapes.empty()) return text;
  text += "\n| Shape | Fields |\n|---|---|\n";
  for (const RpcShape& shape : group.shapes) {
    text += "| `" + std::string(shape.name) + "` | " + fieldsCell(*parseShape(shape.shape)) + " |\n";
  }
  return text;
}

}  // namespace

ShapeNames rpcShapeNames() {
  ShapeNames names;
  for (const RpcGroup& group : rpcGroups()) {
    for (const RpcShape& shape : group.shapes) {
      // emplace refuses a name that is already present, in this group or an earlier one, so shape
      // names are unique across the whole table.
      if (!names.emplace(std::string(shape.name), parseShape(shape.shape)).second) {
        throw std::invalid_argument("shape " + std::string(shape.name) + " declared twice");
      }
    }
  }
  // References are gathered only after the names of all groups are known, so a shape may refer to
  // one declared later or in another group. Shapes, answers and argument types all count.
  std::vector<std::string> used;
  for (const auto& [name, shape] : names) shapeReferences(*shape, used);
  for (const RpcOperation& op : rpcOperations()) {
    if (!op.result.shape.empty()) shapeReferences(*parseShape(op.result.shape), used);
    for (const ArgDecl& decl : op.args) {
      if (!decl.type.empty()) shapeReferences(*parseShape(decl.type), used);
    }
  }
  for (const std::string& name : used) {
    if (!names.contains(name)) throw std::invalid_argument("no shape named " + name);
  }
  return names;
}

ShapePtr rpcResultShape(const RpcOperation& operation) {
  // Without this check an operation lacking an answer would reach the parser as empty text; here
  // the message names the operation.
  if (operation.result.shape.empty()) throw std::invalid_argument(std::string(operation.name) + " declares no answer");
  return parseShape(operation.result.shape);
}

std::string rpcTypeScript() {
  (void)rpcShapeNames();
  std::string text =
      "// Made by velun_rpcgen from the core's operation table (core/app/rpc_*_ops.cpp): change the declarations there,\n"
      "// then `make build` writes this file again. Every text here comes from the core as it is shown.\n"
      "import { rpcCall, type RpcOptions } from '../lib/rpc'\n";
  // A set, so equal import lines are printed once and in a stable order that does not depend on
  // the order of the groups.
  std::set<std::string> imports;
  for (const RpcGroup& group : rpcGroups()) {
    for (const RpcShape& shape : group.shapes) {
      if (!shape.importFrom.empty()) {
        imports.insert("import type { " + std::string(shape.name) + " } from '" + std::string(shape.importFrom) + "'\n");
      }
    }
  }
  for (const std::string& line : imports) text += line;
  for (const RpcGroup& group : rpcGroups()) {
    if (group.module.empty()) continue;
    text += "\n// " + std::string(group.source) + "\n\n";
    for (const RpcShape& shape : group.shapes) {
      // Imported shapes are skipped because the page owns their type; declaring them here as well
      // would clash with the import.
      if (shape.importFrom.empty()) text += declaration(shape) + "\n";
    }
    text += "export const " + std::string(group.module) + " = {\n";
    for (const RpcOperation& op : group.operations) text += function(op);
    text += "}\n";
  }
  return text;
}

std::string withRpcTables(const std::string& doc) {
  std::string text = doc;
  for (const RpcGroup& group : rpcGroups()) {
    if (group.module.empty()) continue;
    const std::string open = "<!-- rpc:" + std::string(group.module) + " -->\n";
    const std::string close = "<!-- /rpc:" + std::string(group.module) + " -->";
    const size_t from = text.find(open);
    // The closing marker is looked for only after the opening one. A missing opening marker passes
    // npos along, so one test covers both.
    const size_t to = from == std::string::npos ? from : text.find(close, from);
    if (to == std::string::npos) throw std::invalid_argument("the docs have no place for " + std::string(group.module));
    // Only the text between the markers is replaced. They stay in place, so running this again on
    // its own result finds them and gives the same document.
    text.replace(from + open.size(), to - from - open.size(), table(group));
  }
  return text;
}

}  // namespace velun
