# A library's test program: every tests/*.cpp of the calling folder, linked with test_support and the given
# libraries, with <define> naming that tests folder. Suites named *Interop* run outside programs and carry the
# CTest label interop; suites named *Threads* run worker threads and carry the label threads (the ThreadSanitizer
# build runs those).
function(z_add_test_program name define)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE test_support ${ARGN})
  target_compile_definitions(${name} PRIVATE ${define}="${CMAKE_CURRENT_SOURCE_DIR}/tests")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "-*Interop*:*Threads*")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*Interop*-*Threads*" PROPERTIES LABELS interop)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*Threads*" PROPERTIES LABELS threads)
endfunction()
