# CHANGELOG.md is the one home of the version and of its date, and this the
# one reader of it; the build, the packages and CI ask here. Its entries are
# the newest first, each a heading, a blank line and what a user sees change:
# "## VERSION - YYYY-MM-DD" for a release, and on top, for what has changed
# since the last one, "## Unreleased". An unreleased tree is the next minor
# version to be, below it: after 1.1.0 it says 1.2.0~dev, which sorts before
# 1.2.0 in dpkg and rpm alike, where "-" would start a revision and sort it
# after. It is dated by its last commit's day, or where there is no git by
# the last release's, so that the same commit gives the same pages and
# packages; a release's date is its entry's, never the build's.
#
# A release is the commit that gave its heading its date: git finds it from
# the heading alone, so that no tag has to travel with the clone.
#
# Sets, for the newest entry:
#   changelog_version          1.1.0, or 1.2.0~dev unreleased: --version, the packages, the .exe's strings
#   changelog_debian_version   the same
#   changelog_windows_version  the .exe's four numbers, 1,1,0,0; unreleased, the last
#                              release's with a fourth of 1 (1,1,0,1), after it and before any next
#   changelog_release          the version the tree is, or will be once released: 1.1.0, 1.2.0
#   changelog_released         TRUE, or FALSE for an unreleased entry
#   changelog_date             YYYY-MM-DD
#   changelog_release_commit   the commit of the newest release's entry (the
#                              newest entry, or the one below "## Unreleased"),
#                              empty without git, before its heading is committed
#                              or in a clone too shallow to hold it
# and for each entry N from 0, the newest, to changelog_entries - 1:
#   changelog_version_N, changelog_debian_version_N, changelog_date_N and
#   changelog_changes_N, its text after the heading.
#
# Run as a script, cmake -P cmake/changelog.cmake, it prints the newest
# entry's as KEY=VALUE lines for a shell: version, debian_version,
# windows_version, release, released (yes or no), date, and release_commit
# with the last release's version as last_release.
get_filename_component(changelog_source "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
set(changelog "${changelog_source}/CHANGELOG.md")
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
endif()

# A date of the changelog in another form: date(1)'s +FORMAT, in UTC and in
# English.
function(changelog_date_as date format result)
  execute_process(COMMAND env LC_ALL=C TZ=UTC0 date -d "${date}" "+${format}"
    OUTPUT_VARIABLE formatted OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${result} "${formatted}" PARENT_SCOPE)
endfunction()

file(READ ${changelog} changelog_text)
set(changelog_entries 0)
set(changelog_unreleased_at -1)
set(text "${changelog_text}")
string(FIND "${text}" "\n## " at)
while(at GREATER -1)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "\n## " at)
  string(SUBSTRING "${text}" 0 ${at} entry)
  set(n ${changelog_entries})
  if(entry MATCHES "^## ([0-9]+)\\.([0-9]+)\\.([0-9]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\n(\n(.*[^\n]))?\n*$")
    set(changelog_version_${n} "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
    set(changelog_debian_version_${n} "${changelog_version_${n}}")
    set(changelog_date_${n} "${CMAKE_MATCH_4}")
    set(changelog_changes_${n} "${CMAKE_MATCH_6}")
    if(n EQUAL 1 AND changelog_unreleased_at EQUAL 0)
      # The entry after the unreleased one is the last release.
      math(EXPR minor "${CMAKE_MATCH_2} + 1")
      set(changelog_release "${CMAKE_MATCH_1}.${minor}.0")
      set(changelog_version_0 "${changelog_release}~dev")
      set(changelog_debian_version_0 "${changelog_version_0}")
      set(changelog_windows_version "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},1")
    elseif(n EQUAL 0)
      set(changelog_release "${changelog_version_0}")
      set(changelog_windows_version "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
    endif()
    if(changelog_changes_${n} STREQUAL "")
      message(FATAL_ERROR "CHANGELOG.md: the entry of ${changelog_version_${n}} says no change")
    endif()
  elseif(entry MATCHES "^## Unreleased\n(\n(.*[^\n]))?\n*$")
    if(NOT n EQUAL 0)
      message(FATAL_ERROR "CHANGELOG.md: \"## Unreleased\" stands below a release; it goes on top")
    endif()
    set(changelog_unreleased_at 0)
    set(changelog_changes_0 "${CMAKE_MATCH_2}")
  else()
    string(REGEX REPLACE "\n.*" "" heading "${entry}")
    message(FATAL_ERROR "CHANGELOG.md: the heading \"${heading}\" is neither \"## VERSION - YYYY-MM-DD\" "
      "nor \"## Unreleased\", or its entry has no blank line after it")
  endif()
  math(EXPR changelog_entries "${changelog_entries} + 1")
endwhile()
if(changelog_entries EQUAL 0 OR (changelog_unreleased_at EQUAL 0 AND changelog_entries EQUAL 1))
  message(FATAL_ERROR "CHANGELOG.md: no entry opens with \"## VERSION - YYYY-MM-DD\"")
endif()

if(changelog_unreleased_at EQUAL 0)
  set(changelog_released FALSE)
  # The day of the last commit in UTC, where git knows it.
  set(changelog_date_0 "")
  if(EXISTS "${changelog_source}/.git")
    execute_process(COMMAND env TZ=UTC0 git log -1 --format=%cd --date=format-local:%Y-%m-%d
      WORKING_DIRECTORY "${changelog_source}" OUTPUT_VARIABLE changelog_date_0
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # Configured again after each commit, which git logs there.
    execute_process(COMMAND git rev-parse --path-format=absolute --git-path logs/HEAD
      WORKING_DIRECTORY "${changelog_source}" OUTPUT_VARIABLE commits
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT CMAKE_SCRIPT_MODE_FILE AND EXISTS "${commits}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${commits}")
    endif()
  endif()
  if(NOT changelog_date_0 MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    set(changelog_date_0 "${changelog_date_1}")
  endif()
else()
  set(changelog_released TRUE)
endif()
set(changelog_version "${changelog_version_0}")
set(changelog_debian_version "${changelog_debian_version_0}")
set(changelog_date "${changelog_date_0}")

# The last release: the newest entry, or the one below "## Unreleased".
if(changelog_released)
  set(last 0)
else()
  set(last 1)
endif()
set(changelog_last_release "${changelog_version_${last}}")
set(changelog_release_commit "")
if(EXISTS "${changelog_source}/.git")
  execute_process(COMMAND git log -1 --format=%H
      "-S## ${changelog_version_${last}} - ${changelog_date_${last}}" -- CHANGELOG.md
    WORKING_DIRECTORY "${changelog_source}" OUTPUT_VARIABLE changelog_release_commit
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # In a shallow clone, the oldest commit there seems to add every line: it
  # is the release only if git knows its parent.
  execute_process(COMMAND git rev-parse --path-format=absolute --git-path shallow
    WORKING_DIRECTORY "${changelog_source}" OUTPUT_VARIABLE shallow
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT changelog_release_commit STREQUAL "" AND EXISTS "${shallow}")
    file(STRINGS "${shallow}" grafts)
    list(FIND grafts "${changelog_release_commit}" graft)
    if(graft GREATER -1)
      set(changelog_release_commit "")
    endif()
  endif()
endif()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(changelog_released)
    set(released yes)
  else()
    set(released no)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo
"version=${changelog_version}
debian_version=${changelog_debian_version}
windows_version=${changelog_windows_version}
release=${changelog_release}
released=${released}
date=${changelog_date}
last_release=${changelog_last_release}
release_commit=${changelog_release_commit}")
endif()
