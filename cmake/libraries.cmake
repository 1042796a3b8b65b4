# Each target's users see its headers through an include directory of its
# own, holding only a link to the target's folder: `#include
# "calculator/state.h"` works where the calculator is linked and nowhere else,
# so a library that includes a header of a layer above it fails to compile.
function(valdenta_headers target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(dir ${PROJECT_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${dir}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

# A plain C++ library of this project: its sources, the libraries its headers
# need (PUBLIC_DEPS) and those only its sources need (PRIVATE_DEPS).
function(valdenta_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  valdenta_headers(${name})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} valdenta_options)
endfunction()
