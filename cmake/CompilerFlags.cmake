# Warnings and floating-point flags shared by every target of the project.
add_library(croquet_flags INTERFACE)
target_compile_options(croquet_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wno-missing-field-initializers
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  # Replays and determinism tests rely on one set of floating-point rules: no fused
  # multiply-add contraction and no host-specific instruction sets.
  -ffp-contract=off)
if(CROQUET_WERROR)
  # Only our own code: the flags reach every target of the project and nothing else.
  target_compile_options(croquet_flags INTERFACE -Werror)
endif()
target_include_directories(croquet_flags INTERFACE ${PROJECT_SOURCE_DIR})

if(CROQUET_SANITIZE)
  # g++ leaves float-to-integer overflow out of "undefined"; it is undefined behaviour all the
  # same (a NaN or huge float cast to an index). The library's own checks catch an index past a
  # vector's size but within its capacity, which AddressSanitizer cannot see.
  target_compile_options(croquet_flags INTERFACE -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
  target_link_options(croquet_flags INTERFACE -fsanitize=address,undefined,float-cast-overflow)
  target_compile_definitions(croquet_flags INTERFACE CROQUET_SANITIZER_BUILD=1 _GLIBCXX_ASSERTIONS=1)
endif()
if(CROQUET_TSAN)
  target_compile_options(croquet_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(croquet_flags INTERFACE -fsanitize=thread)
  target_compile_definitions(croquet_flags INTERFACE CROQUET_SANITIZER_BUILD=1)
endif()

if(CROQUET_FUZZ)
  # Every library is instrumented for coverage, so the fuzzer sees into the loaders it drives.
  target_compile_options(croquet_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(croquet_flags INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(croquet_flags INTERFACE CROQUET_SANITIZER_BUILD=1)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
