# Cross-build for the unit's ARM: Debian's arm-linux-gnueabi toolchain (g++-arm-linux-gnueabi)
# and an armel sysroot holding the -dev packages of the libraries we link (scripts/make-arm-sysroot
# makes it). The sysroot is build/armel-sysroot unless ZENTAR_ARM_SYSROOT names another.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZENTAR_ARM_TRIPLET arm-linux-gnueabi)

set(CMAKE_C_COMPILER ${ZENTAR_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZENTAR_ARM_TRIPLET}-g++)

if(NOT ZENTAR_ARM_SYSROOT)
  if(DEFINED ENV{ZENTAR_ARM_SYSROOT})
    set(ZENTAR_ARM_SYSROOT $ENV{ZENTAR_ARM_SYSROOT})
  else()
    get_filename_component(ZENTAR_ARM_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/armel-sysroot ABSOLUTE)
  endif()
endif()
set(ZENTAR_ARM_SYSROOT ${ZENTAR_ARM_SYSROOT} CACHE PATH "armel sysroot (scripts/make-arm-sysroot)")
if(NOT EXISTS ${ZENTAR_ARM_SYSROOT}/usr/include/libxml2)
  message(FATAL_ERROR "No armel sysroot at ${ZENTAR_ARM_SYSROOT}: make it with scripts/make-arm-sysroot")
endif()
# The try_compile projects of the toolchain checks see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENTAR_ARM_SYSROOT)

set(CMAKE_SYSROOT ${ZENTAR_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${ZENTAR_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZENTAR_ARM_TRIPLET})

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${ZENTAR_ARM_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${ZENTAR_ARM_SYSROOT}/usr/lib/${ZENTAR_ARM_TRIPLET}/pkgconfig:${ZENTAR_ARM_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The linker resolves the libraries' own dependencies inside the sysroot.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT
  " -Wl,-rpath-link,${ZENTAR_ARM_SYSROOT}/lib/${ZENTAR_ARM_TRIPLET}"
  " -Wl,-rpath-link,${ZENTAR_ARM_SYSROOT}/usr/lib/${ZENTAR_ARM_TRIPLET}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT
  " -Wl,-rpath-link,${ZENTAR_ARM_SYSROOT}/lib/${ZENTAR_ARM_TRIPLET}"
  " -Wl,-rpath-link,${ZENTAR_ARM_SYSROOT}/usr/lib/${ZENTAR_ARM_TRIPLET}")

# ARM programs run on this machine under user-mode emulation, with the sysroot's libraries:
# gtest_discover_tests and ctest use it.
find_program(ZENTAR_QEMU_ARM qemu-arm-static)
if(ZENTAR_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENTAR_QEMU_ARM} -L ${ZENTAR_ARM_SYSROOT})
endif()
