# Model layer: MD2 load against assimp's importer, pose refresh against a copy.
kestrane_add_bench(bench_models LIBS kestrane_models assimp::assimp SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_models.cpp)
