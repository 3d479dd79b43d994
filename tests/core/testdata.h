// Test helper: the shared test data folder, chosen by the build option
// BREVINK_TESTDATA_DIR. A checkout without it still passes its own tests: a
// test that needs a folder of it skips, naming the path, except under CI (the
// CI environment variable set and not empty), where the data must be there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace brevink::testdata {

inline std::filesystem::path folder(const char* name) {
  return std::filesystem::path(BREVINK_TESTDATA) / name;
}

inline bool required() {
  const char* ci = std::getenv("CI");
  return ci && *ci;
}

}  // namespace brevink::testdata

// Skips the calling test (fails it under CI) when the folder `path` is absent.
#define BREVINK_REQUIRE_TESTDATA(path)                                                           \
  do {                                                                                           \
    if (!std::filesystem::is_directory(path)) {                                                  \
      if (::brevink::testdata::required()) FAIL() << "test data not found under CI: " << (path); \
      GTEST_SKIP() << "test data not found: " << (path);                                         \
    }                                                                                            \
  } while (false)
