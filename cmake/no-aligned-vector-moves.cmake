# Fails when any of OBJECTS (separated by "|") holds an aligned vector move:
# on Windows the stack is aligned to 16 bytes only, and GCC may spill a 32-
# or 64-byte vector to a stack slot it takes to be aligned, which faults.
# The kernels are built with the assembler turning every such move into an
# unaligned one; this checks that none is left.
#   cmake -DOBJDUMP=... -DOBJECTS="a.obj|b.obj" -P no-aligned-vector-moves.cmake
string(REPLACE "|" ";" objects "${OBJECTS}")
set(found "")
foreach(object IN LISTS objects)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} could not read ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]*\tv?mov(aps|apd|dqa|dqa32|dqa64) [^\n]*" moves "${listing}")
  if(moves)
    list(GET moves 0 first)
    string(APPEND found "${object}: ${first}\n")
  else()
    string(REGEX MATCHALL "zmm" wide "${listing}")
    list(LENGTH wide count)
    message(STATUS "${object}: no aligned vector move, ${count} uses of ZMM registers")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "aligned vector moves:\n${found}")
endif()
