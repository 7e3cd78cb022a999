# Run by cpack after it made the packages. cpack writes each member of a
# .deb's ar archive (debian-binary, control.tar.gz, data.tar.gz) with the
# mode its file was made with, which the umask decided; dpkg-deb writes 0644
# for each, and so, whatever the umask, does this: the same sources give the
# same .deb.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(mode "${CPACK_TOPLEVEL_DIRECTORY}/ar-mode")
  # Eight bytes, the field's width: the octal mode, padded with blanks.
  file(WRITE "${mode}" "100644  ")
  file(SIZE "${deb}" size)
  # After the archive's "!<arch>\n", each member is a header of 60 bytes,
  # the mode at 40 and the size at 48, then its bytes, padded to an even
  # count.
  set(at 8)
  while(at LESS size)
    file(READ "${deb}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member's header at byte ${at}")
    endif()
    math(EXPR mode_at "${at} + 40")
    execute_process(COMMAND dd "of=${deb}" bs=1 seek=${mode_at} conv=notrunc status=none
      INPUT_FILE "${mode}" COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR at "${at} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
