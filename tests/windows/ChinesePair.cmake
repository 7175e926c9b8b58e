# The sample pair under Chinese names, in a folder of its own made afresh.
file(REMOVE_RECURSE "${TO}")
file(MAKE_DIRECTORY "${TO}")
file(COPY_FILE "${FROM}/R1.GRP" "${TO}/存档.GRP")
file(COPY_FILE "${FROM}/R1.IDX" "${TO}/存档.IDX")
