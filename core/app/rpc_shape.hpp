#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace velun {

// The shape of an operation's answer, written in the page's own type notation (a subset of TypeScript):
// `string`, `number`, `boolean`, `null`, `unknown`, `void`, literals ('day', 1, -1, true), `{ a: T; b?: T }`,
// `T[]`, `Array<T>`, `Record<string, T>`, `A | B`, `A & B`, parentheses and names of shared shapes.
// `/** … */` before a field is kept as its comment. One text serves both the page's generated types and
// the check of real answers, so the two cannot drift apart.

struct Shape;
using ShapePtr = std::shared_ptr<const Shape>;

struct ShapeField {
  std::string name;
  bool optional = false;
  std::string doc;
  ShapePtr shape;
};

struct Shape {
  enum class Kind { String, Number, Boolean, Null, Unknown, Void, Literal, Object, Array, Record, Union, Intersection, Named };
  Kind kind = Kind::Unknown;
  Json literal;                   // Literal
  std::vector<ShapeField> fields;  // Object
  std::vector<ShapePtr> parts;     // Array, Record: one; Union, Intersection: two or more
  std::string name;                // Named
};

/// Reads a shape; throws std::invalid_argument naming the place of the first mistake.
[[nodiscard]] ShapePtr parseShape(std::string_view text);

/// Shared shapes by name, for `Named` references.
using ShapeNames = std::map<std::string, ShapePtr, std::less<>>;

/// Every name the shape refers to, in the order met.
void shapeReferences(const Shape& shape, std::vector<std::string>& names);

/// Where `value` departs from `shape` ("rows[2].badge: не boolean"), or "" when it fits. Keys the shape
/// does not name are allowed: the page reads what it declares.
[[nodiscard]] std::string shapeMismatch(const Shape& shape, const Json& value, const ShapeNames& names);

/// The shape as a TypeScript type; `indent` is the depth of the line it starts on.
[[nodiscard]] std::string shapeTypeScript(const Shape& shape, int indent = 0);

}  // namespace velun
