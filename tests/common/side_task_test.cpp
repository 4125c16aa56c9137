/*
 * Checks that a side task runs its work on another thread, that Join waits for it and rethrows the
 * work's exception on the first Join only, and that the destructor waits for work nobody joined.
 */
#include "common/side_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace quarvel {
namespace {

TEST(SideTask, JoinWaitsForTheWorkAndRethrowsItsException) {
  std::atomic<int> done{0};
  TSideTask fine([&] { done = 1; });
  fine.Join();
  EXPECT_EQ(done.load(), 1);

  TSideTask failing([] { throw std::runtime_error("on the side"); });
  try {
    failing.Join();
    FAIL() << "Join returned without the work's exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "on the side");
  }
  EXPECT_NO_THROW(failing.Join());  // rethrown once
}

TEST(SideTask, DestructorJoinsAThreadNobodyJoined) {
  std::atomic<int> done{0};
  {
    // No Join here: done is 1 afterwards only because the destructor waited for the work.
    TSideTask task([&] { done = 1; });
  }
  EXPECT_EQ(done.load(), 1);
  {
    TSideTask task([] { throw std::runtime_error("dropped"); });
  }  // no terminate
}

}  // namespace
}  // namespace quarvel
