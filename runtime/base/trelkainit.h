// Registry of named module initializers, grouped by type. Each registration
// is one static TrelkaInitializer object. This library has no start-up
// routine, so registered initializers are kept but never run.
#ifndef BASE_TRELKAINIT_H_
#define BASE_TRELKAINIT_H_

#include <string>

class TrelkaInitializer {
 public:
  using Function = void (*)();

  // Registers this object under (type, name). Another object under the same
  // type and name, or this object constructed twice, is fatal.
  TrelkaInitializer(const char* type, const char* name, Function function);

  TrelkaInitializer(const TrelkaInitializer&) = delete;
  TrelkaInitializer& operator=(const TrelkaInitializer&) = delete;

  const std::string& type() const { return type_; }
  const std::string& name() const { return name_; }
  Function function() const { return function_; }

  // The object registered under (type, name), or null.
  static TrelkaInitializer* Find(const std::string& type, const std::string& name);

 private:
  std::string type_;
  std::string name_;
  Function function_;
  bool done_;
  bool running_;
};

#endif  // BASE_TRELKAINIT_H_
