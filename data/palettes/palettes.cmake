# The built-in game palettes are compiled into kestrane_images from
# images/palette_blobs.cpp (globbed with the other sources), which
# data/palettes/make_palette_blobs.cpp generates from the .pal files here; the
# archive tests check it is up to date. Nothing more is needed at build time,
# so including this file is harmless and may be dropped.
