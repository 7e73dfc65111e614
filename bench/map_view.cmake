# A game map as the viewer shows it: frame time, the engine's own processor
# time, overdraw and every map of freedoom2, each beside sydney's frame.
kestrane_add_bench(bench_map_view LIBS kestrane_platform_gl kestrane_scene PkgConfig::EPOXY
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_map_view.cpp)
target_include_directories(bench_map_view PRIVATE ${PROJECT_SOURCE_DIR})
