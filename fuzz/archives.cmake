# Archives: the PAK directory, the program's own archive, game-WAD directories
# and textures, the Doom picture decoder, the blob decoder under them, walks
# through Doom-family maps, those maps with their geometry and their BSP lumps.
foreach(name pak_dir own_archive game_wad doom_picture blob pk3_list map_walk doom_bsp)
  kestrane_add_fuzzer(fuzz_${name} LIBS kestrane_archives SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
endforeach()
# Doom-family maps, their geometry and their import into a scene.
kestrane_add_fuzzer(fuzz_doom_map LIBS kestrane_scene SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_doom_map.cpp)
target_include_directories(fuzz_doom_map PRIVATE ${PROJECT_SOURCE_DIR})
