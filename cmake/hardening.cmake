# Debian's hardening, the flags that dpkg-buildflags gives with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all, for a program built for Linux.
#
# CMake puts a target's options after CXXFLAGS and LDFLAGS on the command
# line, where the last word wins. So that the user's choice still wins, each
# flag is left out where CXXFLAGS or LDFLAGS already says something about the
# same thing (-fno-stack-protector, -U_FORTIFY_SOURCE, -Wl,-z,lazy, -no-pie).
#
# The Windows build stays as it is: relro, immediate binding and PIE are ELF
# matters (MinGW's linker already marks the .exe for ASLR and DEP), the
# checked functions are glibc's, and the stack protector would link GCC's
# libssp into the .exe, a runtime of its own that Debian's MinGW-w64 versions
# provide differently.
include(CheckPIESupported)
check_pie_supported()

function(harden target)
  if(NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    return()
  endif()
  set(cxx " ${CMAKE_CXX_FLAGS} ")
  set(ld " ${CMAKE_EXE_LINKER_FLAGS} ")
  if(NOT cxx MATCHES "stack-protector")
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
  endif()
  # glibc checks only with the optimizer on, and warns without it.
  if(NOT cxx MATCHES "_FORTIFY_SOURCE")
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  if(NOT ld MATCHES "relro")
    target_link_options(${target} PRIVATE LINKER:-z,relro)
  endif()
  if(NOT ld MATCHES "-z,?(now|lazy)|-Wl,(now|lazy)")
    target_link_options(${target} PRIVATE LINKER:-z,now)
  endif()
  if(NOT "${cxx}${ld}" MATCHES " -(f(no-)?(pie|PIE|pic|PIC)|(no-|static-)?pie) ")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()
