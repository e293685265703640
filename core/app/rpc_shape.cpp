/*
 * Parses the type notation into a tree of Shape nodes and walks that tree for three uses:
 * collecting the names it refers to, checking a JSON value against it and writing it out as
 * TypeScript. The parser is a recursive descent with a single position in the text, and its
 * methods go from the loosest binding to the tightest: union, intersection, array suffix, single
 * type. A reference to a shared shape stays a bare name in the tree and is resolved through the
 * caller's map only while a value is being checked.
 */
#include "core/app/rpc_shape.hpp"

#include <cctype>
#include <stdexcept>

namespace velun {
namespace {

using Kind = Shape::Kind;

ShapePtr make(Kind kind) {
  auto shape = std::make_shared<Shape>();
  shape->kind = kind;
  return shape;
}

// A single part is returned as it is, so a plain `string` passes through the union and
// intersection levels without a wrapper, and a Union or Intersection node has at least two parts.
ShapePtr combine(Kind kind, std::vector<ShapePtr> parts) {
  if (parts.size() == 1) return parts.front();
  auto shape = std::make_shared<Shape>();
  shape->kind = kind;
  shape->parts = std::move(parts);
  return shape;
}

// The cast is needed because isalnum is undefined for a negative char, which a byte of non-ASCII
// text can be.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

class Parser {
 public:
  // Keeps a view and no copy, so the text must outlive the parser. The finished tree holds strings
  // of its own.
  explicit Parser(std::string_view text) : text_(text) {}

  // Anything left after a complete type is a mistake: `string string` is refused, not read as
  // `string`. Trailing spaces and comments are fine.
  ShapePtr whole() {
    ShapePtr shape = type();
    skip();
    if (at_ < text_.size()) fail("лишнее");
    return shape;
  }

 private:
  // The place is a byte offset counted from 0, at the point the parser had reached.
  [[noreturn]] void fail(const std::string& what) const {
    throw std::invalid_argument("shape: " + what + " at " + std::to_string(at_) + " in «" + std::string(text_) + "»");
  }

