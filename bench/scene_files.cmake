# Scene streams: saving and loading an imported map beside importing it again.
kestrane_add_bench(bench_scene_files LIBS kestrane_scene SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_scene_files.cpp)
target_include_directories(bench_scene_files PRIVATE ${PROJECT_SOURCE_DIR})
