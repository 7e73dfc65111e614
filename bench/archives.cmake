# Archives: PAK directory lookups (hashed against the linear search) and
# loading every texture of freedoom2.wad (archive side, and into a scene's cache).
kestrane_add_bench(bench_archives LIBS kestrane_archives SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_archives.cpp)
target_include_directories(bench_archives PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_archives PRIVATE kestrane_scene)
