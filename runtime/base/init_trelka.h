// The start-up guard initializers and the pure-virtual-call handler.
#ifndef BASE_INIT_TRELKA_H_
#define BASE_INIT_TRELKA_H_

namespace base_init {

// Bodies of the "command_line_flags_parsing" and "command_line_flags_parsed"
// module initializers. No start-up routine exists in these libraries, so
// calling either is a fatal check failure.
void RequireCommandLineFlagsParsing();
void RequireCommandLineFlagsParsed();

// Ends the process with a FATAL line naming the dynamic class of `object`,
// on whose behalf an abstract operation without a body was called (from its
// constructor or destructor). A null object ends the process at once.
[[noreturn]] void HandlePureVirtualCall(const void* object);

}  // namespace base_init

#endif  // BASE_INIT_TRELKA_H_
