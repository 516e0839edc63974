# Each source folder is one library, and a folder may use only the folders
# its library links. The link carries the include path: a library's headers
# are reached through a directory of its own under the build tree that holds
# nothing but a link to that one folder, so a file that includes a header of a
# folder its library does not link fails to compile.
#
#   tormil_layer(FOLDER SOURCES file... [USES library...])
#
# makes the static library tormil_FOLDER. Where the file system cannot make a
# symbolic link (Windows without the privilege), the project root serves as
# the include path: the build works, without the check.
#
# The folders, each using only those before it (and not all of them):
#   system  text  numeric  parallel  job  plot  training  evaluation  record
#   page  shard  batch  app
# plot/ draws one log (and names its picture, which training counts among a
# job's files); record/ is the job record's format, which the batch
# writes and the page reads; page/ reads a whole sweep's records, job files
# and logs (through plot/'s log summary) into one page; shard/ plans a batch
# over many machines and checks a shard's jobs against the plan; batch/ runs
# a batch's jobs (a shard's among them); app/ is the program.
function(tormil_layer folder)
  cmake_parse_arguments(LAYER "" "" "SOURCES;USES" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} RESULT failed SYMBOLIC)
    if(failed)
      set(root ${PROJECT_SOURCE_DIR})
    endif()
  endif()
  add_library(tormil_${folder} STATIC ${LAYER_SOURCES})
  target_include_directories(tormil_${folder} PUBLIC ${root})
  target_link_libraries(tormil_${folder} PUBLIC ${LAYER_USES})
endfunction()
