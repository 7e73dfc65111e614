# The built-in game palettes, compiled into kestrane_images as compressed blobs
# generated from the raw .pal files of this folder at build time.
set(_kestrane_pal_dir ${PROJECT_SOURCE_DIR}/data/palettes)
add_executable(kestrane_make_palette_blobs ${_kestrane_pal_dir}/make_palette_blobs.cpp)
target_link_libraries(kestrane_make_palette_blobs PRIVATE kestrane_core)
set(_kestrane_pal_out ${CMAKE_CURRENT_BINARY_DIR}/palette_blobs.cpp)
add_custom_command(
  OUTPUT ${_kestrane_pal_out}
  COMMAND kestrane_make_palette_blobs ${_kestrane_pal_out} ${_kestrane_pal_dir}
  DEPENDS kestrane_make_palette_blobs
          ${_kestrane_pal_dir}/doom.pal ${_kestrane_pal_dir}/heretic.pal ${_kestrane_pal_dir}/hexen.pal
          ${_kestrane_pal_dir}/strife.pal ${_kestrane_pal_dir}/quake.pal ${_kestrane_pal_dir}/quake2.pal
          ${_kestrane_pal_dir}/halflife.pal
  COMMENT "Compressing the built-in game palettes"
  VERBATIM)
target_sources(kestrane_images PRIVATE ${_kestrane_pal_out})
