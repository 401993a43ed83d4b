# The writer of generated Outlook data files and its program, for the tests and the benchmarks
# (never installed). Included from tests/ and bench/, defined once.
include_guard(GLOBAL)
add_library(qntest_pstwriter STATIC ${CMAKE_CURRENT_LIST_DIR}/PstWriter.cpp)
target_include_directories(qntest_pstwriter PUBLIC ${CMAKE_CURRENT_LIST_DIR})
add_executable(pst-generate ${CMAKE_CURRENT_LIST_DIR}/PstGenerate.cpp)
target_link_libraries(pst-generate PRIVATE qntest_pstwriter)
