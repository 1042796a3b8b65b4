# The engine in WebAssembly: the Qt-free libraries and the web front end's
# modules.  Included from the top level instead of the desktop's targets when
# the compiler is emcc.

# emcc links no hardening and has no glibc: only the warnings and the
# arithmetic options of compile_options.cmake apply.
add_library(valdenta_options INTERFACE)
target_compile_options(valdenta_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  -ffp-contract=off -fexceptions
  $<$<BOOL:${VALDENTA_WERROR}>:-Werror>
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
  -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
# Commands end with exceptions, which emcc does not catch unless asked.
target_link_options(valdenta_options INTERFACE -fexceptions)

# fmt from Debian, header-only: only its own folder is made visible, since
# -I/usr/include would bring glibc's headers into the WebAssembly build.
set(VALDENTA_FMT_INCLUDE /usr/include/fmt CACHE PATH "Debian's fmt headers")
file(COPY ${VALDENTA_FMT_INCLUDE} DESTINATION ${PROJECT_BINARY_DIR}/fmt-include)
add_library(fmt_header_only INTERFACE)
target_include_directories(fmt_header_only SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/fmt-include)
target_compile_definitions(fmt_header_only INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt-header-only ALIAS fmt_header_only)

include(cmake/libraries.cmake)
add_subdirectory(formulas)
add_subdirectory(calculator)
add_subdirectory(fileio)
add_subdirectory(resultfile)
# Code page 932 as glibc converts it, for a C library that lacks it.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated)
execute_process(
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/web/cp932_table.py
          ${PROJECT_BINARY_DIR}/generated/cp932_table.inc
  COMMAND_ERROR_IS_FATAL ANY)
target_include_directories(fileio PRIVATE ${PROJECT_BINARY_DIR}/generated)
add_subdirectory(csv)
add_subdirectory(weather)
add_subdirectory(analyses)
add_subdirectory(batch)
add_subdirectory(web)
