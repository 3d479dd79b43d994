#include <gtest/gtest.h>

#include <string>

#include "definition_file_support.h"
#include "yaml/resources_file.h"

namespace brevink {
namespace {

using testing::document_of;

// "arg=rule, ...; additional actions".
std::string describe_resource(const ResourceDefinition& definition) {
  std::string out;
  for (const FieldRule& arg : definition.args) {
    out += (out.empty() ? "" : ", ") + arg.name + "=" + std::string(wildcard_name(arg.rule));
  }
  out += ";";
  for (Action action : definition.additional_actions) {
    out += " " + std::string(kActionNames[static_cast<int>(action)]);
  }
  return out;
}

std::string load(std::string_view text) {
  const YamlDocument document = document_of(text);
  Result<ResourceDefinitionMap> loaded = resources_from_document(document.root());
  return testing::describe_map_or_error(loaded, describe_resource);
}

struct Case {
  std::string text;
  std::string expected;
};

TEST(ResourcesFile, ReadsEntriesInDocumentOrder) {
  const Case cases[] = {
      {"{}", ""},
      {"{rf_jobs: {}}", "rf_jobs = ;"},
      {"rf_jobs:\n  team: specified\n  job: partial_wildcard\n  additional_actions: [deploy]\n"
       "rf_builds: {org: wildcard}\n",
       "rf_jobs = team=specified, job=partial_wildcard; deploy | rf_builds = org=wildcard;"},
      // additional_actions stands anywhere among the arguments and is left out of them.
      {"{rf_jobs: {b: wildcard, additional_actions: [execute, d], a: specified}}",
       "rf_jobs = b=wildcard, a=specified; execute d"},
      {"{rf_jobs: {additional_actions: [r, r]}}", "rf_jobs = ; r r"},
      {"{rf_jobs: {additional_actions: []}}", "rf_jobs = ;"},
      // Only the exact key is the action list; quoting is gone, case and blanks count.
      {"{rf_jobs: {'additional_actions ': wildcard, Additional_actions: specified}}",
       "rf_jobs = additional_actions =wildcard, Additional_actions=specified;"},
      {"{rf_jobs: {\"team\": 'specified'}}", "rf_jobs = team=specified;"},
      // The reader merges repeated keys: the first position, the last value.
      {"{rf_jobs: {team: specified}, rf_other: {}, rf_jobs: {x: wildcard}}",
       "rf_jobs = x=wildcard; | rf_other = ;"},
      {"{rf_jobs: {team: specified, team: wildcard}}", "rf_jobs = team=wildcard;"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.text), c.expected) << c.text;
}

TEST(ResourcesFile, FormatErrorsNameTheNodeAndItsHostType) {
  const std::string rules = "must be one of 'wildcard', 'partial_wildcard' or 'specified'";
  const Case cases[] = {
      {"", "Type: resources: the document is empty, expected a mapping at the top level"},
      {"# only a comment\n", "Type: resources: the document is empty, expected a mapping at the top level"},
      {"[a]", "Type: resources: expected a mapping at the top level, found list (line 1, column 1)"},
      {"\n  just text", "Type: resources: expected a mapping at the top level, found str (line 2, column 3)"},
      {"{1: {}}", "Type: resource names must be strings, found int (line 1, column 2)"},
      {"{rf_a: {}, true: {}}", "Type: resource names must be strings, found bool (line 1, column 12)"},
      {"{rf_jobs: [a]}",
       "Type: resource 'rf_jobs': expected a mapping of arguments, found list (line 1, column 11)"},
      {"{rf_jobs: 2001-12-14}",
       "Type: resource 'rf_jobs': expected a mapping of arguments, found date (line 1, column 11)"},
      {"{rf_jobs: 2001-12-14 21:59:43.10 -05:00}",
       "Type: resource 'rf_jobs': expected a mapping of arguments, found datetime (line 1, column 11)"},
      {"{rf_jobs: yes}",
       "Type: resource 'rf_jobs': expected a mapping of arguments, found bool (line 1, column 11)"},
      {"{rf_jobs: 1.5}",
       "Type: resource 'rf_jobs': expected a mapping of arguments, found float (line 1, column 11)"},
      {"{rf_jobs: ~}",
       "Type: resource 'rf_jobs': expected a mapping of arguments, found NoneType (line 1, column 11)"},
      {"{rf_jobs: {1.5: wildcard}}",
       "Type: resource 'rf_jobs': argument names must be strings, found float (line 1, column 12)"},
      {"{rf_jobs: {team: Specified}}",
       "Value: resource 'rf_jobs': argument 'team' " + rules + " (line 1, column 18)"},
      {"{rf_jobs: {team: null}}",
       "Value: resource 'rf_jobs': argument 'team' " + rules + " (line 1, column 18)"},
      {"{rf_jobs: {team: 1}}",
       "Value: resource 'rf_jobs': argument 'team' " + rules + " (line 1, column 18)"},
      {"{rf_jobs: {team: [specified]}}",
       "Value: resource 'rf_jobs': argument 'team' " + rules + " (line 1, column 18)"},
      {"{rf_jobs: {additional_actions: deploy}}",
       "Type: resource 'rf_jobs': additional_actions must be a list, found str (line 1, column 32)"},
      {"{rf_jobs: {additional_actions: {r: 1}}}",
       "Type: resource 'rf_jobs': additional_actions must be a list, found dict (line 1, column 32)"},
      {"{rf_jobs: {additional_actions: [d, x]}}",
       "Value: resource 'rf_jobs': invalid additional action (line 1, column 36)"},
      {"{rf_jobs: {additional_actions: [1]}}",
       "Value: resource 'rf_jobs': invalid additional action (line 1, column 33)"},
      {"{rf_jobs: {additional_actions: [Deploy]}}",
       "Value: resource 'rf_jobs': invalid additional action (line 1, column 33)"},
      // Errors come in document order: the first entry's error wins.
      {"{rf_jobs: {team: x}, 1: {}}",
       "Value: resource 'rf_jobs': argument 'team' " + rules + " (line 1, column 18)"},
      // Columns count characters, not bytes.
      {"rf_\xC3\xA9t\xC3\xA9: {}\nrf_na\xC3\xAFve: {team: bad}\n",
       "Value: resource 'rf_na\xC3\xAFve': argument 'team' " + rules + " (line 2, column 18)"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.text), c.expected) << c.text;
}

// A name with no value is a null whose node stands right after the colon.
TEST(ResourcesFile, AnEntryWithoutValueIsANull) {
  EXPECT_EQ(load("rf_first: {}\nrf_jobs:\nrf_last: {}\n"),
            "Type: resource 'rf_jobs': expected a mapping of arguments, found NoneType (line 2, column 9)");
}

TEST(ResourcesFile, DefinitionsAreExplicitAndShareTheInternedType) {
  const YamlDocument document = document_of("{rf_shared: {team: specified, env: wildcard}}");
  Result<ResourceDefinitionMap> first = resources_from_document(document.root());
  Result<ResourceDefinitionMap> second = resources_from_document(document.root());
  ASSERT_TRUE(first.ok() && second.ok());
  const auto& a = first->at("rf_shared");
  const auto& b = second->at("rf_shared");
  EXPECT_NE(a, b);
  EXPECT_EQ(a->resource_type, b->resource_type);
  EXPECT_EQ(a->resource_type,
            intern_resource_type("rf_shared", std::vector<FieldRule>{{"env", Wildcard::Wildcard},
                                                                     {"team", Wildcard::Specified}}));
  EXPECT_TRUE(a->is_explicit);
  EXPECT_EQ(*a->resource_name, "rf_shared");
}

}  // namespace
}  // namespace brevink
