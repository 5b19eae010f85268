# The bench: a widget-free core (client, commands, settings), the window
# layer above it, and the program on top.
add_library(bench_core STATIC
  client/Client.cpp client/ClientStartup.cpp client/LateBoundClient.cpp client/ReceivedText.cpp client/WindowText.cpp
  commands/CommandHandlers.cpp commands/SendFile.cpp commands/TextTransforms.cpp commands/TimeText.cpp
  platform/process/ThreadSettling.cpp
  settings/AppIniFileStorage.cpp settings/FormStorage.cpp settings/IniDocument.cpp settings/IniInteger.cpp
  settings/SettingsLocation.cpp)
target_include_directories(bench_core PUBLIC ${CMAKE_SOURCE_DIR})
# Only the choice of the settings folder asks where the bench is installed:
# run from there, it keeps its settings per user.
include(GNUInstallDirs)
set_property(SOURCE settings/SettingsLocation.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QB_INSTALL_BINDIR="${CMAKE_INSTALL_FULL_BINDIR}")
target_link_libraries(bench_core PUBLIC qb_automation qb_system Qt6::Core)

add_library(bench_ui STATIC
  platform/window/QtWindowSystem.cpp platform/window/X11FrameExtents.cpp
  ui/AccessibleRoles.cpp ui/AppIcon.cpp ui/BenchFont.cpp ui/DockPanel.cpp ui/panes/EditHistory.cpp ui/GlyphButton.cpp ui/Glyphs.cpp
  ui/panes/LazyEdit.cpp ui/MainUnit.cpp ui/OpenFileDialog.cpp ui/panes/PaneEditor.cpp ui/PanelSplitter.cpp ui/SingleLineValidator.cpp
  ui/SpinField.cpp ui/panes/SoftBlocks.cpp ui/StandardError.cpp ui/panes/TextPane.cpp
  ui/MainUnit.h ui/DockPanel.h ui/GlyphButton.h ui/panes/PaneEditor.h ui/PanelSplitter.h ui/SingleLineValidator.h ui/SpinField.h
  ui/panes/TextPane.h)
# The frame the X11 window manager draws is read from its properties.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(bench_ui PUBLIC bench_core Qt6::Widgets PRIVATE PkgConfig::XCB)

# The program's own start-up and shutdown pieces.
add_library(bench_app STATIC app/CloseOnSignal.cpp app/CloseOnSignal.h)
target_link_libraries(bench_app PUBLIC Qt6::Widgets)
target_include_directories(bench_app PUBLIC ${CMAKE_SOURCE_DIR})

qt_add_executable(quorbelin-test app/main.cpp)
target_link_libraries(quorbelin-test PRIVATE bench_app bench_ui qb_process)
set_target_properties(quorbelin-test PROPERTIES WIN32_EXECUTABLE OFF MACOSX_BUNDLE OFF)
add_dependencies(quorbelin-test Quorbelin regsvr32 quorbelin-host)

include(GNUInstallDirs)
install(TARGETS quorbelin-test regsvr32 quorbelin-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Quorbelin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quorbelin)
install(FILES app/quorbelin-test.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48)
  set(icon app/icons/quorbelin-test-${size}.png)
  if(size EQUAL 48)
    set(icon app/icons/quorbelin-test.png)
  endif()
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quorbelin-test.png)
endforeach()
