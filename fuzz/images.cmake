# Picture decoders (and the PCX run-length coding): one target each.
foreach(name pcx tga m8 ppm gif wz1 wz2 bmz bmp ico jpeg png rle wmf emf)
  kestrane_add_fuzzer(fuzz_${name} LIBS kestrane_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
endforeach()
