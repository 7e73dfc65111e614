# WMF and EMF: our player beside libwmf (bench-only: libwmf-dev in scripts/install-deps).
pkg_check_modules(LIBWMF_BENCH REQUIRED IMPORTED_TARGET libwmf)
kestrane_add_bench(bench_metafiles LIBS kestrane_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_metafiles.cpp)
target_include_directories(bench_metafiles PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_metafiles PRIVATE PkgConfig::LIBWMF_BENCH)
target_compile_definitions(bench_metafiles PRIVATE KESTRANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
