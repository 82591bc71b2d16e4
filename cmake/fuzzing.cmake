# The fuzz build (DUVUZERO_BUILD_FUZZ): every library is compiled with
# libFuzzer's coverage hooks, AddressSanitizer and UndefinedBehaviorSanitizer;
# the fuzz targets (tests/fuzz) add libFuzzer's own main. Only clang has
# libFuzzer: with another compiler the option builds nothing extra.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "DUVUZERO_BUILD_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++); no fuzz targets are built")
  set(DUVUZERO_FUZZ_ACTIVE OFF)
  return()
endif()
set(DUVUZERO_FUZZ_ACTIVE ON)
# -fsanitize=function does not compile with coroutines in clang 14; every
# other check stays on, and any report stops the run like a crash.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                    -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
