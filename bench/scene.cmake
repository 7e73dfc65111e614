# The scene engine: the actor's per-frame pose refresh and transform beside a
# plain copy of the same bytes, and one offscreen frame of the viewer's scene.
kestrane_add_bench(bench_scene LIBS kestrane_platform_gl kestrane_scene SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_scene.cpp)
target_include_directories(bench_scene PRIVATE ${PROJECT_SOURCE_DIR})