  // Spaces and comments; the last `/** … */` is kept for the field that follows.
  void skip() {
    while (at_ < text_.size()) {
      if (std::isspace(static_cast<unsigned char>(text_[at_]))) {
        ++at_;
      } else if (text_.substr(at_, 2) == "/*") {
        const size_t end = text_.find("*/", at_ + 2);
        if (end == std::string_view::npos) fail("comment not closed");
        std::string_view body = text_.substr(at_ + 2, end - at_ - 2);
        if (!body.empty() && body.front() == '*') body.remove_prefix(1);
        while (!body.empty() && std::isspace(static_cast<unsigned char>(body.front()))) body.remove_prefix(1);
        while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back()))) body.remove_suffix(1);
        doc_ = std::string(body);
        at_ = end + 2;
      } else {
        break;
      }
    }
  }

  // On a different character only the spaces before it are consumed, so the caller can go on to
  // try another one.
  bool eat(char c) {
    skip();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }

  void expect(char c) {
    if (!eat(c)) fail(std::string("expected ") + c);
  }

  std::string word() {
    skip();
    const size_t start = at_;
    while (at_ < text_.size() && isWordChar(text_[at_])) ++at_;
    if (start == at_) fail("expected a name");
    return std::string(text_.substr(start, at_ - start));
  }

  // Expects the position on the opening quote. The text ends at the next quote of the same sort,
  // so double quotes may stand inside single ones; a backslash has no special meaning.
  std::string quoted() {
    const char quote = text_[at_++];
    const size_t end = text_.find(quote, at_);
    if (end == std::string_view::npos) fail("text not closed");
    std::string value(text_.substr(at_, end - at_));
    at_ = end + 1;
    return value;
  }

  // A leading `|` is allowed, as in a union written with one member per line. Members are
  // intersections, so `A & B | C` is the union of `A & B` and `C`.
  ShapePtr type() {
    eat('|');
    std::vector<ShapePtr> parts{intersection()};
    while (eat('|')) parts.push_back(intersection());
    return combine(Kind::Union, std::move(parts));
  }

  ShapePtr intersection() {
    std::vector<ShapePtr> parts{postfix()};
    while (eat('&')) parts.push_back(postfix());
    return combine(Kind::Intersection, std::move(parts));
  }

  // Each `[]` wraps all that was read so far: `string[][]` is an array of arrays of strings. It
  // binds tighter than `|`, so in `A | B[]` only `B` is an array.
  ShapePtr postfix() {
    ShapePtr shape = primary();
    while (true) {
      skip();
      if (text_.substr(at_, 2) != "[]") return shape;
      at_ += 2;
      shape = arrayOf(shape);
    }
  }

  static ShapePtr arrayOf(ShapePtr element) {
    auto shape = std::make_shared<Shape>();
    shape->kind = Kind::Array;
    shape->parts = {std::move(element)};
    return shape;
  }

  ShapePtr primary() {
    skip();
    if (at_ >= text_.size()) fail("expected a type");
    const char c = text_[at_];
    // Parentheses only group and leave no node behind; grouped() puts them back on output where
    // they are needed.
    if (c == '(') {
      ++at_;
      ShapePtr inner = type();
      expect(')');
      return inner;
    }
    if (c == '{') return object();
    if (c == '\'' || c == '"') return literal(quoted());
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return number();
    return named(word());
  }

  static ShapePtr literal(Json value) {
    auto shape = std::make_shared<Shape>();
    shape->kind = Kind::Literal;
    shape->literal = std::move(value);
    return shape;
  }

  ShapePtr number() {
    const size_t start = at_;
    if (text_[at_] == '-') ++at_;
    while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) ++at_;
    const std::string digits(text_.substr(start, at_ - start));
    // Whole numbers are kept as integers, so the literal 1 is written back as `1` and not as
    // `1.0`.
    if (digits.find('.') != std::string::npos) return literal(std::stod(digits));
    return literal(std::stoll(digits));
  }

  // The built-in words win over shared shapes, so a shared shape named `string` or `Record` could
  // not be referred to. Any other word becomes a reference, with no check that the name exists.
  ShapePtr named(const std::string& name) {
    static const std::map<std::string, Kind, std::less<>> kPlain = {
        {"string", Kind::String}, {"number", Kind::Number}, {"boolean", Kind::Boolean},
        {"null", Kind::Null},     {"unknown", Kind::Unknown}, {"void", Kind::Void}};
    if (auto plain = kPlain.find(name); plain != kPlain.end()) return make(plain->second);
    if (name == "true" || name == "false") return literal(name == "true");
    if (name == "Array") {
      expect('<');
      ShapePtr element = type();
      expect('>');
      return arrayOf(element);
    }
    if (name == "Record") {
      expect('<');
      // Keys of a JSON object are always strings, so the key type is only checked and `parts`
      // holds the type of the values.
      if (word() != "string") fail("Record keys are texts");
      expect(',');
      auto shape = std::make_shared<Shape>();
      shape->kind = Kind::Record;
      shape->parts = {type()};
      expect('>');
      return shape;
    }
    auto shape = std::make_shared<Shape>();
    shape->kind = Kind::Named;
    shape->name = name;
    return shape;
  }

  ShapePtr object() {
    expect('{');
    auto shape = std::make_shared<Shape>();
    shape->kind = Kind::Object;
    // Otherwise a comment standing before the brace would be taken for that of the first field.
    doc_.clear();
    while (true) {
      skip();
      if (eat('}')) return shape;
      ShapeField field;
      // Taken before the name and the type are read, since a comment met inside them would replace
      // it. The skip at the top of the loop is what collected it.
      field.doc = std::move(doc_);
      doc_.clear();
      field.name = (text_[at_] == '\'' || text_[at_] == '"') ? quoted() : word();
      field.optional = eat('?');
      expect(':');
      field.shape = type();
      shape->fields.push_back(std::move(field));
      // The separator may be `;`, `,` or nothing, so fields can simply stand on lines of their
      // own.
      if (!eat(';')) eat(',');
    }
  }

  std::string_view text_;
  size_t at_ = 0;
  std::string doc_;
};

