# Model layer: MD2 load against assimp's importer, pose refresh against a copy.
kestrane_add_bench(bench_models LIBS kestrane_models assimp::assimp SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_models.cpp)
# Quake 3 MD3: the largest OpenArena lower.md3 against assimp, and (--all) every
# MD3 of pak0.pk3 opened with its textures in one process.
kestrane_add_bench(bench_md3 LIBS kestrane_scene kestrane_images kestrane_archives kestrane_models assimp::assimp
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_md3.cpp)
