# Debian's hardening, the flags that dpkg-buildflags gives with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all, for a program built for Linux.
#
# A builder that gives flags of its own has chosen its hardening with them:
# a distribution's build (Debian's dh passes -DCMAKE_BUILD_TYPE=None and
# dpkg-buildflags' CXXFLAGS and LDFLAGS, and hardening=-all means none). So
# MAGGIORENNI_HARDENING=AUTO, the default, adds these flags only to a build
# from source as it comes: none of CXXFLAGS, CPPFLAGS or LDFLAGS in the
# environment, no CMAKE_CXX_FLAGS or CMAKE_EXE_LINKER_FLAGS given, and a
# build type other than None. ON adds them to any build, OFF to none.
#
# CMake puts a target's options after CXXFLAGS and LDFLAGS on the command
# line, where the last word wins. So that the user's choice still wins where
# ON adds them to flags of the user's, each flag is left out where CXXFLAGS
# or LDFLAGS already says something about the same thing
# (-fno-stack-protector, -U_FORTIFY_SOURCE, -Wl,-z,lazy, -no-pie,
# -fcf-protection=none).
#
# Debian 13 adds stack clash protection and, on x86, control-flow protection,
# which Debian 12's dpkg-buildflags leaves out; the build adds them on both
# wherever the compiler takes them, so that the program is as hardened as the
# newer release hardens it.
#
# The Windows build stays as it is: relro, immediate binding and PIE are ELF
# matters (MinGW's linker already marks the .exe for ASLR and DEP), the
# checked functions are glibc's, and the stack protector would link GCC's
# libssp into the .exe, a runtime of its own that Debian's MinGW-w64 versions
# provide differently.
set(MAGGIORENNI_HARDENING AUTO CACHE STRING
  "Add Debian's hardening flags: AUTO where the builder gives no flags of its own, ON, OFF")
set_property(CACHE MAGGIORENNI_HARDENING PROPERTY STRINGS AUTO ON OFF)
if(MAGGIORENNI_HARDENING STREQUAL "AUTO")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  if("$ENV{CXXFLAGS}$ENV{CPPFLAGS}$ENV{LDFLAGS}${CMAKE_CXX_FLAGS}${CMAKE_EXE_LINKER_FLAGS}" STREQUAL ""
     AND NOT type STREQUAL "NONE")
    set(hardening ON)
  else()
    set(hardening OFF)
  endif()
  if(NOT hardening AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    message(STATUS "Hardening: the builder's flags alone (MAGGIORENNI_HARDENING=ON adds the build's)")
  endif()
elseif(MAGGIORENNI_HARDENING)
  set(hardening ON)
else()
  set(hardening OFF)
endif()
include(CheckPIESupported)
include(CheckCXXCompilerFlag)
if(hardening)
  check_pie_supported()
endif()

# Whether the compiler optimises in the given build type: the last -O of
# CXXFLAGS and the type's own flags decides, and none means -O0.
function(optimises config result)
  string(TOUPPER "${config}" type)
  string(REGEX MATCHALL "(^| )-O[^ ]*" levels " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}} ")
  set(${result} FALSE PARENT_SCOPE)
  if(levels)
    list(GET levels -1 last)
    string(STRIP "${last}" last)
    if(NOT last STREQUAL "-O0")
      set(${result} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

function(harden target)
  if(NOT hardening OR NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF"
     OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    return()
  endif()
  set(cxx " ${CMAKE_CXX_FLAGS} ")
  set(ld " ${CMAKE_EXE_LINKER_FLAGS} ")
  if(NOT cxx MATCHES "stack-protector")
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
  endif()
  if(NOT cxx MATCHES "stack-clash-protection")
    check_cxx_compiler_flag(-fstack-clash-protection MAGGIORENNI_HAVE_STACK_CLASH_PROTECTION)
    if(MAGGIORENNI_HAVE_STACK_CLASH_PROTECTION)
      target_compile_options(${target} PRIVATE -fstack-clash-protection)
    endif()
  endif()
  # Intel's CET, which is all that -fcf-protection stands for; other targets
  # have their own (arm64's -mbranch-protection), which GCC would refuse here.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$" AND NOT cxx MATCHES "cf-protection")
    check_cxx_compiler_flag(-fcf-protection MAGGIORENNI_HAVE_CF_PROTECTION)
    if(MAGGIORENNI_HAVE_CF_PROTECTION)
      target_compile_options(${target} PRIVATE -fcf-protection)
    endif()
  endif()
  # glibc checks only with the optimizer on, and warns without it: so only
  # the build types that optimise get it (not Debug, nor Debian's noopt,
  # which is -O0 in CXXFLAGS).
  if(NOT cxx MATCHES "_FORTIFY_SOURCE")
    if(CMAKE_CONFIGURATION_TYPES)
      set(configs ${CMAKE_CONFIGURATION_TYPES})
    else()
      set(configs "${CMAKE_BUILD_TYPE}")
    endif()
    set(optimised "")
    foreach(config IN LISTS configs)
      optimises("${config}" optimising)
      if(optimising)
        list(APPEND optimised "${config}")
      endif()
    endforeach()
    if(NOT CMAKE_CONFIGURATION_TYPES AND optimised)
      target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
    elseif(optimised)
      list(JOIN optimised "," optimised)
      target_compile_definitions(${target} PRIVATE $<$<CONFIG:${optimised}>:_FORTIFY_SOURCE=2>)
    endif()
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
