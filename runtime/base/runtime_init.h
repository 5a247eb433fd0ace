// What this copy of the library set up when it loaded.
#ifndef BASE_RUNTIME_INIT_H_
#define BASE_RUNTIME_INIT_H_

namespace base_runtime {

// True when this copy was the first in the process and so installed the
// process-wide Abseil hooks, flags-usage normalizer, zone-info factory and
// retired flag; false in every later copy, which leaves them alone.
bool OwnsProcessHooks();

}  // namespace base_runtime

#endif  // BASE_RUNTIME_INIT_H_
