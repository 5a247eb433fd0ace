// Test sink for debug matrices: records every name with its data.
#ifndef MOTION_TESTING_RECORDING_DEBUG_LOGGER_H_
#define MOTION_TESTING_RECORDING_DEBUG_LOGGER_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "motion/debug/debug_matrix_logger_interface.h"

namespace motion {
namespace testing {

// Keeps a copy of each logged matrix so that tests can check names, timestamps and values
// afterwards. The three LogMatrix() overloads pass through Add(), which widens the elements to
// double and tags the record with the source type; the last argument is ignored. Records stay in
// call order.
class RecordingDebugLogger : public debug::DebugMatrixLoggerInterface {
 public:
  struct Record {
    std::string name;
    int64_t timestamp_ns;
    std::vector<double> data;
    int32_t rows;
    int32_t cols;
    char type;  // 'f', 'd' or 'i'
  };

  void LogMatrix(const std::string& name, int64_t t, const float* data, int32_t rows, int32_t cols,
                 int32_t) override {
    Add(name, t, data, rows, cols, 'f');
  }
  void LogMatrix(const std::string& name, int64_t t, const double* data, int32_t rows,
                 int32_t cols, int32_t) override {
    Add(name, t, data, rows, cols, 'd');
  }
  void LogMatrix(const std::string& name, int64_t t, const int32_t* data, int32_t rows,
                 int32_t cols, int32_t) override {
    Add(name, t, data, rows, cols, 'i');
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Record& r : records) names.push_back(r.name);
    return names;
  }
  // Returns the earliest record of that name, or null. The pointer goes stale when a later
  // LogMatrix() makes the vector reallocate.
  const Record* Find(const std::string& name) const {
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const Record& r) { return r.name == name; });
    return it == records.end() ? nullptr : &*it;
  }

  std::vector<Record> records;

 private:
  template <typename T>
  void Add(const std::string& name, int64_t t, const T* data, int32_t rows, int32_t cols,
           char type) {
    // Copies rows * cols elements in memory order, so the caller may reuse its buffer. Both float
    // and int32_t values fit a double exactly.
    records.push_back(Record{name, t, std::vector<double>(data, data + rows * cols), rows, cols,
                             type});
  }
};

}  // namespace testing
}  // namespace motion

#endif  // MOTION_TESTING_RECORDING_DEBUG_LOGGER_H_
