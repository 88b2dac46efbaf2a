# Adds every direct sub-folder of the current folder that has a CMakeLists.txt.
function(trovix_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# trovix_test(NAME sources... LIBS libs... [PROPERTIES ctest properties...])
# One GoogleTest program; every test case runs as its own CTest test (its own process).
function(trovix_test name)
  cmake_parse_arguments(T "" "" "LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  trovix_test_path(source_dir ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE TROVIX_SOURCE_DIR="${source_dir}")
  if(CMAKE_CROSSCOMPILING)
    # Listed when CTest runs them, under the emulator, not while building.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  endif()
endfunction()

# A path of this machine as a test program sees it: under wine the machine's folders are on Z:.
function(trovix_test_path out path)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set(path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# trovix_bench(NAME sources... LIBS libs...)
function(trovix_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  # All in one folder, where the benchmark runner looks for them.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# trovix_embed_assets(TARGET DIR folder NAME function [DEPENDS files...])
# A library holding every file of `folder` brotli-compressed in a table, reached through
# `const trovix::AssetTable& trovix::<function>()` declared in "<function>.h". A folder that a
# build step fills names that step's output in DEPENDS; otherwise its files are the inputs.
function(trovix_embed_assets target)
  cmake_parse_arguments(E "" "DIR;NAME" "DEPENDS" ${ARGN})
  if(E_DEPENDS)
    set(inputs ${E_DEPENDS})
  else()
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${E_DIR}/*)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  # A cross build runs the tool of the native build.
  set(tool trovix_embed_tool)
  if(CMAKE_CROSSCOMPILING)
    set(tool ${TROVIX_HOST_TOOLS}/src/host/embed_assets)
  endif()
  add_custom_command(OUTPUT ${out}/${E_NAME}.cpp ${out}/${E_NAME}.h
    COMMAND ${tool} ${E_DIR} ${out} ${E_NAME}
    DEPENDS ${tool} ${inputs}
    COMMENT "Embedding ${E_DIR}"
    VERBATIM)
  add_library(${target} STATIC ${out}/${E_NAME}.cpp)
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC trovix_host)
endfunction()

# Every byte as a \x escape, so that no value can break out of its string literal.
function(trovix_c_string_escape out value)
  string(HEX "${value}" hex)
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

# The setting `name` names the server of a service spoken to over HTTPS: "https://name" or
# empty (the service is off), nothing else; ${name}_ESCAPED holds it for a string literal.
function(trovix_https_server name)
  if(NOT "${${name}}" STREQUAL "" AND NOT "${${name}}" MATCHES "^https://[^/]+$")
    message(FATAL_ERROR "${name} must read https://name, without a path or a trailing slash")
  endif()
  trovix_c_string_escape(escaped "${${name}}")
  set(${name}_ESCAPED "${escaped}" PARENT_SCOPE)
endfunction()
