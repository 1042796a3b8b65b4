# Options shared by every target of the project.
#
# The arithmetic follows fixed evaluation orders and rounding points, so no
# contraction into fused multiply-adds, no fast-math and no -march=native:
# a fused a*b+c differs from the separate operations in the last bit.
add_library(valdenta_options INTERFACE)
target_compile_options(valdenta_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  -ffp-contract=off
  $<$<BOOL:${VALDENTA_WERROR}>:-Werror>)

# Hardening as Debian builds its packages: a stack protector, relocations made
# read-only and bound at start-up, and glibc's checked string and I/O functions.
# None of them touches the arithmetic.  _FORTIFY_SOURCE needs optimisation and
# misleads AddressSanitizer, so Debug builds (the sanitizer and fuzzer builds
# among them) go without it.
target_compile_options(valdenta_options INTERFACE -fstack-protector-strong)
target_compile_definitions(valdenta_options INTERFACE
  $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
target_link_options(valdenta_options INTERFACE LINKER:-z,relro LINKER:-z,now)

# File names in the debug information and in __FILE__ are relative to the source
# and build folders, so the binaries do not depend on where they were built.
# GCC applies the map given last first: the build folder may lie inside the
# source folder.
target_compile_options(valdenta_options INTERFACE
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
  -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)

# Helper for GoogleTest executables: one call per test file group.
function(valdenta_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main valdenta_options)
  target_include_directories(${name} PRIVATE ${PROJECT_BINARY_DIR}/include/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
