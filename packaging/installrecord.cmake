# The record of a plain install, for the uninstall: the files it put in place
# and, beside them, the folders it made. A staged install (DESTDIR, as for the
# package) is not recorded: what it puts in place belongs to whoever packs it.
#
# The install includes this twice: first with zq_step "before" and zq_folders
# naming the folders it puts files in, relative to the prefix, then with
# zq_step "after" and zq_record naming the record. The uninstall includes it
# for zq_folderrecord alone.

# Where the folders of the install recorded in `record` are listed.
function(zq_folderrecord out record)
  get_filename_component(dir "${record}" DIRECTORY)
  set(${out} "${dir}/installed-folders.txt" PARENT_SCOPE)
endfunction()

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
if(zq_step STREQUAL "before")
  # Those of the folders, and of the folders on the way to them, that do not
  # exist yet. The root exists, so each walk ends.
  set(zq_made_folders "")
  foreach(folder IN LISTS zq_folders)
    cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
    string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")
    while(NOT IS_DIRECTORY "${folder}")
      list(APPEND zq_made_folders "${folder}")
      cmake_path(GET folder PARENT_PATH folder)
    endwhile()
  endforeach()
elseif(zq_step STREQUAL "after")
  if(NOT "$ENV{ZQ_INSTALL_RECORD}" STREQUAL "")
    set(zq_record "$ENV{ZQ_INSTALL_RECORD}")
  endif()
  list(JOIN CMAKE_INSTALL_MANIFEST_FILES "\n" zq_content)
  file(WRITE "${zq_record}" "${zq_content}\n")

  # A reinstall finds the folders of the install before it in place: they
  # are still the install's own until the uninstall.
  zq_folderrecord(zq_folders_record "${zq_record}")
  if(EXISTS "${zq_folders_record}")
    file(STRINGS "${zq_folders_record}" zq_earlier)
    list(APPEND zq_made_folders ${zq_earlier})
  endif()
  list(REMOVE_DUPLICATES zq_made_folders)
  # Deepest first, the order the uninstall empties them in.
  list(SORT zq_made_folders ORDER DESCENDING)
  list(TRANSFORM zq_made_folders APPEND "\n")
  list(JOIN zq_made_folders "" zq_content)
  file(WRITE "${zq_folders_record}" "${zq_content}")
endif()