// Void reads as null because that is what the JSON carries. Unions and intersections would give an
// empty name here, but mismatch reports their parts and never asks for theirs.
std::string kindName(const Shape& shape) {
  switch (shape.kind) {
    case Kind::String: return "string";
    case Kind::Number: return "number";
    case Kind::Boolean: return "boolean";
    case Kind::Null:
    case Kind::Void: return "null";
    case Kind::Unknown: return "unknown";
    case Kind::Literal: return shape.literal.dump();
    case Kind::Object:
    case Kind::Record: return "object";
    case Kind::Array: return "array";
    default: return shape.name;
  }
}

std::string join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// Stops at the first departure and returns its path with the reason, or "" for a fit. The path
// grows on the way down: a number as the label of the second report gives `reports[1].label:
// expected string, got 5`.
std::string mismatch(const Shape& shape, const Json& value, const ShapeNames& names, const std::string& path) {
  const auto wrong = [&] { return (path.empty() ? "answer" : path) + ": expected " + kindName(shape) + ", got " + value.dump().substr(0, 80); };
  switch (shape.kind) {
    case Kind::String: return value.is_string() ? "" : wrong();
    case Kind::Number: return value.is_number() ? "" : wrong();
    case Kind::Boolean: return value.is_boolean() ? "" : wrong();
    case Kind::Null:
    case Kind::Void: return value.is_null() ? "" : wrong();
    case Kind::Unknown: return "";
    case Kind::Literal: return value == shape.literal ? "" : wrong();
    case Kind::Named: {
      const auto found = names.find(shape.name);
      if (found == names.end()) return (path.empty() ? "answer" : path) + ": no shape named " + shape.name;
      // The path is passed on unchanged, for a name adds no level to the value.
      return mismatch(*found->second, value, names, path);
    }
    case Kind::Object:
      if (!value.is_object()) return wrong();
      for (const ShapeField& field : shape.fields) {
        const auto item = value.find(field.name);
        if (item == value.end()) {
          // Optional means that the key may be absent. A null under a present key is still
          // checked, so a field that can be null has to say `| null`.
          if (field.optional) continue;
          return join(path, field.name) + ": missing";
        }
        if (auto problem = mismatch(*field.shape, *item, names, join(path, field.name)); !problem.empty()) return problem;
      }
      return "";
    case Kind::Record:
      if (!value.is_object()) return wrong();
      for (const auto& item : value.items()) {
        if (auto problem = mismatch(*shape.parts[0], item.value(), names, join(path, item.key())); !problem.empty()) return problem;
      }
      return "";
    case Kind::Array:
      if (!value.is_array()) return wrong();
      for (size_t i = 0; i < value.size(); ++i) {
        if (auto problem = mismatch(*shape.parts[0], value[i], names, path + "[" + std::to_string(i) + "]"); !problem.empty()) {
          return problem;
        }
      }
      return "";
    // Each part sees the whole value. This works for objects because keys a shape does not name
    // are let through: `{ a: string } & { b: number }` fits one object that has both.
    case Kind::Intersection:
      for (const ShapePtr& part : shape.parts) {
        if (auto problem = mismatch(*part, value, names, path); !problem.empty()) return problem;
      }
      return "";
    case Kind::Union: {
      std::string first;
      for (const ShapePtr& part : shape.parts) {
        std::string problem = mismatch(*part, value, names, path);
        if (problem.empty()) return "";
        // When nothing fits, the reason of the first member is the one told. For `ReportForm |
        // null` a broken form is thus reported by its wrong field, not as "expected null".
        if (first.empty()) first = problem;
      }
      return first;
    }
  }
  return "";
}

// A union or an intersection inside another one or as an array's element goes in parentheses, so the
// reader needn't know which binds tighter.
std::string grouped(const Shape& part, int indent) {
  const bool composite = part.kind == Kind::Union || part.kind == Kind::Intersection;
  std::string text = shapeTypeScript(part, indent);
  return composite ? "(" + text + ")" : text;
}

