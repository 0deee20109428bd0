# Helpers that give every module the same shape:
#   quillon_library(NAME DIRS <folders> [EXCLUDE <files>] [LINKS <targets>] [PRIVATE_LINKS <targets>])
#     one library from every .cpp in the listed folders (relative to the current source dir),
#     leaving out the EXCLUDE files (such as an executable's main.cpp beside library sources);
#     a module whose folders hold no sources yet becomes an interface library.
#   quillon_tests(MODULE [LINKS <targets>])
#     one test executable from <module>/tests/*.cpp, and one executable per file in
#     <module>/tests/isolated/*.cpp (tests that change process-wide state), each registered
#     with CTest and labelled with the module name.
#   quillon_register_test(TARGET LABEL)
#     registers one test executable with CTest as a whole. Each executable runs in one process:
#     most of them load LibTorch, whose start-up costs seconds, so one process per test case
#     would spend far more time starting than testing.
#   quillon_benchmarks(MODULE [LINKS <targets>])
#     one Google Benchmark executable per file in <module>/bench/*.cpp; built, never run by CTest.
# Sources are globbed (CONFIGURE_DEPENDS), so adding a file needs no edit here.

set(QUILLON_ROOT ${CMAKE_SOURCE_DIR})

function(quillon_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LINKS;PRIVATE_LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${QUILLON_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${QUILLON_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

function(quillon_register_test target label)
  add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${QUILLON_ROOT})
  set_tests_properties(${target} PROPERTIES LABELS ${label} TIMEOUT 1200
    ENVIRONMENT "QUILLON_SOURCE_DIR=${QUILLON_ROOT}")
endfunction()

function(quillon_tests module)
  if(NOT QUILLON_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(links ${module} quillon_testing GTest::gmock GTest::gtest_main ${ARG_LINKS})
  if(sources)
    add_executable(${module}_tests ${sources})
    target_link_libraries(${module}_tests PRIVATE ${links})
    quillon_register_test(${module}_tests ${module})
  endif()
  file(GLOB isolated CONFIGURE_DEPENDS ${dir}/isolated/*.cpp)
  foreach(source IN LISTS isolated)
    get_filename_component(stem ${source} NAME_WE)
    set(target ${module}_${stem})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${links})
    quillon_register_test(${target} ${module})
  endforeach()
endfunction()

function(quillon_benchmarks module)
  if(NOT QUILLON_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(stem ${source} NAME_WE)
    set(target ${module}_bench_${stem})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${module} benchmark::benchmark ${ARG_LINKS})
    if(QUILLON_BUILD_TESTS)
      target_link_libraries(${target} PRIVATE quillon_testing)
    endif()
  endforeach()
endfunction()
