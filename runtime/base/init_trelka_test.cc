/*
 * Checks how the process ends when an abstract operation is called on an object still under
 * construction, and when the handler gets no object. The base constructor publishes its own
 * address and calls Area() through it, which reaches the handler; the fixture then reads back what
 * the dying process logged.
 */
#include "base/init_trelka.h"

#include "base/fatal_capture_for_test.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace pure_virtual_test {

class Shape;
Shape* volatile g_shape_under_construction = nullptr;

class Shape {
 public:
  Shape();
  virtual ~Shape() = default;
  virtual double Area() const = 0;
};

// Called through a pointer the compiler cannot see through, so the call
// goes through the vtable of the object under construction.
__attribute__((noinline)) double AreaOfShapeUnderConstruction() {
  return g_shape_under_construction->Area();
}

Shape::Shape() {
  // While this constructor runs, the dynamic type is still Shape, so Square's Area() is not used
  // and the log names Shape.
  g_shape_under_construction = this;
  AreaOfShapeUnderConstruction();
}

class Square : public Shape {
 public:
  double Area() const override { return 1.0; }
};

}  // namespace pure_virtual_test

namespace {

using velmora_testing::LogEntry;

class PureVirtualCallTest : public base_testing::FatalCapture {};

TEST_F(PureVirtualCallTest, NamesTheClassThenAborts) {
  EXPECT_DEATH({ pure_virtual_test::Square square; }, "terminating");
  std::vector<LogEntry> entries = TakeEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].priority, 7);
  EXPECT_THAT(entries[0].text,
              testing::StartsWith("init_trelka.cc:1424 C++ pure virtual method on class "
                                  "pure_virtual_test::Shape invoked in constructor/destructor; "));
  EXPECT_EQ(entries[1], (LogEntry{7, "native", "terminating.\n"}));
}

TEST_F(PureVirtualCallTest, NullObjectAbortsAtOnce) {
  // The handler aborts before it logs; the empty pattern accepts whatever is on standard error.
  EXPECT_DEATH(base_init::HandlePureVirtualCall(nullptr), "");
  EXPECT_TRUE(TakeEntries().empty());
}

}  // namespace
