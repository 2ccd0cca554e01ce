// The fixture of the tests that run the program: each test gets a fresh folder for the run, below
// one of its own for what the test keeps apart from the run, both below the folder that the tests
// start in (the build's), so that two builds never share one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace repdigit::test {

class RunFolder : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::ranges::replace(name, '/', '_');  // parameterised tests have names like Table/Answers/3
    root_ = std::filesystem::current_path() / "runs" / ("repdigit-" + name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(dir());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path dir() const { return root_ / "run"; }
  std::filesystem::path root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace repdigit::test
