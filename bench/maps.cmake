# Doom maps: the floors and ceilings of every sector of freedoom2 MAP01 cut
# into convex pieces, beside GLU's tessellator on the same outlines.
# GLU comes with libglu1-mesa-dev (scripts/install-deps).
pkg_check_modules(KESTRANE_GLU REQUIRED IMPORTED_TARGET glu)
kestrane_add_bench(bench_maps LIBS kestrane_archives PkgConfig::KESTRANE_GLU
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_maps.cpp)
target_include_directories(bench_maps PRIVATE ${PROJECT_SOURCE_DIR})
