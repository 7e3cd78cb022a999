# cpack --config CPackSourceConfig.cmake, the target package_source, would
# take the source folder whole, with any build and package inside it: the
# source archive is the target dist's, which holds what git tracks.
if(CPACK_INSTALLED_DIRECTORIES)
  message(FATAL_ERROR "maggiorenni: no source package from cpack; cmake --build BUILD --target dist makes the source archive")
endif()
# Read by cpack before it makes a package: the time stamps inside it.
# SOURCE_DATE_EPOCH where the builder set it; else the time of the last
# commit, or in sources without git the day of CHANGELOG.md's newest entry.
# The same sources then give the same package, wherever and whenever it is
# made.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
  set(epoch "")
  if(EXISTS "${source}/.git")
    execute_process(COMMAND git log -1 --format=%ct
      WORKING_DIRECTORY "${source}" OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(epoch STREQUAL "")
    set(epoch "${CPACK_MAGGIORENNI_CHANGELOG_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
# A ZIP dates its files in DOS times, which have no time zone and which the
# archive library writes in local time; in UTC they are the same wherever the
# package is made. Nothing else in a package depends on the zone.
set(ENV{TZ} UTC0)
