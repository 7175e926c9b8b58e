# One target with the flags that every target of the project links.
add_library(corbelle_flags INTERFACE)
target_compile_features(corbelle_flags INTERFACE cxx_std_20)
target_compile_options(corbelle_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor
  $<$<BOOL:${CORBELLE_WERROR}>:-Werror>)
if(CORBELLE_SANITIZE)
  target_compile_options(corbelle_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(corbelle_flags INTERFACE -fsanitize=address,undefined)
endif()
