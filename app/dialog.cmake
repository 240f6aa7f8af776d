# SPDX-License-Identifier: MIT
# The dialog application: resources, the dialog code, the application
# object and the `tarnwick` program.
include(${PROJECT_SOURCE_DIR}/res/resources.cmake)

# The dialog code as objects, so that the program's own objects reference
# the NLA client before its library is scanned.
add_library(tarnwick_app OBJECT
  about_dlg.cpp
  tarnwick_dlg.cpp
  tarnwick_dlg_commands.cpp)
target_link_libraries(tarnwick_app
  PUBLIC tarnwick_res tarnwick_report tarnwick_nla tarnwick_dialogs
  PRIVATE tarnwick_warnings)

# The application object. Static initialisation runs in link order within
# a priority, so this object goes after the libraries: g_pNlaContext (in
# the NLA library) is made first, the application object after it. The
# libraries follow once more for what only this object needs.
# (Checked by tests/app's static-initialisation test.)
add_library(tarnwick_app_object STATIC tarnwick_app.cpp)
target_link_libraries(tarnwick_app_object PRIVATE tarnwick_app tarnwick_warnings)

# Links the dialog application into a program (or a test).
function(tarnwick_link_application target)
  target_link_libraries(${target} PRIVATE tarnwick_app tarnwick_res
    tarnwick_report tarnwick_nla tarnwick_dialogs tarnwick_platform
    tarnwick_app_object tarnwick_dialogs tarnwick_platform Qt6::Widgets)
  # Nothing refers to the application object: it is taken from its
  # archive by name, at the archive's place in the link order.
  target_link_options(${target} PRIVATE "LINKER:--undefined=theApp")
endfunction()

add_executable(tarnwick)
target_link_libraries(tarnwick PRIVATE tarnwick_dialogs_main tarnwick_warnings)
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
