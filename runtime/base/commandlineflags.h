// This library's private flag registry. Each library that carries a copy of
// the runtime has its own registry and flag values; nothing here touches
// Abseil's process-wide flags, so two copies never clash.
#ifndef BASE_COMMANDLINEFLAGS_H_
#define BASE_COMMANDLINEFLAGS_H_

#include <cstdint>
#include <string>

namespace base_flags {

using StringValidator = bool (*)(const char* flag_name, const std::string& value);
using Int32Validator = bool (*)(const char* flag_name, int32_t value);

// Adds a flag whose value lives at `value` (which outlives the registry).
// Registering a second flag of one name is a fatal check failure.
void DefineFlag(const char* name, std::string* value);
void DefineFlag(const char* name, int32_t* value);
void DefineFlag(const char* name, bool* value);

// Parses `value` for the flag's type, runs its validator and stores it.
// False (and nothing changes) for an unknown flag, an unparsable value or a
// value the validator rejects.
bool SetCommandLineOption(const char* name, const std::string& value);

// The flag's current value as text; false for an unknown flag.
bool GetCommandLineOption(const char* name, std::string* value);

}  // namespace base_flags

// Installs `validate` for the flag whose value lives at `flag`. False (with
// a warning) when no flag lives there or it already has another validator;
// a null validator removes the present one.
bool RegisterValidateFunction(const std::string* flag, base_flags::StringValidator validate);
bool RegisterValidateFunction(const int32_t* flag, base_flags::Int32Validator validate);

#endif  // BASE_COMMANDLINEFLAGS_H_
