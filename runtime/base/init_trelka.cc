#include "base/init_trelka.h"

#include <cstdlib>
#include <string>
#include <typeinfo>

#include "absl/debugging/internal/demangle.h"
#include "base/logging.h"

namespace base_init {
namespace {

// Start-up state; nothing in these libraries sets it.
bool doing_command_line_flags_parsing = false;
bool after_command_line_flags_parsing = false;

constexpr char kVirtualCallHelp[] =
    "see \"Runtime support library\" in ARCHITECTURE.md on virtual calls during "
    "construction and destruction";

}  // namespace

void RequireCommandLineFlagsParsing() {
  CHECK_AT(doing_command_line_flags_parsing, "base/init_trelka.cc", 691)
      << "Can't call REQUIRE_MODULE_INITIALIZED(command_line_flags_parsing): "
         "InitTrelka does it for you.";
}

void RequireCommandLineFlagsParsed() {
  CHECK_AT(after_command_line_flags_parsing, "base/init_trelka.cc", 702)
      << "Can't call REQUIRE_MODULE_INITIALIZED(command_line_flags_parsed): "
         "InitTrelka does it for you.";
}

void HandlePureVirtualCall(const void* object) {
  if (object == nullptr) abort();
  // The object's first word is its vtable pointer; the word before the
  // vtable's first slot is its type information.
  const std::type_info* type =
      (*static_cast<const std::type_info* const* const*>(object))[-1];
  const char* mangled = type != nullptr ? type->name() : nullptr;
  if (mangled == nullptr || *mangled == '\0') {
    LOG_AT(FATAL, "base/init_trelka.cc", 1428)
        << "C++ pure virtual method invoked in constructor/destructor; " << kVirtualCallHelp;
  }
  // Type names come without the "_Z" that marks a mangled symbol.
  std::string symbol = std::string("_Z") + mangled;
  char demangled[127];
  const char* class_name = mangled;
  if (absl::debugging_internal::Demangle(symbol.c_str(), demangled, sizeof(demangled))) {
    class_name = demangled;
  }
  LOG_AT(FATAL, "base/init_trelka.cc", 1424)
      << "C++ pure virtual method on class " << class_name
      << " invoked in constructor/destructor; " << kVirtualCallHelp;
}

}  // namespace base_init

// Reached through the vtable slot of an abstract operation, so the object
// arrives as the first argument, as for any member call. (Declared here
// rather than through <cxxabi.h>, which gives it no parameter.)
extern "C" [[noreturn]] void __cxa_pure_virtual(void* object) {
  base_init::HandlePureVirtualCall(object);
}
