# Read by cpack before it builds the packages.  Every time stamp in them is the
# time of the last commit, so that two builds of one commit give the same
# bytes.  A SOURCE_DATE_EPOCH already set in the environment is kept.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_VALDENTA_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  else()
    message(WARNING "Not a git checkout: set SOURCE_DATE_EPOCH for a reproducible package")
  endif()
endif()
