# What Debian asks of a .deb beyond the program: the manual pages and the
# changelog compressed, the licence as a machine-readable copyright file, and
# a maintainer whoever builds the package can name.
#
# A plain install (cmake --install) holds the program and its manual pages
# alone, what any distribution ships. The copyright file, the changelog and
# the lintian overrides are our own .deb's, in the component deb that only
# cpack installs: a distribution writes its own, and would otherwise have to
# delete ours.
set(placeholder_maintainer "maggiorenni developers <maggiorenni@localhost>")
set(MAGGIORENNI_MAINTAINER "${placeholder_maintainer}" CACHE STRING
  "The .deb's maintainer: a name and a mail address")
set(CPACK_PACKAGE_CONTACT "${MAGGIORENNI_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_VERSION "${changelog_debian_version}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Made in a folder of the build tree that no packager's tools use: not
# debian/, which a configure in the source tree would find a packager's.
set(debian ${CMAKE_CURRENT_BINARY_DIR}/maggiorenni-package)
file(MAKE_DIRECTORY ${debian}/man/it)
# The changelog in Debian's format, entry by entry from CHANGELOG.md: its
# items as Debian's, each dated at midnight UTC of the entry's day. An
# unreleased entry is Debian's UNRELEASED.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog.in)
file(READ doc/changelog.in entry_template)
set(debian_changelog "")
math(EXPR last "${changelog_entries} - 1")
foreach(n RANGE ${last})
  set(version ${changelog_debian_version_${n}})
  set(distribution unstable)
  if(n EQUAL 0 AND NOT changelog_released)
    set(distribution UNRELEASED)
  endif()
  changelog_date_as(${changelog_date_${n}} "%a, %d %b %Y 00:00:00 +0000" date)
  set(changes "\n${changelog_changes_${n}}")
  if(changes STREQUAL "\n")
    set(changes "\n- No change yet since ${changelog_version_1}.")
  endif()
  string(REPLACE "\n  " "\n    " changes "${changes}")
  string(REPLACE "\n- " "\n  * " changes "${changes}")
  string(REPLACE "`" "" changes "${changes}")
  string(SUBSTRING "${changes}" 1 -1 changes)
  string(CONFIGURE "${entry_template}" entry @ONLY)
  if(debian_changelog)
    string(APPEND debian_changelog "\n")
  endif()
  string(APPEND debian_changelog "${entry}")
endforeach()
file(CONFIGURE OUTPUT ${debian}/changelog CONTENT "@debian_changelog@" @ONLY)

# The copyright file carries the licence's own words, indented as the format
# wants them.
string(REPLACE "\n\n" "\n.\n" permission "${licence_permission}")
string(REPLACE "\n" "\n " permission " ${permission}")
file(CONFIGURE OUTPUT ${debian}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: maggiorenni

Files: *
Copyright: ${licence_holders}
License: Expat
${permission}
")

# Compressed with no name or time stamp inside, so that the same sources make
# the same package.
find_program(GZIP gzip REQUIRED)
function(compress source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${GZIP} ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
# The manual pages with the version and the date of CHANGELOG.md's newest
# entry in their headings.
configure_file(doc/maggiorenni.1 ${debian}/man/maggiorenni.1 @ONLY)
configure_file(doc/maggiorenni.it.1 ${debian}/man/it/maggiorenni.1 @ONLY)
compress(${debian}/man/maggiorenni.1 ${debian}/man/maggiorenni.1.gz)
compress(${debian}/man/it/maggiorenni.1 ${debian}/man/it/maggiorenni.1.gz)
compress(${debian}/changelog ${debian}/changelog.gz)
add_custom_target(debian_files ALL DEPENDS
  ${debian}/man/maggiorenni.1.gz ${debian}/man/it/maggiorenni.1.gz ${debian}/changelog.gz)

install(FILES ${debian}/man/maggiorenni.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${debian}/man/it/maggiorenni.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/it/man1)
install(FILES ${debian}/changelog.gz ${debian}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT deb EXCLUDE_FROM_ALL)

# Stripped as Debian strips its own programs: also the compiler's banner in
# .comment, which lintian counts as an unneeded section.
# CMAKE_INSTALL_BINDIR may be absolute (/usr/games), and the prefix is the
# one given to the install, not the configure's.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  set(program \"${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:maggiorenni>\")
  if(NOT IS_ABSOLUTE \"\${program}\")
    set(program \"\${CMAKE_INSTALL_PREFIX}/\${program}\")
  endif()
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${program}\" COMMAND_ERROR_IS_FATAL ANY)
endif()")

# lintian's overrides, each with its reason above it. The placeholder's mail
# host is not a real one; its overrides go only into a package that still
# carries it.
if(MAGGIORENNI_MAINTAINER STREQUAL "${placeholder_maintainer}")
  file(CONFIGURE OUTPUT ${debian}/lintian-overrides CONTENT
"# The maintainer is a placeholder until whoever builds the package sets
# MAGGIORENNI_MAINTAINER to a real name and address.
maggiorenni: bogus-mail-host Maintainer maggiorenni@localhost
maggiorenni: bogus-mail-host-in-debian-changelog maggiorenni@localhost (for version *) [usr/share/doc/maggiorenni/changelog.gz:*]
")
  install(FILES ${debian}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME maggiorenni COMPONENT deb EXCLUDE_FROM_ALL)
endif()
# The .deb's own archive, the same under any umask: cpack gives the folders
# it makes CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS, and the members of
# the archive the mode this script writes.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-modes.cmake)
# One package of everything, what a plain install leaves out included.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)
