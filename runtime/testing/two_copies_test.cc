// Loads two shared libraries that each carry their own copy of the runtime
// and checks that each copy keeps its own flags, `vmodule` table,
// initializer registry and per-thread slots, while Abseil's process-wide
// hooks are installed once.
#include <dlfcn.h>

#include <cstddef>
#include <string>

#include "absl/flags/reflection.h"
#include "gtest/gtest.h"

namespace {

struct RuntimeCopy {
  explicit RuntimeCopy(const char* file) {
    // Kept loaded: the copy that installed Abseil's hooks must outlive them.
    handle = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return;
    set_flag = reinterpret_cast<bool (*)(const char*, const char*)>(dlsym(handle, "RuntimeCopy_SetFlag"));
    get_flag = reinterpret_cast<bool (*)(const char*, char*, size_t)>(dlsym(handle, "RuntimeCopy_GetFlag"));
    vlog_on = reinterpret_cast<bool (*)(int)>(dlsym(handle, "RuntimeCopy_VlogOn"));
    owns_process_hooks = reinterpret_cast<bool (*)()>(dlsym(handle, "RuntimeCopy_OwnsProcessHooks"));
    new_slot = reinterpret_cast<int (*)()>(dlsym(handle, "RuntimeCopy_NewPerThreadSlot"));
    has_logging_initializer =
        reinterpret_cast<bool (*)()>(dlsym(handle, "RuntimeCopy_HasLoggingInitializer"));
  }
  bool Loaded() const {
    return handle != nullptr && set_flag && get_flag && vlog_on && owns_process_hooks &&
           new_slot && has_logging_initializer;
  }
  std::string Flag(const char* name) const {
    char buffer[256];
    return get_flag(name, buffer, sizeof(buffer)) ? buffer : "<unknown>";
  }

  void* handle = nullptr;
  bool (*set_flag)(const char*, const char*) = nullptr;
  bool (*get_flag)(const char*, char*, size_t) = nullptr;
  bool (*vlog_on)(int) = nullptr;
  bool (*owns_process_hooks)() = nullptr;
  int (*new_slot)() = nullptr;
  bool (*has_logging_initializer)() = nullptr;
};

TEST(TwoRuntimeCopiesTest, EachCopyKeepsItsOwnState) {
  RuntimeCopy a(RUNTIME_COPY_A);
  ASSERT_TRUE(a.Loaded()) << dlerror();
  RuntimeCopy b(RUNTIME_COPY_B);
  ASSERT_TRUE(b.Loaded()) << dlerror();

  EXPECT_TRUE(a.owns_process_hooks());
  EXPECT_FALSE(b.owns_process_hooks());
  EXPECT_NE(absl::FindCommandLineFlag("tracer_debug_refcounts"), nullptr);

  EXPECT_TRUE(a.set_flag("vmodule", "probe_site=1"));
  EXPECT_TRUE(b.set_flag("vmodule", "probe_*=3"));
  EXPECT_EQ(a.Flag("vmodule"), "probe_site=1");
  EXPECT_EQ(b.Flag("vmodule"), "probe_*=3");
  EXPECT_TRUE(a.vlog_on(1));
  EXPECT_FALSE(a.vlog_on(2));
  EXPECT_TRUE(b.vlog_on(3));
  EXPECT_FALSE(b.vlog_on(4));

  EXPECT_TRUE(a.set_flag("log_verbosity", "2"));
  EXPECT_EQ(a.Flag("log_verbosity"), "2");
  EXPECT_EQ(b.Flag("log_verbosity"), "0");

  // Own initializer registries (both registered "logging" without a
  // duplicate failure) and own slot tables.
  EXPECT_TRUE(a.has_logging_initializer());
  EXPECT_TRUE(b.has_logging_initializer());
  EXPECT_EQ(a.new_slot(), 0);
  EXPECT_EQ(b.new_slot(), 0);
  EXPECT_EQ(a.new_slot(), 1);
}

}  // namespace
