# The floors of src/ (README, Layout): one static library per floor.
#
# pdv_floor(NAME DIRS dir... [BELOW floor...]) builds every src/<dir>/ listed
# into the static library NAME, linked to the floors below it and to nothing
# above. Its sources also see only those folders: the library's one include
# root, build/floors/NAME/, holds a link to src/<dir> for its own folders and
# for those of every floor below, so an include that runs upward is "file not
# found" at compile time, not a call the linker or a review must catch.
#
# A folder can be listed before it exists: its link is made already, and the
# first file put there builds on its floor.
#
# pdv_floor_includes(TARGET DIRS dir... [BELOW floor...]) gives any other
# target (the programs) the same kind of include root.

function(pdv_floor_includes target)
  cmake_parse_arguments(F "" "" "DIRS;BELOW" ${ARGN})
  set(dirs ${F_DIRS})
  foreach(below ${F_BELOW})
    get_property(abaixo GLOBAL PROPERTY PDV_FLOOR_DIRS_${below})
    if(NOT abaixo)
      message(FATAL_ERROR "pdv_floor: ${target} is above ${below}, which is not a floor defined before it")
    endif()
    list(APPEND dirs ${abaixo})
  endforeach()
  list(REMOVE_DUPLICATES dirs)

  set(raiz ${CMAKE_BINARY_DIR}/floors/${target})
  file(MAKE_DIRECTORY ${raiz})
  # A folder that left the floor loses its link. Only links are removed
  # (never followed): they point into the source tree.
  file(GLOB existentes LIST_DIRECTORIES true ${raiz}/*)
  foreach(e ${existentes})
    get_filename_component(nome ${e} NAME)
    if(IS_SYMLINK ${e} AND NOT nome IN_LIST dirs)
      file(REMOVE ${e})
    endif()
  endforeach()
  foreach(d ${dirs})
    if(NOT IS_SYMLINK ${raiz}/${d})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${d} ${raiz}/${d} SYMBOLIC)
    endif()
  endforeach()

  target_include_directories(${target} PRIVATE ${raiz})
  set_property(GLOBAL PROPERTY PDV_FLOOR_DIRS_${target} ${dirs})
endfunction()

function(pdv_floor name)
  cmake_parse_arguments(F "" "" "DIRS;BELOW" ${ARGN})
  set(fontes)
  foreach(d ${F_DIRS})
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${d}/*.cpp ${CMAKE_SOURCE_DIR}/src/${d}/*.h)
    list(APPEND fontes ${_src})
  endforeach()
  add_library(${name} STATIC ${fontes})
  pdv_floor_includes(${name} DIRS ${F_DIRS} BELOW ${F_BELOW})
  if(F_BELOW)
    target_link_libraries(${name} PUBLIC ${F_BELOW})
  endif()
endfunction()
