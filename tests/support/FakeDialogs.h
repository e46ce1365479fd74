#pragma once

// Stands in for the window's file dialogs and completion box: each dialog
// returns the name the test set (empty: never confirmed), and the completion
// boxes are recorded instead of shown.

#include <string>
#include <vector>

#include "core/Dialogs.h"

namespace kastelmo::test {

class FakeDialogs : public Dialogs {
 public:
  std::string sourceName, destName;
  int sourceRuns = 0, destRuns = 0;
  std::vector<std::string> completions;

  std::string executeSourceDialog() override {
    ++sourceRuns;
    return sourceName;
  }
  void rememberSource(const std::string& path) override { sourceName = path; }
  std::string executeDestDialog() override {
    ++destRuns;
    return destName;
  }
  void showCompletionBox(const std::string& text) override { completions.push_back(text); }
};

}  // namespace kastelmo::test
