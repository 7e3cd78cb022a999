# The source archive: the files git tracks, as the last commit holds them, in
# a folder maggiorenni-VERSION of OUTPUT, maggiorenni-VERSION.tar.gz. Run by
# the target dist:
#   cmake -DSOURCE=... -DOUTPUT=... -DPREFIX=maggiorenni-VERSION -P cmake/dist.cmake
# Only git knows which files are the project's, so it needs a git checkout
# of the source, not a folder that is no repository's top or lies in
# another's. The same commit gives the same archive: git dates its entries
# by the commit, and its gzip writes no name or time.
find_program(GIT git)
if(NOT GIT)
  message(FATAL_ERROR "dist: git is missing; the source archive holds what git tracks")
endif()
execute_process(COMMAND ${GIT} -C "${SOURCE}" rev-parse --show-toplevel
  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
if(status EQUAL 0)
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${SOURCE}" source)
endif()
if(NOT status EQUAL 0 OR NOT top STREQUAL source)
  message(FATAL_ERROR "dist: ${SOURCE} is not a git checkout; the source archive holds what git "
    "tracks, so it is made from a clone")
endif()
execute_process(COMMAND ${GIT} -C "${SOURCE}" status --porcelain --untracked-files=no
  OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
if(NOT changed STREQUAL "")
  message(WARNING "dist: changes that are not committed are not in the archive, which holds the last commit")
endif()
execute_process(COMMAND ${GIT} -C "${SOURCE}" archive --format=tar.gz "--prefix=${PREFIX}/"
    -o "${OUTPUT}" HEAD
  COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "dist: ${OUTPUT}")
