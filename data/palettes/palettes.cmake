# The built-in game palettes are compiled into kestrane_images as compressed
# blobs. make_palette_blobs (beside this file) makes palette_blobs.cpp from the
# .pal files here at build time, into the build tree; nothing generated is
# checked in. The archive tests check each blob against its file.
set(_kestrane_palette_dir ${CMAKE_CURRENT_LIST_DIR})
set(_kestrane_palette_files doom heretic hexen quake2 quake halflife strife)
list(TRANSFORM _kestrane_palette_files PREPEND ${_kestrane_palette_dir}/)
list(TRANSFORM _kestrane_palette_files APPEND .pal)
add_executable(kestrane_make_palette_blobs ${_kestrane_palette_dir}/make_palette_blobs.cpp)
target_link_libraries(kestrane_make_palette_blobs PRIVATE kestrane_core)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/palette_blobs.cpp
  COMMAND kestrane_make_palette_blobs ${CMAKE_CURRENT_BINARY_DIR}/palette_blobs.cpp ${_kestrane_palette_dir}
  DEPENDS kestrane_make_palette_blobs ${_kestrane_palette_files}
  COMMENT "Making palette_blobs.cpp from data/palettes/*.pal"
  VERBATIM)
target_sources(kestrane_images PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/palette_blobs.cpp)
