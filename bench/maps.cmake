# Doom maps: the floors and ceilings of every sector of freedoom2 MAP01 cut
# into convex pieces, beside GLU's tessellator on the same outlines.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(KESTRANE_GLU IMPORTED_TARGET glu)
endif()
if(TARGET PkgConfig::KESTRANE_GLU)
  kestrane_add_bench(bench_maps LIBS kestrane_archives PkgConfig::KESTRANE_GLU
                     SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_maps.cpp)
  target_include_directories(bench_maps PRIVATE ${PROJECT_SOURCE_DIR})
endif()
