# Picture codecs against in-process peers decoding the same files: SDL2_image
# (PCX, TGA, BMP) and giflib (GIF); PCX encoding; the M8 quantiser.
# The peers are bench-only dependencies (libsdl2-image-dev, libgif-dev in scripts/install-deps).
pkg_check_modules(SDL2_IMAGE_BENCH REQUIRED IMPORTED_TARGET SDL2_image)
find_library(GIF_LIBRARY_BENCH gif REQUIRED)
kestrane_add_bench(bench_images LIBS kestrane_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_images.cpp)
target_include_directories(bench_images PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_images PRIVATE PkgConfig::SDL2_IMAGE_BENCH ${GIF_LIBRARY_BENCH})
target_compile_definitions(bench_images PRIVATE KESTRANE_BENCH_PEERS=1)
