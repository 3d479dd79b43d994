#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/role_args.h"

namespace brevink {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs zip(std::vector<std::string> names, std::string_view signature) {
  Pairs pairs;
  for (const auto& [name, value] : zip_signature_args(names, signature)) pairs.emplace_back(name, value);
  return pairs;
}

TEST(ZipSignatureArgs, PairsValuesAfterTheFirstSlash) {
  const std::vector<std::string> names = {"org", "region"};
  EXPECT_EQ(zip(names, "admin/acme,eu"), (Pairs{{"org", "acme"}, {"region", "eu"}}));
  EXPECT_EQ(zip(names, "admin/acme"), (Pairs{{"org", "acme"}}));
  EXPECT_EQ(zip(names, "admin/"), Pairs{});
  EXPECT_EQ(zip(names, "admin"), Pairs{});
  EXPECT_EQ(zip(names, "admin/acme,eu,x"), (Pairs{{"org", "acme"}, {"region", "eu"}}));
  EXPECT_EQ(zip(names, "admin/a/b,c"), (Pairs{{"org", "a/b"}, {"region", "c"}}));
  EXPECT_EQ(zip(names, "admin/a,"), (Pairs{{"org", "a"}, {"region", ""}}));
  EXPECT_EQ(zip({"org", "region", "team"}, "admin/a,,c"),
            (Pairs{{"org", "a"}, {"region", ""}, {"team", "c"}}));
  EXPECT_EQ(zip({}, "admin/a,b"), Pairs{});
}

TEST(ZipSignatureArgs, ARepeatedNameKeepsItsPlaceAndTakesTheLaterValue) {
  EXPECT_EQ(zip({"org", "org"}, "admin/a,b"), (Pairs{{"org", "b"}}));
  EXPECT_EQ(zip({"org", "env", "org"}, "admin/a,b,c"), (Pairs{{"org", "c"}, {"env", "b"}}));
}

}  // namespace
}  // namespace brevink
