# The source archive: the files git tracks, as the last commit holds them, in
# a folder maggiorenni-NAME of DESTINATION/maggiorenni-NAME.tar.gz. Run by the
# target dist:
#   cmake -DSOURCE=... -DDESTINATION=... -P cmake/dist.cmake
# One name, one archive: NAME is a release's version only on the release's
# own commit. Any other commit's names the commit, after the version it is
# on the way to (1.3.0~dev+git20270103.0123456789ab, before 1.3.0) or the
# release it follows (1.2.0+git20270102.0123456789ab, after 1.2.0), so that
# no two commits share a name and each sorts where it stands.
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
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
execute_process(COMMAND ${GIT} -C "${SOURCE}" rev-parse HEAD
  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(changelog_released AND changelog_release_commit STREQUAL "")
  message(FATAL_ERROR "dist: the heading of ${changelog_version} is not committed, or this clone "
    "is too shallow to hold its commit, the release, which the archive of that name holds")
endif()
if(changelog_released AND head STREQUAL changelog_release_commit)
  set(name "${changelog_version}")
else()
  execute_process(COMMAND env TZ=UTC0 ${GIT} -C "${SOURCE}" log -1 --format=%cd
      --date=format-local:%Y%m%d HEAD
    OUTPUT_VARIABLE day OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(SUBSTRING "${head}" 0 12 commit)
  set(name "${changelog_version}+git${day}.${commit}")
endif()
set(prefix "maggiorenni-${name}")
set(output "${DESTINATION}/${prefix}.tar.gz")
execute_process(COMMAND ${GIT} -C "${SOURCE}" archive --format=tar.gz "--prefix=${prefix}/"
    -o "${output}" HEAD
  COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "dist: ${output}")
