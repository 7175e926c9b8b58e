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
