# Project-wide compile settings and the helpers every folder uses.

# Determinism: no -ffast-math, no contraction of a*b+c into fused multiply-adds.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -ffp-contract=off)

if(KESTROVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# kestrova_library(NAME DIR [DEPS...]): a static library of every .cpp in DIR.
function(kestrova_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(KESTROVA_LIBCXX_BUILD)
    add_dependencies(kestrova_libcxx_targets ${name})
  endif()
endfunction()

# kestrova_test(NAME SOURCES... LIBS ... LABELS ... [LIBCXX]): a GoogleTest program whose cases run as ctest
# tests. Every test gets the dummy SDL drivers and its own data folder, so no developer's saves are touched.
# LIBCXX: the program is also built by the clang + libc++ build (<build>/libcxx) and run whole as the test
# libcxx.NAME; only game libraries may be among its LIBS.
function(kestrova_test name)
  if(KESTROVA_FUZZ_BUILD)
    return()  # the clang build makes only fuzz programs
  endif()
  cmake_parse_arguments(ARG "LIBCXX" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(KESTROVA_LIBCXX_BUILD)
    if(ARG_LIBCXX)  # built here, run by the main build's ctest
      add_executable(${name} ${ARG_SOURCES})
      target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gtest_main GTest::gmock)
      add_dependencies(kestrova_libcxx_targets ${name})
    endif()
    return()
  endif()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(data ${CMAKE_BINARY_DIR}/test-data/${name})
  file(MAKE_DIRECTORY ${data})
  set(env SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy XDG_DATA_HOME=${data}
    KESTROVA_BIN_DIR=${CMAKE_BINARY_DIR} KESTROVA_SOURCE_DIR=${PROJECT_SOURCE_DIR})
  # The environment goes through a launcher: gtest_discover_tests would split an ENVIRONMENT list at its ';'.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${env}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LIBCXX AND KESTROVA_LIBCXX_ENABLED)
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set(data ${CMAKE_BINARY_DIR}/test-data/libcxx.${name})
    file(MAKE_DIRECTORY ${data})
    add_test(NAME libcxx.${name}
      COMMAND ${CMAKE_COMMAND} -E env ${env} XDG_DATA_HOME=${data} KESTROVA_ASSET_DIR=${CMAKE_BINARY_DIR}/assets
        ${CMAKE_BINARY_DIR}/libcxx/${rel}/${name})
    set_tests_properties(libcxx.${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# Fuzz targets (libFuzzer) need clang. The main build configures a second build of this same tree with clang
# in <build>/fuzz that compiles only the fuzz programs and what they link, and registers a short, bounded run
# of each as a ctest test labelled "fuzz".
#
# kestrova_fuzz(NAME SOURCES... LIBS... [CORPUS dir] [SECONDS n])
function(kestrova_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 15)
  endif()
  if(KESTROVA_FUZZ_BUILD)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(kestrova_fuzzers ${name})
  elseif(KESTROVA_FUZZ_ENABLED)
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set(exe ${CMAKE_BINARY_DIR}/fuzz/${rel}/${name})
    set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
    set(seeds "")
    if(ARG_CORPUS)
      set(seeds ${ARG_CORPUS})
    endif()
    add_test(NAME fuzz.${name}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1
        sh -c "rm -rf '${work}' && mkdir -p '${work}' && exec '${exe}' -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix='${work}/' '${work}' ${seeds}")
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()
