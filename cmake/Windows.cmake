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
