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

# The layers: which folders each folder's library may link (and so include),
# besides its own. One direction only, bottom first; `events` is the event
# contract walk/extraction_events.h, the one header of the walk its users
# may include without the walk.
#   text      names as UTF-8, UTF-16 and terminal text: nothing of the project
#             (its conversion is the system's, in a file of its own per system)
#   platform  the system: nothing of the project but text, for wide file names
#   reader    reading a project
#   game      a compiled game: its data found and its layers undone
#   image     the codecs: nothing of the project
#   gms       GameMaker Studio data files: their media read, pages decoded
#             (reader: its little-endian load)
#   output    preparing a block's file, and the output folder that makes
#             every file (platform: creating it)
#   walk      the resource walks and their worker threads (platform: the
#             large buffers that 8.x records are inflated into)
#   present   what the front ends show of a walk: status texts, the rules
#             that make events into rows and status lines
#   job, ui   the Windows program (res: its resources)
#   cli       the command-line tool
#   web       the web page's entry point (web/, WebAssembly builds only)
set(TARNWICK_LAYERS
  "text:"
  "platform:text"
  "events:"
  "reader:events platform"
  "game:reader platform events"
  "image:"
  "gms:reader image"
  "output:reader image platform"
  "walk:output game reader events text platform"
  "present:events"
  "job:walk reader events text present"
  "ui:job res text present"
  "gui:ui"
  "cli:walk reader platform events text present"
  "web:walk reader events text image present"
)

# The folder of a tarnwick library, or "" for a target that is none of them.
function(tarnwick_folder_of target out)
  set(folder "")
  if(target STREQUAL "tarnwick")
    set(folder cli)
  elseif(target STREQUAL "tarnwick_resources")
    set(folder res)
  elseif(target MATCHES "^tarnwick_(.+)$")
    set(folder ${CMAKE_MATCH_1})
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# Stops the configuration when a library of src/ links a folder its layer
# does not allow, so that a wrong dependency never builds. Call once every
# target of src/ exists.
function(tarnwick_check_layers)
  foreach(entry IN LISTS TARNWICK_LAYERS)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 folder)
    list(LENGTH entry parts)
    set(allowed "")
    if(parts GREATER 1)
      list(GET entry 1 allowed)
      separate_arguments(allowed)
    endif()
    set(target tarnwick_${folder})
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(public ${target} INTERFACE_LINK_LIBRARIES)
    if(public)
      list(APPEND links ${public})
    endif()
    foreach(link IN LISTS links)
      tarnwick_folder_of("${link}" linked)
      if(linked AND NOT linked IN_LIST allowed)
        message(FATAL_ERROR "${target} (src/${folder}) links ${link} (${linked}/), which its layer does not "
                            "allow (cmake/folder-library.cmake, TARNWICK_LAYERS: ${folder} may link: ${allowed})")
      endif()
    endforeach()
  endforeach()
endfunction()

# Stops the configuration when a file of src/<folder> includes a system header
# matching pattern (a regular expression over the name between < and >):
# what a folder may not use even where the system makes it reachable. The
# files are dependencies of the configuration, so a build after an edit
# checks again.
function(tarnwick_forbid_includes folder pattern why)
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(${pattern})>")
    if(includes)
      list(GET includes 0 first)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      message(FATAL_ERROR "${file}: ${first}: src/${folder} ${why}")
    endif()
  endforeach()
endfunction()
