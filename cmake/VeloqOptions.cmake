option(VELOQ_BUILD_TESTS "Build the tests" ON)
option(VELOQ_BUILD_BENCH "Build the benchmarks" ON)
option(VELOQ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELOQ_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
option(VELOQ_FUZZ "Build the libFuzzer targets (clang only)" OFF)
# CI's builds turn warnings into errors (make test WERROR=ON); an everyday build does not fail on the new
# warnings of a newer compiler.
option(VELOQ_WERROR "Treat compiler warnings as errors" OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra)
if(VELOQ_WERROR)
  add_compile_options(-Werror)
endif()
if(VELOQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELOQ_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(VELOQ_FUZZ)
  # Coverage for every room the fuzz targets link; the targets themselves add the libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
