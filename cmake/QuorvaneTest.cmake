# add_quorvane_test(<name> SOURCES <files...> LIBS <targets...>)
# Links GoogleTest's main and the given targets (the subsystem under test,
# which brings what it uses) and registers every test case with CTest.
function(add_quorvane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LIBS)
    message(FATAL_ERROR "add_quorvane_test(${name}): name the subsystems it links with LIBS")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    QUORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVANE_BINARY="$<TARGET_FILE:quorvane>"
    QUORVANE_SANITIZED=$<BOOL:${QUORVANE_SANITIZE}>)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