std::string quoteKey(const std::string& name) {
  for (char c : name) {
    if (!isWordChar(c)) return "'" + name + "'";
  }
  return name;
}

}  // namespace

ShapePtr parseShape(std::string_view text) { return Parser(text).whole(); }

// Appends to the list without clearing it, and a name met twice is added twice. It does not look
// into the shapes the names stand for.
void shapeReferences(const Shape& shape, std::vector<std::string>& names) {
  if (shape.kind == Kind::Named) names.push_back(shape.name);
  for (const ShapeField& field : shape.fields) shapeReferences(*field.shape, names);
  for (const ShapePtr& part : shape.parts) shapeReferences(*part, names);
}

std::string shapeMismatch(const Shape& shape, const Json& value, const ShapeNames& names) {
  return mismatch(shape, value, names, "");
}

std::string shapeTypeScript(const Shape& shape, int indent) {
  switch (shape.kind) {
    case Kind::Literal:
      return shape.literal.is_string() ? "'" + shape.literal.get<std::string>() + "'" : shape.literal.dump();
    case Kind::Named: return shape.name;
    case Kind::Array: {
      const Shape& element = *shape.parts[0];
      // Objects go into `Array<…>`, the rest takes the suffix. There the parentheses matter:
      // without them `(A | B)[]` would turn into `A | B[]`, a different type.
      if (element.kind == Kind::Object) return "Array<" + shapeTypeScript(element, indent) + ">";
      return grouped(element, indent) + "[]";
    }
    case Kind::Record: return "Record<string, " + shapeTypeScript(*shape.parts[0], indent) + ">";
    case Kind::Union:
    case Kind::Intersection: {
      const std::string sep = shape.kind == Kind::Union ? " | " : " & ";
      std::string text;
      for (const ShapePtr& part : shape.parts) {
        text += (text.empty() ? "" : sep) + grouped(*part, indent);
      }
      return text;
    }
    case Kind::Object: {
      // In TypeScript `{}` accepts almost any value, while this stands for an object without keys.
      if (shape.fields.empty()) return "Record<string, never>";
      // Short objects without comments stay on one line, as they would be written by hand.
      std::string inline_text = "{ ";
      bool fits = true;
      for (const ShapeField& field : shape.fields) {
        if (!field.doc.empty()) fits = false;
        inline_text += quoteKey(field.name) + (field.optional ? "?: " : ": ") + shapeTypeScript(*field.shape, indent) + "; ";
      }
      // Each field ends with "; ", so the last two characters make room for the closing brace: `{
      // a: string; ` becomes `{ a: string }`. At least one field is certain, as the empty object
      // has returned above.
      inline_text.replace(inline_text.size() - 2, 2, " }");
      // The indentation counts towards the 90: at `indent` 3 it takes 6 and leaves 84 for the
      // text. A line break inside means that a nested object did not fit, and then the outer one
      // is spread out too.
      if (fits && inline_text.size() + static_cast<size_t>(indent) * 2 <= 90 && inline_text.find('\n') == std::string::npos) {
        return inline_text;
      }
      // Fields stand one level deeper than the closing brace: four spaces against two at `indent`
      // 1. Nested types are written anew with the deeper indent, as the attempt above used the
      // outer one.
      const std::string pad(static_cast<size_t>(indent + 1) * 2, ' ');
      std::string text = "{\n";
      for (const ShapeField& field : shape.fields) {
        if (!field.doc.empty()) text += pad + "/** " + field.doc + " */\n";
        text += pad + quoteKey(field.name) + (field.optional ? "?: " : ": ") + shapeTypeScript(*field.shape, indent + 1) + "\n";
      }
      return text + std::string(static_cast<size_t>(indent) * 2, ' ') + "}";
    }
    // kindName would say `null` here, which is right for checking an answer but not for the page's
    // type.
    case Kind::Void: return "void";
    default: return kindName(shape);
  }
}

}  // namespace velun
