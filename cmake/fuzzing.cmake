# The libFuzzer build (-DZARN_FUZZ=ON): clang's fuzzer runtime with
# AddressSanitizer and UndefinedBehaviorSanitizer, and every part of the
# library instrumented for coverage. It builds the targets of tests/fuzz and
# nothing else; scripts/fuzz.sh configures, builds and runs it.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZARN_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()
if(ZARN_SANITIZE)
  message(FATAL_ERROR "ZARN_FUZZ brings its own sanitizers; leave ZARN_SANITIZE off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
  -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
