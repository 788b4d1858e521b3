# The Windows build's own setup: what the POSIX-minded parts (the simulated device, the tests) need from
# mingw-w64, the JSON headers from the build machine, and GoogleTest built from its Debian sources.
enable_language(C)
# GCC 12 warns of overlapping copies inside libstdc++'s own string code at -O2 (GCC bug 105329).
add_compile_options(-Wno-restrict)

# pread, statvfs, mkdtemp and O_CLOEXEC, which mingw-w64 lacks, and files opened in binary mode, given
# to every translation unit.
add_library(vorsk_posix STATIC ${CMAKE_CURRENT_LIST_DIR}/posix/posix_compat.cpp)
target_include_directories(vorsk_posix PUBLIC ${CMAKE_CURRENT_LIST_DIR}/posix)
add_compile_options(-include ${CMAKE_CURRENT_LIST_DIR}/posix/posix_compat.h)
include_directories(${CMAKE_CURRENT_LIST_DIR}/posix)
link_libraries(vorsk_posix)
# off_t of 64 bits: images and stores beyond 2 GiB.
add_compile_definitions(_FILE_OFFSET_BITS=64)

# nlohmann/json is header-only: its headers from the build machine, without the rest of /usr/include.
find_path(VORSK_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(VORSK_JSON_LINK ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${VORSK_JSON_LINK})
file(CREATE_LINK ${VORSK_JSON_INCLUDE}/nlohmann ${VORSK_JSON_LINK}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VORSK_JSON_LINK})

# GoogleTest from Debian's sources (package googletest), built with the cross compiler.
if(VORSK_BUILD_TESTS)
  set(VORSK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)  # the tests use GoogleTest only
  add_subdirectory(${VORSK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
