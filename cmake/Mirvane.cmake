# Shared compile settings for every Mirvane target.
function(mirvane_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  target_compile_definitions(${target} PRIVATE
    QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER
    MIRVANE_VERSION="${PROJECT_VERSION}")
endfunction()

# Sources of one layer: every .cpp/.h below the given folders, picked up
# automatically so adding a file needs no build edit.
function(mirvane_collect out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.qrc)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Unity build: the .cpp files of one folder are compiled together, at most
# eight to a compiler run, so they share the cost of parsing Qt's headers and
# instantiating its templates (two to three times less compiling for a cold
# build). Names local to a file (anonymous namespace, static) must therefore
# not clash with a neighbour's in the same folder. Configure with
# -DMIRVANE_UNITY_BUILD=OFF to compile every file on its own, which rebuilds
# less after editing a single file.
option(MIRVANE_UNITY_BUILD "Compile the files of a folder together" ON)

function(mirvane_unity_by_folder target)
  if(NOT MIRVANE_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A class of a .cpp holding a member of that file's anonymous namespace is
  # fine; GCC only knows that when the .cpp is the file it was asked to compile.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(SORT sources)
  set(group_dir "")
  foreach(src IN LISTS sources)
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    get_filename_component(dir ${src} DIRECTORY)
    if(NOT dir STREQUAL group_dir)
      set(group_dir ${dir})
      set(in_group 0)
      set(chunk 0)
    endif()
    if(in_group EQUAL 8)
      set(in_group 0)
      math(EXPR chunk "${chunk} + 1")
    endif()
    math(EXPR in_group "${in_group} + 1")
    file(RELATIVE_PATH group ${source_dir} ${dir})
    string(MAKE_C_IDENTIFIER "${group}_${chunk}" group)
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
  endforeach()
endfunction()
