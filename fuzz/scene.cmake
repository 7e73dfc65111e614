# Scene object records as scene streams carry them: quadrangle, actor, light
# and action readers, the first byte choosing the reader and the version.
kestrane_add_fuzzer(fuzz_scene_records LIBS kestrane_scene SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_scene_records.cpp)
target_include_directories(fuzz_scene_records PRIVATE ${PROJECT_SOURCE_DIR})
# Whole scene streams; the seeds are scenes saved by the program.
kestrane_add_fuzzer(fuzz_scene_stream LIBS kestrane_scene SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_scene_stream.cpp)
target_include_directories(fuzz_scene_stream PRIVATE ${PROJECT_SOURCE_DIR})
