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
endfunction()

# kestrova_test(NAME SOURCES... LIBS ... LABELS ...): a GoogleTest program whose cases run as ctest tests.
# Every test gets the dummy SDL drivers and its own data folder, so no developer's saves are touched.
function(kestrova_test name)
  if(KESTROVA_FUZZ_BUILD)
    return()  # the clang build makes only fuzz programs
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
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
  # The environment goes in front of the command: a list given as an ENVIRONMENT property loses every entry
  # but its first on the way through test discovery.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=dummy
    SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy XDG_DATA_HOME=${data} KESTROVA_BIN_DIR=${CMAKE_BINARY_DIR}
    KESTROVA_SOURCE_DIR=${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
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
