// Tests that fail on purpose, each in its own way, to show that every way
// fails a run under wine. They are no part of the suite: CTest runs each one
// alone and expects its failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

TEST(FailOnPurpose, WritesThroughANullPointer) {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST(FailOnPurpose, Aborts) { std::abort(); }

TEST(FailOnPurpose, ThrowsOnAThreadOfItsOwn) {
  std::thread([] { throw std::runtime_error("on purpose"); }).join();
}

TEST(FailOnPurpose, FailsAnAssertion) { EXPECT_EQ(1 + 1, 3); }

}  // namespace
