# Constant evaluation depends on exact IEEE rounding: never contract a*b+c into an fma, never fast-math.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -ffp-contract=off -fno-exceptions)
if(KESTRIN_ASSERTIONS)
  add_compile_definitions(ORRIN_ASSERT_ENABLED=1)
endif()
set(CMAKE_CXX_FLAGS_RELEASE "-O2" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELEASE "-O2" CACHE STRING "" FORCE)
if(KESTRIN_TSAN)
  add_compile_options(-fsanitize=thread -g)
  add_link_options(-fsanitize=thread)
endif()
if(KESTRIN_ASAN)
  # Undefined behaviour stops the program: a report that exits 0 would let the test that hit it pass.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  # Lets a test check that the build it runs in is the sanitized one.
  add_compile_definitions(KESTRIN_ASAN_BUILD=1)
endif()

# Register a googletest binary of our own with CTest.
#   kestrin_unit_test(NAME name SOURCES a.cpp b.cpp LIBS Orrin ...)
function(kestrin_unit_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
