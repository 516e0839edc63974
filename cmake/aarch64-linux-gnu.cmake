# Cross-compiles for 64-bit ARM Linux (AArch64) with Debian's
# g++-aarch64-linux-gnu.
#
# The libraries the tests link for the target (GoogleTest, MPFR) and the
# runtime the programs load (libc6, libstdc++6) are Debian's own arm64
# packages, installed beside the host's through multiarch
# (`dpkg --add-architecture arm64`, see scripts/install-deps): the cross
# compiler looks in /usr/lib/aarch64-linux-gnu and /usr/include/aarch64-linux-gnu
# by itself, and CMake's searches do once the library architecture is named.
#
# The build's programs run on this machine under qemu-aarch64 (Debian's
# qemu-user), which finds the arm64 dynamic loader where multiarch puts it;
# ctest starts every test through it, and the tests that start the program
# start it through it as well.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TORMIL_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TORMIL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TORMIL_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TORMIL_CROSS_TRIPLET})

# Programs (python3, bash, the packaging tools) are the host's; libraries,
# headers and packages are looked for in the cross toolchain's own tree and
# in the host's, where CMake takes only the aarch64-linux-gnu directories of
# the multiarch layout, never the host's x86_64-linux-gnu ones.
set(CMAKE_FIND_ROOT_PATH /usr/${TORMIL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

find_program(TORMIL_QEMU_AARCH64 qemu-aarch64)
if(NOT TORMIL_QEMU_AARCH64)
  message(WARNING "qemu-aarch64 was not found: the aarch64 build can be made but its tests cannot "
                  "run here (install Debian's qemu-user, see scripts/install-deps)")
  set(TORMIL_QEMU_AARCH64 qemu-aarch64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TORMIL_QEMU_AARCH64})
set(TORMIL_TEST_LAUNCHER ${TORMIL_QEMU_AARCH64} CACHE STRING
    "Command put before the program in tests that run it")
