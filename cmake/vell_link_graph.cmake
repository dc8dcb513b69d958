# The link graph as CMake has it, for the include check (tests/cmake/include_graph.py).
#
# vell_write_link_graph(<file>), called once at the end of the top-level CMakeLists.txt, writes
# one line per target of the build:
#
#   <target> TAB <source dir> TAB <linked> TAB <interface> TAB <sources>
#
# <linked> is what the target links itself (LINK_LIBRARIES), <interface> what it passes on to
# whoever links it (INTERFACE_LINK_LIBRARIES), <sources> the files it lists, absolute; the last
# three are ";"-separated and keep CMake's own spelling (generator expressions, "::@" directory
# markers), which the check reads. It is written at every configure and read from the build tree,
# so the check can never disagree with the build.

function(_vell_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vell_collect_targets("${sub}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(vell_write_link_graph file)
  _vell_collect_targets("${PROJECT_SOURCE_DIR}" targets)
  set(lines "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(linked ${t} LINK_LIBRARIES)
      get_target_property(sources ${t} SOURCES)
    else()
      # Headers only: what they may include is what the library passes on.
      set(linked "${interface}")
      get_target_property(sources ${t} INTERFACE_SOURCES)
    endif()
    foreach(v linked interface sources)
      if(NOT ${v})
        set(${v} "")
      endif()
    endforeach()
    set(files "")
    foreach(s IN LISTS sources)
      if(NOT s MATCHES "^\\$<")
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE s)
      endif()
      list(APPEND files "${s}")
    endforeach()
    string(APPEND lines "${t}\t${dir}\t${linked}\t${interface}\t${files}\n")
  endforeach()
  file(WRITE "${file}" "${lines}")
endfunction()
