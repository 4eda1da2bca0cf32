// Runs of all five methods at several thread counts, for the tests that
// compare their outputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "e2e/harness.h"

namespace oxlan::e2e {

// Sets or clears an environment variable for the runs of one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

inline RunResult run_all_methods(const std::string& name, const std::string& content, const std::optional<std::string>& threads) {
  const ScopedEnv env("OXLAN_THREADS", threads);
  RunOptions options;
  options.files = {{name, content}};
  options.timeout_seconds = 900;
  return run_oxlan_with(name + "\n\n", options);
}

// Runs all five methods at 1, 2 and all threads and expects the same results.
inline void expect_same_at_every_thread_count(const std::string& name, const std::string& content) {
  const RunResult one = run_all_methods(name, content, "1");
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  for (const std::optional<std::string>& threads : {std::optional<std::string>("2"), std::optional<std::string>()}) {
    SCOPED_TRACE(threads.value_or("all"));
    const RunResult r = run_all_methods(name, content, threads);
    EXPECT_EQ(r.status, one.status);
    EXPECT_EQ(r.out, one.out);
    EXPECT_EQ(r.err, one.err);
    EXPECT_EQ(r.files, one.files);
  }
}

}  // namespace oxlan::e2e
