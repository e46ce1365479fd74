#pragma once

// A fresh, empty folder of its own for the running test, under the tests'
// scratch folder (KASTELMO_TEST_TMP), named after the test: tests run in
// parallel, each in its own folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kastelmo::test {

// |prefix| tells the test programs apart ("core-", "jpeg-", "ui_").
inline std::filesystem::path scratchFolder(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = prefix + info->test_suite_name() + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const auto dir = std::filesystem::path(KASTELMO_TEST_TMP) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace kastelmo::test
