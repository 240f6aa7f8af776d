# SPDX-License-Identifier: MIT
# Tarnwick's resources: an object library, so that the module's
# self-registration is always linked into the program.
set(TARNWICK_RES_DIR ${PROJECT_SOURCE_DIR}/res)
set(TARNWICK_RES_GEN ${PROJECT_BINARY_DIR}/generated/res)
configure_file(${TARNWICK_RES_DIR}/version.h.in ${TARNWICK_RES_GEN}/version.h @ONLY)
add_custom_command(
  OUTPUT ${TARNWICK_RES_GEN}/icon_data.cpp
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TARNWICK_RES_DIR}/icon/tarnwick.ico
          -DOUTPUT=${TARNWICK_RES_GEN}/icon_data.cpp -DSYMBOL=kTarnwickIcon
          -P ${TARNWICK_RES_DIR}/embed_file.cmake
  DEPENDS ${TARNWICK_RES_DIR}/icon/tarnwick.ico ${TARNWICK_RES_DIR}/embed_file.cmake
  COMMENT "Embedding the icon group")
add_library(tarnwick_res OBJECT
  ${TARNWICK_RES_DIR}/tarnwick_resources.cpp
  ${TARNWICK_RES_GEN}/icon_data.cpp)
target_include_directories(tarnwick_res PUBLIC ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(tarnwick_res PUBLIC tarnwick_dialogs PRIVATE tarnwick_warnings)
