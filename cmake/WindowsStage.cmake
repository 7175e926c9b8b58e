# Lays out the portable folder STAGE from the build folder BIN: the programs,
# every DLL they load (followed through the PE imports of each file copied,
# looked up in RUNTIME_DIRS; what is not there is the system's), the Qt
# plugins, qt.conf, the Chinese Qt texts, OpenCC's data, the layout and the
# sample pair beside the programs, and the licences of everything shipped.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")

set(pending "")
macro(ship file destination)
  file(COPY "${file}" DESTINATION "${STAGE}/${destination}")
  get_filename_component(shipped_name "${file}" NAME)
  list(APPEND pending "${STAGE}/${destination}/${shipped_name}")
endmacro()

ship("${BIN}/Corbelle.exe" ".")
ship("${BIN}/corbelle-cli.exe" ".")
ship("${PREFIX}/plugins/platforms/qwindows.dll" "plugins/platforms")
file(GLOB styles "${PREFIX}/plugins/styles/*.dll")
foreach(style IN LISTS styles)
  ship("${style}" "plugins/styles")
endforeach()

# Every DLL named in an import table, once, from the first folder holding it.
set(shipped "")
while(pending)
  list(POP_FRONT pending current)
  execute_process(COMMAND "${OBJDUMP}" -p "${current}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the imports of ${current}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
  foreach(line IN LISTS names)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(TOLOWER "${dll}" key)
    if(key IN_LIST shipped)
      continue()
    endif()
    list(APPEND shipped "${key}")
    foreach(dir IN LISTS RUNTIME_DIRS)
      file(GLOB found "${dir}/*.dll")
      foreach(candidate IN LISTS found)
        get_filename_component(name "${candidate}" NAME)
        string(TOLOWER "${name}" lower)
        if(lower STREQUAL key)
          ship("${candidate}" ".")
          message(STATUS "ship ${name} (imported by ${current})")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
endwhile()

# Without their symbols: the build folder keeps those.
get_filename_component(tools "${OBJDUMP}" DIRECTORY)
file(GLOB_RECURSE binaries "${STAGE}/*.exe" "${STAGE}/*.dll")
execute_process(COMMAND "${tools}/x86_64-w64-mingw32-strip" --strip-unneeded ${binaries}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot strip the programs and their DLLs")
endif()

file(WRITE "${STAGE}/qt.conf" "[Paths]\nPrefix=.\nPlugins=plugins\nTranslations=translations\n")
file(COPY /usr/share/qt6/translations/qtbase_zh_CN.qm DESTINATION "${STAGE}/translations")
file(COPY "${BIN}/opencc/" DESTINATION "${STAGE}/opencc" FILES_MATCHING PATTERN "*.json" PATTERN "*.ocd2")
file(COPY "${BIN}/setting.ini" "${BIN}/R1.GRP" "${BIN}/R1.IDX" DESTINATION "${STAGE}")

# Licences: Corbelle's, and those of the libraries and runtimes shipped.
file(COPY "${SOURCE}/LICENSE" DESTINATION "${STAGE}/licenses/corbelle")
file(COPY "${PREFIX}/share/licenses/" DESTINATION "${STAGE}/licenses")
file(COPY "${PREFIX}/share/opencc/LICENSE" DESTINATION "${STAGE}/licenses/opencc")
file(COPY /usr/share/doc/qt6-translations-l10n/copyright DESTINATION "${STAGE}/licenses/qt6-translations")
