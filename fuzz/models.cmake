# Model readers: MD2, VRT and X (assimp behind our MSZIP inflater).
kestrane_add_fuzzer(fuzz_md2 LIBS kestrane_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_md2.cpp)
kestrane_add_fuzzer(fuzz_vrt LIBS kestrane_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_vrt.cpp)
kestrane_add_fuzzer(fuzz_x LIBS kestrane_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_x.cpp)
# Quake MDL, Quake 3 MD3, the player's text files (animation.cfg, .skin) with
# an assembled player over them.
foreach(name mdl md3 player_text)
  kestrane_add_fuzzer(fuzz_${name} LIBS kestrane_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
endforeach()
