# The man page and the bash completion, made from the option table at build
# time, and what `cmake --install` puts in place.
include(GNUInstallDirs)

add_executable(make_manual tools/make_manual.cpp)
target_link_libraries(make_manual PRIVATE qv_cli)

set(QUORVANE_MAN_PAGE ${PROJECT_BINARY_DIR}/man/quorvane.1)
set(QUORVANE_COMPLETION ${PROJECT_BINARY_DIR}/completion/quorvane)
add_custom_command(
  OUTPUT ${QUORVANE_MAN_PAGE} ${QUORVANE_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man ${PROJECT_BINARY_DIR}/completion
  COMMAND make_manual ${QUORVANE_MAN_PAGE} ${QUORVANE_COMPLETION}
  DEPENDS make_manual
  COMMENT "Man page and bash completion from the option table")
add_custom_target(manual ALL DEPENDS ${QUORVANE_MAN_PAGE} ${QUORVANE_COMPLETION})

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUORVANE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUORVANE_COMPLETION}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
