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
