# The programs built here run under Wine in a prefix of this build folder's
# own whose graphics driver is Wine's null one: the windows' suites need no X
# display (their Qt platform is offscreen), and runs never touch the
# toolchain's prefix, which draws on X for the screenshot.
set(corbelle_wine_prefix ${CMAKE_BINARY_DIR}/wine)
if(NOT EXISTS ${corbelle_wine_prefix}/system.reg)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env CORBELLE_WINEPREFIX=${corbelle_wine_prefix}
    ${CMAKE_CROSSCOMPILING_EMULATOR} reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f
    OUTPUT_QUIET ERROR_QUIET)
endif()
# Wine leaves the host's QT_* variables out of a program's environment (they
# are meant for the host's Qt) and passes WINEQT_* on as QT_*: each QT_* is
# handed on so, QT_QPA_PLATFORM=offscreen among them. Qt's offscreen platform
# on Windows reads fonts from one folder only (QT_QPA_FONTDIR; it has none
# without): the host's WenQuanYi fonts (fonts-wqy-microhei) serve, as they do
# for the Linux suites.
find_path(CORBELLE_WINE_FONTS wqy-microhei.ttc PATHS /usr/share/fonts/truetype/wqy
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(corbelle_wine_fonts "")
if(CORBELLE_WINE_FONTS)
  string(REPLACE "/" "\\" corbelle_wine_fonts "Z:${CORBELLE_WINE_FONTS}")
endif()
string(CONFIGURE [=[#!/bin/sh
# A program that crashes ends; no debugger is started to wait on it.
export CORBELLE_WINEPREFIX=@corbelle_wine_prefix@ WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d'
if [ "${QT_QPA_PLATFORM:-}" = offscreen ] && [ -z "${QT_QPA_FONTDIR:-}" ] && [ -n '@corbelle_wine_fonts@' ]; then
  export QT_QPA_FONTDIR='@corbelle_wine_fonts@'
fi
for name in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
  eval "export WINE$name=\"\${$name}\""
done
exec @CMAKE_CROSSCOMPILING_EMULATOR@ "$@"
]=] wine_run @ONLY)
file(WRITE ${CMAKE_BINARY_DIR}/wine-run "${wine_run}")
file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# What the Windows build puts beside its programs, so that they run from the
# build folder as they do unpacked: OpenCC's data in opencc/, and a qt.conf
# naming the toolchain's Qt plugins and Debian's Qt translations.
set(corbelle_bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
add_custom_target(corbelle_windows_data ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CORBELLE_WINDOWS_PREFIX}/share/opencc ${corbelle_bin}/opencc
  COMMENT "OpenCC's data beside the programs")
add_dependencies(corbelle_core corbelle_windows_data)
file(WRITE ${corbelle_bin}/qt.conf
  "[Paths]\nPrefix=Z:${CORBELLE_WINDOWS_PREFIX}\nTranslations=Z:/usr/share/qt6/translations\n")

# The editor is a window program: no console opens beside it.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL
  set_target_properties Corbelle PROPERTIES WIN32_EXECUTABLE ON)

# The portable folder: both programs and everything they load, found from
# their PE imports (cmake/WindowsStage.cmake), laid out flat as an unpacked
# copy runs. The zip and the installer are made from it by
# `cpack --config CPackWindowsConfig.cmake` (the windows package preset).
set(CORBELLE_WINDOWS_STAGE ${CMAKE_BINARY_DIR}/stage)
find_program(CORBELLE_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
add_custom_target(corbelle_windows_stage ALL
  COMMAND ${CMAKE_COMMAND}
    -DBIN=${corbelle_bin} -DSTAGE=${CORBELLE_WINDOWS_STAGE} -DSOURCE=${PROJECT_SOURCE_DIR}
    -DPREFIX=${CORBELLE_WINDOWS_PREFIX} "-DRUNTIME_DIRS=${CORBELLE_WINDOWS_RUNTIME_DIRS}"
    -DOBJDUMP=${CORBELLE_OBJDUMP}
    -P ${PROJECT_SOURCE_DIR}/cmake/WindowsStage.cmake
  COMMENT "The portable folder, with the DLLs the programs import"
  VERBATIM)
add_dependencies(corbelle_windows_stage corbelle-cli Corbelle corbelle_sample corbelle_windows_data)

# CPack's NSIS template asks for administrator rights and installs for all
# users; Corbelle's installer is per user, in %LOCALAPPDATA%\Programs.
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in nsis_template)
string(REPLACE "RequestExecutionLevel admin" "RequestExecutionLevel user" nsis_template "${nsis_template}")
string(REPLACE "SetShellVarContext all" "SetShellVarContext current" nsis_template "${nsis_template}")
# A 64-bit installer for 64-bit programs: it runs where they do, Wine's 64-bit
# side included.
string(REPLACE "RequestExecutionLevel user" "RequestExecutionLevel user\n  Target amd64-unicode"
  nsis_template "${nsis_template}")
file(WRITE ${CMAKE_BINARY_DIR}/nsis/NSIS.template.in "${nsis_template}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackWindowsConfig.cmake.in
  ${CMAKE_BINARY_DIR}/CPackWindowsConfig.cmake @ONLY)
