# Native build: the portable core, marlinpack and the unit tests.
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
find_package(PkgConfig)

add_compile_options(-Wall -Wextra)

add_library(marlincore STATIC ${CORE_SOURCES} ${CMAKE_SOURCE_DIR}/support/runtime_native.cpp
    ${CMAKE_SOURCE_DIR}/startup/switches.cpp)
target_include_directories(marlincore PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(marlincore PUBLIC ZLIB::ZLIB)

add_subdirectory(tools/marlinpack)
add_subdirectory(bench)
add_subdirectory(tests/native)
