# Checks the dynamic symbol table of libVarnokGameNews: DATEMATH and the three
# OLE automation string functions, nothing else; and no code that runs at
# load time (a static constructor would make DATEMATH depend on start-up).
#   cmake -DNM=nm -DLIBRARY=libVarnokGameNews.so -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected DATEMATH SysAllocStringByteLen SysFreeString SysStringByteLen)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()

execute_process(COMMAND ${NM} ${LIBRARY} OUTPUT_VARIABLE all_symbols RESULT_VARIABLE status)
string(REGEX MATCHALL "_GLOBAL__sub_I_[^\n]*" constructors "${all_symbols}")
if(constructors)
  message(FATAL_ERROR "static constructors: ${constructors}")
endif()
message(STATUS "exported: ${names}")
