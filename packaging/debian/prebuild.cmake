# Run by CPack between the staged install and the packing of the Debian
# package: Debian wants the manual pages and the changelog compressed, while
# a plain install keeps the page as it is in the source tree.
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
