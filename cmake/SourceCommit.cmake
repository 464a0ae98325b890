# Writes OUTPUT (a source defining twinSourceCommit) with the commit the sources are at, "-dirty" when
# they differ from it, "unknown" outside a git checkout. Run at every build; the file changes only when
# the commit does, and then only this one small file is compiled again before the executables relink.
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                OUTPUT_VARIABLE _commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
if(NOT _rc EQUAL 0 OR _commit STREQUAL "")
  set(_commit "unknown")
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} diff --quiet HEAD -- RESULT_VARIABLE _dirty ERROR_QUIET)
  if(NOT _dirty EQUAL 0)
    string(APPEND _commit "-dirty")
  endif()
endif()
set(_text "extern const char* const twinSourceCommit;\nconst char* const twinSourceCommit = \"${_commit}\";\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} _old)
endif()
if(NOT "${_old}" STREQUAL "${_text}")
  file(WRITE ${OUTPUT} "${_text}")
endif()
