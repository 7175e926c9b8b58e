# One target with the flags that every target of the project links.
add_library(corbelle_flags INTERFACE)
target_compile_features(corbelle_flags INTERFACE cxx_std_20)
target_compile_options(corbelle_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor
  $<$<BOOL:${CORBELLE_WERROR}>:-Werror>)
# GCC 12 warns of overlapping copies in std::string assignments it inlines at
# -O2 and above (GCC bug 105329), a false alarm that fails the optimised
# builds (asan, release) under warnings as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(corbelle_flags INTERFACE -Wno-restrict)
endif()
if(CORBELLE_SANITIZE)
  target_compile_options(corbelle_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(corbelle_flags INTERFACE -fsanitize=address,undefined)
endif()
# Debian's hardening (stack protector, _FORTIFY_SOURCE, format checks, RELRO,
# BIND_NOW), for the release preset: the flags dpkg-buildflags adds for
# hardening=+all over hardening=-all, so they follow the platform's dpkg, or
# the same flags written out where there is no dpkg-buildflags (PIE is the
# compiler's default on Debian). The package
# build leaves this off: debhelper hands it the same flags itself.
option(CORBELLE_HARDENING "Build with Debian's hardening flags" OFF)
if(CORBELLE_HARDENING)
  find_program(CORBELLE_DPKG_BUILDFLAGS dpkg-buildflags)
  if(CORBELLE_DPKG_BUILDFLAGS)
    function(corbelle_hardening_flags kind out)
      foreach(mode on off)
        if(mode STREQUAL "on")
          set(option hardening=+all)
        else()
          set(option hardening=-all)
        endif()
        execute_process(
          COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${option}
                  ${CORBELLE_DPKG_BUILDFLAGS} --get ${kind}
          OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags_${mode} UNIX_COMMAND "${flags}")
      endforeach()
      list(REMOVE_ITEM flags_on ${flags_off})
      set(${out} ${flags_on} PARENT_SCOPE)
    endfunction()
    corbelle_hardening_flags(CPPFLAGS hardening_cpp)
    corbelle_hardening_flags(CXXFLAGS hardening_cxx)
    corbelle_hardening_flags(LDFLAGS hardening_ld)
  else()
    set(hardening_cpp -D_FORTIFY_SOURCE=2)
    set(hardening_cxx -fstack-protector-strong -Wformat -Werror=format-security)
    set(hardening_ld -Wl,-z,relro -Wl,-z,now)
  endif()
  list(JOIN hardening_cpp " " cpp)
  list(JOIN hardening_cxx " " cxx)
  list(JOIN hardening_ld " " ld)
  message(STATUS "Hardening: ${cpp} ${cxx} ${ld}")
  target_compile_options(corbelle_flags INTERFACE ${hardening_cpp} ${hardening_cxx})
  target_link_options(corbelle_flags INTERFACE ${hardening_ld})
endif()
