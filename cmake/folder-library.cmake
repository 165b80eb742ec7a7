# Each folder of src/ is one library, and its headers are reachable as
# "folder/name.h" only from targets that link it: the folder's include root is
# a directory of the build tree that holds nothing but a link to the folder.
# So a file that includes a folder its target does not depend on fails to
# build, and the dependencies stay as the targets state them.
set(TARNWICK_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# tarnwick_include_root(<target> <PUBLIC|INTERFACE> <folder> [header])
# Gives target the include root of src/<folder>; with header, only that one
# header of the folder is exposed (as "<folder>/<header>").
function(tarnwick_include_root target scope folder)
  if(ARGC GREATER 3)
    set(root ${TARNWICK_INCLUDE_ROOTS}/${folder}-${ARGV3})
    set(source ${PROJECT_SOURCE_DIR}/src/${folder}/${ARGV3})
    set(link ${root}/${folder}/${ARGV3})
  else()
    set(root ${TARNWICK_INCLUDE_ROOTS}/${folder})
    set(source ${PROJECT_SOURCE_DIR}/src/${folder})
    set(link ${root}/${folder})
  endif()
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "src/${folder}: ${source} is missing")
  endif()
  cmake_path(GET link PARENT_PATH parent)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${link})
    file(CREATE_LINK ${source} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
