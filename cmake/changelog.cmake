# CHANGELOG.md is the one home of the version and of its date: each entry
# opens with "## VERSION - YYYY-MM-DD", the newest first. Read before
# project(), which takes the newest entry's version.
set(changelog ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(READ ${changelog} changelog_text)
set(entry_heading "\n## ([0-9]+\\.[0-9]+\\.[0-9]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\n")
if(NOT changelog_text MATCHES "${entry_heading}")
  message(FATAL_ERROR "CHANGELOG.md: no entry opens with \"## VERSION - YYYY-MM-DD\"")
endif()
set(changelog_version ${CMAKE_MATCH_1})
set(changelog_date ${CMAKE_MATCH_2})

# A date of the changelog in another form: date(1)'s +FORMAT, in UTC and in
# English.
function(changelog_date_as date format result)
  execute_process(COMMAND env LC_ALL=C TZ=UTC0 date -d "${date}" "+${format}"
    OUTPUT_VARIABLE formatted OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${result} "${formatted}" PARENT_SCOPE)
endfunction()
