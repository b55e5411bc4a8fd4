# ef_add_display_test(<name> SOURCES ... LIBS ...): a GoogleTest program whose cases open windows, draw,
# take screenshots or move the pointer. Each case is a CTest test labelled `display` that runs alone
# (RUN_SERIAL), since they share one X server, its pointer and its keyboard focus.
function(ef_add_display_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    EF_TESTDATA_DIR="${EMBERFOLD_SHARED_TESTDATA}"
    EF_DATA_DIR="${EMBERFOLD_DATA_DIR}"
    EF_BUILD_DIR="${CMAKE_BINARY_DIR}"
    EF_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # One label only: gtest_discover_tests splits a list-valued property into separate words.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    PROPERTIES LABELS display RUN_SERIAL TRUE)
endfunction()
