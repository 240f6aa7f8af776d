# SPDX-License-Identifier: MIT
# The dialog application: resources, the dialog code, the application
# object and the `tarnwick` program.
include(${PROJECT_SOURCE_DIR}/res/resources.cmake)

# The dialog code: the main dialog, its commands and the About box.
add_library(tarnwick_app STATIC
  about_dlg.cpp
  tarnwick_dlg.cpp
  tarnwick_dlg_commands.cpp)
target_link_libraries(tarnwick_app
  PUBLIC tarnwick_res tarnwick_report tarnwick_nla tarnwick_dialogs
  PRIVATE tarnwick_warnings)

# Makes a program (or a test) the dialog application. The application object
# and the resource module are compiled into it, since nothing refers to them
# by name.
function(tarnwick_link_application target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/app/tarnwick_app.cpp)
  target_link_libraries(${target} PRIVATE tarnwick_app tarnwick_res)
endfunction()

# The program's main: it makes the netlink provider the default, then runs
# the framework's entry point. Shared with the start-up benchmark's copy.
add_library(tarnwick_app_main OBJECT main.cpp)
target_link_libraries(tarnwick_app_main
  PUBLIC tarnwick_dialogs_main tarnwick_netlink PRIVATE tarnwick_warnings)

add_executable(tarnwick)
target_link_libraries(tarnwick PRIVATE tarnwick_app_main tarnwick_warnings)
tarnwick_link_application(tarnwick)

install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/org.tarnwick.Tarnwick.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/res/org.tarnwick.Tarnwick.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 256)
  install(FILES ${PROJECT_SOURCE_DIR}/res/icon/hicolor/${size}x${size}/apps/tarnwick.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/icon/hicolor/scalable/apps/tarnwick.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
