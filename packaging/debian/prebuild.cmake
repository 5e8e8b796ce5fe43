# Run by CPack between the staged install and the packing of the Debian
# package: Debian wants the manual pages and the changelog compressed, while
# a plain install keeps the page as it is in the source tree; the lintian
# overrides and the programs' stripped build notes only matter to a package.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB pages "${root}/share/man/man1/*.1")
if(NOT pages)
  message(FATAL_ERROR "No manual page under ${root}/share/man/man1")
endif()
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/changelog" "${doc}/changelog")
foreach(f IN LISTS pages ITEMS "${doc}/changelog")
  # -n leaves the name and time out, so that the package is reproducible.
  execute_process(COMMAND gzip -9nf "${f}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(overrides "${root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides" "${overrides}/${CPACK_PACKAGE_NAME}")

# The compiler's ident in .comment and the .note section, which CPack's plain
# strip leaves.
file(GLOB_RECURSE programs "${root}/bin/*" "${root}/libexec/*")
foreach(f IN LISTS programs)
  file(READ "${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${f}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
