# Cross build for the phones: 32-bit ARMv7-A, hard-float, NEON, against the
# Debian armhf sysroot that tools/make-armhf-sysroot unpacks. Tests and the
# build-time tools built for the target run under qemu-arm from that sysroot.
#
#   tools/make-armhf-sysroot build-armhf-sysroot
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=tools/cmake/armhf-toolchain.cmake
#
# KC_ARMHF_SYSROOT overrides the sysroot's place (default: the make target's).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

if(NOT KC_ARMHF_SYSROOT)
  get_filename_component(KC_ARMHF_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../../build-armhf-sysroot/root ABSOLUTE)
endif()
set(KC_ARMHF_SYSROOT ${KC_ARMHF_SYSROOT} CACHE PATH "The armhf sysroot")
if(NOT EXISTS ${KC_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf/libc.so.6)
  message(FATAL_ERROR "No armhf sysroot at ${KC_ARMHF_SYSROOT}: run tools/make-armhf-sysroot first")
endif()
set(CMAKE_SYSROOT ${KC_ARMHF_SYSROOT})

set(triple arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})

# -Wno-psabi: GCC notes the parameter-passing change of GCC 7 for some
# aggregates; both sides of every call are built here with the same compiler.
set(kc_arm_flags "-march=armv7-a -mfpu=neon -mfloat-abi=hard -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${kc_arm_flags}")
set(CMAKE_CXX_FLAGS_INIT "${kc_arm_flags}")

# Libraries and headers from the sysroot only; programs (protoc, the nanopb
# generator, javac) from the host.
set(CMAKE_FIND_ROOT_PATH ${KC_ARMHF_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L makes the emulator's loader and every absolute path the guest opens look
# in the sysroot first, so /lib/ld-linux-armhf.so.3 is the armhf one.
find_program(KC_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KC_QEMU_ARM} -L ${KC_ARMHF_SYSROOT})

# The JVM the tests run on: Debian's armhf OpenJDK, under the same emulator.
set(KC_TARGET_JAVA_HOME ${KC_ARMHF_SYSROOT}/usr/lib/jvm/java-17-openjdk-armhf)
