#include "core/journal/computed_fields.hpp"

#include <gtest/gtest.h>

#include "core/journal/significance.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

std::string typeId(const Repository& repo, const char* code) {
  for (const Row& type : loadTypes(repo)) {
    if (type["code"] == code) return type["id"].get<std::string>();
  }
  return "";
}

TEST(ComputedFields, LoadPointsFollowMinutesAndIntensity) {
  RepoFixture f;  // a fresh database starts with the diabetes program and its load types
  struct Case {
    const char* type;
    Json data;
    Json assumed;
    Json points;  // null: absent
    Json assumed_after;
  };
  const Case cases[] = {
      {"strength", {{"minutes", 30}, {"intensity", "высокая"}}, Json::array(), 60, Json::array()},
      {"strength", {{"minutes", 30}}, Json::array(), nullptr, Json::array()},
      {"strength", {{"minutes", 30}, {"intensity", "умеренная"}}, {"minutes"}, 30, {"minutes", "points"}},
      {"strength", {{"minutes", 20}, {"intensity", "высокая"}}, {"intensity"}, 40, {"intensity", "points"}},
      // Given points are replaced, or dropped with their inputs; an old assumption mark goes with them.
      {"strength", {{"minutes", 10}, {"intensity", "лёгкая"}, {"points", 999}}, {"points"}, 5, Json::array()},
      {"strength", {{"intensity", "лёгкая"}, {"points", 7}}, {"points"}, nullptr, Json::array()},
      {"cardio", {{"minutes", 7.33}, {"intensity", "лёгкая"}, {"km", 1.2}}, Json::array(), 3.7, Json::array()},
      {"cardio", {{"minutes", 15}, {"intensity", "бешеная"}}, Json::array(), nullptr, Json::array()},
  };
  for (const auto& c : cases) {
    Json record = {{"type_id", typeId(*f.repo, c.type)}, {"data", c.data}, {"assumed", c.assumed}};
    Json out = computeFields(*f.repo, record);
    if (c.points.is_null()) {
      EXPECT_FALSE(out["data"].contains("points")) << c.data;
    } else {
      EXPECT_DOUBLE_EQ(out["data"].value("points", -1.0), c.points.get<double>()) << c.data;
    }
    EXPECT_EQ(out["assumed"], c.assumed_after) << c.data;
  }
  // A type without formulas leaves the record exactly as it was.
  Json glucose = {{"type_id", typeId(*f.repo, "glucose")}, {"data", {{"value", 6.1}}}};
  EXPECT_EQ(computeFields(*f.repo, glucose), glucose);
}

TEST(Significance, AbsoluteThresholdFirstThenRelative) {
  const Json weight = {{"threshold_abs", 1}, {"threshold_rel", 0.5}};
  const Json glucose = {{"threshold_rel", 0.2}};
  const Json plain = Json::object();
  struct Case {
    const Json* type;
    double a, b;
    bool significant;
  };
  const Case cases[] = {
      {&weight, 90, 91, true},     // exactly the absolute threshold
      {&weight, 5.3, 6.3, true},   // the same in numbers binary arithmetic does not hold exactly
      {&weight, 90, 90.9, false},  // the relative threshold is not consulted
      {&glucose, 5, 6, false},     // 1 < 0.2 × 5.5
      {&glucose, 5, 6.2, true},   {&glucose, 6, 5, false},  // order does not matter
      {&plain, 10, 12, false},                              // default 0.2 of 11 = 2.2
      {&plain, 10, 12.5, true},
  };
  for (const auto& c : cases) EXPECT_EQ(isSignificant(*c.type, c.a, c.b), c.significant) << c.a << " → " << c.b;
  EXPECT_TRUE(hasThreshold(glucose));
  EXPECT_FALSE(hasThreshold(Json{{"threshold_rel", nullptr}}));
}

}  // namespace
}  // namespace velun
