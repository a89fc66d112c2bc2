# One INTERFACE target carries the language level, warnings and sanitizer flags for every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(TESSALY_SANITIZE "" CACHE STRING "Sanitizers: empty, address (with undefined), thread or fuzzer")

add_library(tessaly_common INTERFACE)
target_compile_options(tessaly_common INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(tessaly_common INTERFACE QT_NO_KEYWORDS)

if(TESSALY_SANITIZE STREQUAL "address")
  target_compile_options(tessaly_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tessaly_common INTERFACE -fsanitize=address,undefined)
elseif(TESSALY_SANITIZE STREQUAL "thread")
  target_compile_options(tessaly_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tessaly_common INTERFACE -fsanitize=thread)
elseif(TESSALY_SANITIZE STREQUAL "fuzzer")
  # clang only: address and undefined plus libFuzzer's coverage hooks; the fuzzers link libFuzzer itself.
  target_compile_options(tessaly_common INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tessaly_common INTERFACE -fsanitize=address,undefined)
elseif(NOT TESSALY_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TESSALY_SANITIZE must be empty, address, thread or fuzzer")
endif()

# Windows builds are reproducible: the same commit gives the same executable in any folder (the Windows
# stage of ./test.sh builds it twice and compares). No build path in the code (__FILE__, assertion texts:
# the binary folder, checked first, is often inside the source folder) and no time stamp in the PE
# header. Resources in rcc's first format, which has no file dates (the later ones carry each file's).
set(CMAKE_AUTORCC_OPTIONS --format-version 1)
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
  add_link_options(-Wl,--no-insert-timestamp)
endif()
