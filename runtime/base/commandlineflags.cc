/*
 * Maps flag names to typed variables owned by their definers, and reads and writes those variables
 * as text. A definition adds an entry to the single registry; a validator is attached later
 * through the variable's address, while get and set go by name. A set parses, then validates, then
 * stores, so a refused value leaves the flag as it was. One mutex guards the registry and the
 * accesses made here; numbers and bools are also stored atomically for readers that skip it.
 */
#include "base/commandlineflags.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/logging.h"

namespace base_flags {
namespace {

enum class FlagType { kString, kInt32, kBool };

// The type says how both untyped pointers may be cast back. The variable behind value is not owned
// here, and its address serves as a second key.
struct Flag {
  const char* name;
  FlagType type;
  void* value;
  void* validator;  // StringValidator or Int32Validator, by type
};

class FlagRegistry {
 public:
  static FlagRegistry& Get() {
    // Built on first use, so a DefineFlag() call made during static initialization finds the
    // registry ready whatever the initialization order.
    static FlagRegistry registry;
    return registry;
  }

  std::mutex& mutex() { return mutex_; }

  void Add(const char* name, FlagType type, void* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // emplace keeps the existing entry and yields false for a duplicate name. Map nodes do not
    // move, so a Flag pointer stays valid as more flags are added.
    bool inserted = by_name_.emplace(name, Flag{name, type, value, nullptr}).second;
    CHECK(inserted) << "flag '" << name << "' defined twice";
  }

  // Callers hold mutex().
  Flag* FindByName(const std::string& name) {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &it->second;
  }
  Flag* FindByValue(const void* value) {
    for (auto& entry : by_name_) {
      if (entry.second.value == value) return &entry.second;
    }
    return nullptr;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Flag> by_name_;
};

bool ParseInt32(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  // strtoll reports overflow through errno, so it is cleared first and the caller's value is put
  // back afterwards.
  int saved_errno = errno;
  errno = 0;
  char* end = nullptr;
  // Base 0 reads "0x10" as 16 and "010" as 8. Text without digits or with trailing characters,
  // such as "4x", fails the *end test.
  long long parsed = strtoll(text.c_str(), &end, 0);
  bool ok = errno == 0 && end != nullptr && *end == '\0' && parsed >= INT32_MIN &&
            parsed <= INT32_MAX;
  errno = saved_errno;
  if (ok) *out = static_cast<int32_t>(parsed);
  return ok;
}

bool ParseBool(const std::string& text, bool* out) {
  static const char* const kTrue[] = {"1", "t", "true", "y", "yes"};
  static const char* const kFalse[] = {"0", "f", "false", "n", "no"};
  for (const char* t : kTrue) {
    if (text == t) return *out = true, true;
  }
  for (const char* f : kFalse) {
    if (text == f) return *out = false, true;
  }
  return false;
}

bool RegisterValidator(const void* flag_value, FlagType type, void* validator) {
  FlagRegistry& registry = FlagRegistry::Get();
  std::lock_guard<std::mutex> lock(registry.mutex());
  Flag* flag = registry.FindByValue(flag_value);
  // A flag of another type is refused as well: SetCommandLineOption() would otherwise cast the
  // validator to the wrong function type.
  if (flag == nullptr || flag->type != type) {
    LOG_AT(WARNING, "base/commandlineflags.cc", 949)
        << "Ignoring RegisterValidateFunction() for flag pointer " << flag_value
        << ": no flag found at that address";
    return false;
  }
  // Comes before the conflict test so that registering the same function again succeeds.
  if (flag->validator == validator) return true;
  if (flag->validator != nullptr && validator != nullptr) {
    LOG_AT(WARNING, "base/commandlineflags.cc", 957)
        << "Ignoring RegisterValidateFunction() for flag '" << flag->name
        << "': validate-fn already registered";
    return false;
  }
  flag->validator = validator;
  return true;
}

}  // namespace

void DefineFlag(const char* name, std::string* value) {
  FlagRegistry::Get().Add(name, FlagType::kString, value);
}
void DefineFlag(const char* name, int32_t* value) {
  FlagRegistry::Get().Add(name, FlagType::kInt32, value);
}
void DefineFlag(const char* name, bool* value) {
  FlagRegistry::Get().Add(name, FlagType::kBool, value);
}

bool SetCommandLineOption(const char* name, const std::string& value) {
  FlagRegistry& registry = FlagRegistry::Get();
  std::lock_guard<std::mutex> lock(registry.mutex());
  Flag* flag = registry.FindByName(name);
  if (flag == nullptr) return false;
  switch (flag->type) {
    case FlagType::kString: {
      // The validator runs with the non-recursive registry mutex held, so it must not call the
      // locking functions here. The flag still has its old value at that point.
      auto validate = reinterpret_cast<StringValidator>(flag->validator);
      if (validate != nullptr && !validate(flag->name, value)) return false;
      *static_cast<std::string*>(flag->value) = value;
      return true;
    }
    case FlagType::kInt32: {
      int32_t parsed = 0;
      if (!ParseInt32(value, &parsed)) return false;
      auto validate = reinterpret_cast<Int32Validator>(flag->validator);
      if (validate != nullptr && !validate(flag->name, parsed)) return false;
      // Read without the lock by the verbose-log checks.
      __atomic_store_n(static_cast<int32_t*>(flag->value), parsed, __ATOMIC_RELAXED);
      return true;
    }
    // No validator is asked, as RegisterValidateFunction() has no bool overload.
    case FlagType::kBool: {
      bool parsed = false;
      if (!ParseBool(value, &parsed)) return false;
      __atomic_store_n(static_cast<bool*>(flag->value), parsed, __ATOMIC_RELAXED);
      return true;
    }
  }
  return false;
}

bool GetCommandLineOption(const char* name, std::string* value) {
  FlagRegistry& registry = FlagRegistry::Get();
  std::lock_guard<std::mutex> lock(registry.mutex());
  Flag* flag = registry.FindByName(name);
  if (flag == nullptr) return false;
  switch (flag->type) {
    case FlagType::kString:
      *value = *static_cast<std::string*>(flag->value);
      break;
    case FlagType::kInt32:
      *value = std::to_string(__atomic_load_n(static_cast<int32_t*>(flag->value), __ATOMIC_RELAXED));
      break;
    case FlagType::kBool:
      *value = __atomic_load_n(static_cast<bool*>(flag->value), __ATOMIC_RELAXED) ? "true" : "false";
      break;
  }
  return true;
}

}  // namespace base_flags

// The overload picks the FlagType, which must match the validator's real signature for the later
// cast back.
bool RegisterValidateFunction(const std::string* flag, base_flags::StringValidator validate) {
  return base_flags::RegisterValidator(flag, base_flags::FlagType::kString,
                                       reinterpret_cast<void*>(validate));
}

bool RegisterValidateFunction(const int32_t* flag, base_flags::Int32Validator validate) {
  return base_flags::RegisterValidator(flag, base_flags::FlagType::kInt32,
                                       reinterpret_cast<void*>(validate));
}
