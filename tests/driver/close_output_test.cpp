// Closing an output file reports lost writes instead of passing them as success.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "data/fatal.h"
#include "driver/console.h"
#include "driver/run.h"

namespace oxlan {
namespace {

// Both tests hand close_output a real stdio stream, one on /dev/full and one on a temporary file,
// and check the message, the status and that the handle ends up empty.
TEST(CloseOutput, AFullDiskEndsTheRunNamingTheFile) {
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);  // the failure waits for a key
  OutputFile full(std::fopen("/dev/full", "w"));
  ASSERT_TRUE(full);
  // The text fits in the stdio buffer, so this call raises no error; the write fails only when the
  // buffer is flushed during the close.
  std::fputs("a few bytes that stay in the buffer\n", full.get());
  testing::internal::CaptureStdout();
  // Zero stays if nothing is thrown, so the later check for -1 also proves the throw.
  int status = 0;
  try {
    close_output(full, "x.ps");
  } catch (const ProgramExit& e) {
    show_in_dialogue(e);
    status = e.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Cannot write to file x.ps. The disk may be full.\nPress Enter to end this program!");
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(full);
}

TEST(CloseOutput, ASuccessfulWriteClosesQuietly) {
  // The process id keeps test processes running at the same time off each other's file.
  const std::string path = testing::TempDir() + "oxlan-close-" + std::to_string(::getpid()) + ".txt";
  OutputFile file(std::fopen(path.c_str(), "w"));
  ASSERT_TRUE(file);
  std::fputs("text\n", file.get());
  close_output(file, path);
  EXPECT_FALSE(file);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace oxlan
