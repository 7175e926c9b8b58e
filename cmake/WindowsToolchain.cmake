# The toolchain of the windows preset: the one scripts/windows-toolchain.sh
# built for the script and sources of this checkout, found through the
# script itself so that both agree on the cache folder.
if(NOT DEFINED ENV{CORBELLE_WINDOWS_TOOLCHAIN_DIR})
  execute_process(
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-toolchain.sh" --print
    OUTPUT_VARIABLE corbelle_toolchain_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE corbelle_toolchain_found)
  if(NOT corbelle_toolchain_found EQUAL 0)
    message(FATAL_ERROR "The Windows toolchain is not built for this checkout. Build it once with\n"
                        "  scripts/windows-toolchain.sh --sources DIR\n"
                        "(DIR holding OpenCC-ver.1.1.6.tar.xz), then configure again.")
  endif()
  # Kept for the try-compile projects, which read this file again.
  set(ENV{CORBELLE_WINDOWS_TOOLCHAIN_DIR} "${corbelle_toolchain_dir}")
endif()
include("$ENV{CORBELLE_WINDOWS_TOOLCHAIN_DIR}/toolchain.cmake")
