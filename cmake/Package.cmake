# The Debian package (cpack -G DEB in a configured build folder): what it
# installs beyond the programs and the module (Bench.cmake installs those),
# its maintainer scripts, and its control fields.
set(QB_PACKAGE_NAME quorbelin-test)
set(QB_PACKAGE_RELEASE 1)
set(QB_PACKAGE_VERSION ${PROJECT_VERSION}-${QB_PACKAGE_RELEASE})
set(QB_PACKAGE_MAINTAINER "Quorbelin test bench developers <quorbelin-test@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(QB_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QB_PACKAGE_NAME})
set(QB_INSTALLED_REGSVR32 ${CMAKE_INSTALL_FULL_BINDIR}/quorbelin-regsvr32)
set(QB_INSTALLED_MODULE ${CMAKE_INSTALL_FULL_LIBDIR}/quorbelin/Quorbelin${CMAKE_SHARED_MODULE_SUFFIX})
set(pkg ${CMAKE_BINARY_DIR}/packaging)

# The build folder keeps `regsvr32`; installed, the tool is
# quorbelin-regsvr32, as another Debian package ships /usr/bin/regsvr32.
install(CODE "
  set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(RENAME \"\${bindir}/regsvr32\" \"\${bindir}/quorbelin-regsvr32\")")

install(FILES app/icons/quorbelin-test.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(app/org.quorbelin.bench.metainfo.xml.in ${pkg}/org.quorbelin.bench.metainfo.xml @ONLY)
install(FILES ${pkg}/org.quorbelin.bench.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Man pages and the changelog go in compressed, without time stamps.
configure_file(packaging/changelog.in ${pkg}/changelog.Debian @ONLY)
configure_file(packaging/copyright.in ${pkg}/copyright @ONLY)
file(GLOB man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/man/*.1)
set(compressed)
foreach(source ${man_pages} ${pkg}/changelog.Debian)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${pkg}/${name}.gz
    COMMAND gzip -9nc ${source} > ${pkg}/${name}.gz
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${pkg}/${name}.gz)
  if(source IN_LIST man_pages)
    install(FILES ${pkg}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
add_custom_target(package_docs ALL DEPENDS ${compressed})
install(FILES ${pkg}/changelog.Debian.gz ${pkg}/copyright DESTINATION ${QB_PACKAGE_DOCDIR})

# Maintainer scripts: register the component system-wide on installation,
# unregister it on removal.
set(scripts)
foreach(script postinst prerm postrm)
  configure_file(packaging/${script}.in ${pkg}/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND scripts ${pkg}/${script})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QB_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QB_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hand-driven test bench for a TCP text client component")
set(CPACK_PACKAGE_DESCRIPTION "\
A one-window bench for trying the Quorbelin.Client component against a TCP
host: the operator connects, sends the text of a pane, reads the host's reply
and disconnects, and follows every step in a time-stamped report log. The
window is in Russian.
.
The package holds the bench (quorbelin-test), the client component, its
registration tool (quorbelin-regsvr32), a demo host on loopback that can
dump, capture, script and record the traffic (quorbelin-host) and a
command-line driver that calls any registered class's members by name
(quorbelin-call). Installing it registers the component for every user.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QB_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stock dialogs in Russian; the window's font; a native Wayland session
# needs the plug-in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
