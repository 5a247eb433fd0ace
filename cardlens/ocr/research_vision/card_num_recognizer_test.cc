#include "ocr/research_vision/card_num_recognizer.h"

#include <gtest/gtest.h>

namespace research_vision {
namespace {

TEST(Placeholder, Builds) {}

}  // namespace
}  // namespace research_vision
