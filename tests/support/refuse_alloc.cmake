# The library a test program preloads to have allocations refused, as
# support/refuse_alloc.hpp describes. The sanitizers' runtime must come
# before every other library and replaces malloc itself, so their build
# goes without it.
# Included where a test uses it: the library is made once, the rest set in
# each place.
if(NOT TARGET refuse_alloc AND NOT IMG_CONVERT_SANITIZE)
  add_library(refuse_alloc SHARED ${CMAKE_CURRENT_LIST_DIR}/refuse_alloc.cpp)
  target_include_directories(refuse_alloc PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(refuse_alloc PRIVATE ${CMAKE_DL_LIBS})
endif()
find_program(VALGRIND valgrind)
# Memcheck for a test program: any memory error or lost block fails it.
# Valgrind would put its own malloc in place of refuse_alloc's too, as it
# does of any library's but told otherwise; refuse_alloc hands what it does
# not refuse to the C library's, which valgrind replaces.
set(IMG_REFUSE_ALLOC_VALGRIND
    -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect
    --errors-for-leak-kinds=definite,indirect --soname-synonyms=somalloc=nouserintercepts)
