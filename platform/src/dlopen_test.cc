// Finds the sensor manager entry points the way the estimator does: by
// opening the platform library by name and looking them up.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(VelmoraDlopenTest, FindsSensorManagerEntryPoints) {
  void* lib = dlopen("libvelmora.so", RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_NE(dlsym(lib, "VSensorManager_getInstance"), nullptr);
  const bool expect_package_instance = std::string(getenv("EXPECT_PACKAGE_INSTANCE")) == "1";
  EXPECT_EQ(dlsym(lib, "VSensorManager_getInstanceForPackage") != nullptr,
            expect_package_instance);
}
