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

# The licence's one text is LICENSE: the copyright file takes its holder and
# its terms from there, in the copyright format's layout.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE does not start with the MIT licence's title and copyright line")
endif()
set(QB_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " QB_LICENSE_TEXT " ${license}")
configure_file(packaging/copyright.in ${pkg}/copyright @ONLY)

# Man pages, the changelog, the README and the component's reference go in
# compressed, without time stamps.
configure_file(packaging/changelog.in ${pkg}/changelog.Debian @ONLY)
file(GLOB man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/man/*.[1-9])
set(compressed)
foreach(source ${man_pages} ${pkg}/changelog.Debian ${CMAKE_SOURCE_DIR}/README.md)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${pkg}/${name}.gz
    COMMAND gzip -9nc ${source} > ${pkg}/${name}.gz
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${pkg}/${name}.gz)
  if(source IN_LIST man_pages)
    string(REGEX MATCH "[1-9]$" section ${name})
    install(FILES ${pkg}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endforeach()
install(FILES ${pkg}/changelog.Debian.gz ${pkg}/README.md.gz ${pkg}/copyright DESTINATION ${QB_PACKAGE_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${QB_PACKAGE_NAME})
# The component's reference beside the README: its man page as plain text.
find_program(QB_GROFF groff)
if(QB_GROFF)
  set(reference ${CMAKE_SOURCE_DIR}/doc/man/quorbelin-client.7)
  add_custom_command(OUTPUT ${pkg}/quorbelin-client.txt.gz
    COMMAND ${QB_GROFF} -k -Tutf8 -P-cbou -man ${reference} | gzip -9n > ${pkg}/quorbelin-client.txt.gz
    DEPENDS ${reference} VERBATIM)
  list(APPEND compressed ${pkg}/quorbelin-client.txt.gz)
  install(FILES ${pkg}/quorbelin-client.txt.gz DESTINATION ${QB_PACKAGE_DOCDIR})
else()
  message(STATUS "No groff: the package goes without the component's plain-text reference")
endif()
add_custom_target(package_docs ALL DEPENDS ${compressed})

# Maintainer scripts: register the component system-wide on installation,
# unregister it on removal.
set(scripts)
foreach(script postinst prerm postrm)
  configure_file(packaging/${script}.in ${pkg}/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND scripts ${pkg}/${script})
endforeach()

# One package per component: the bench's (everything installed without a
# component of its own), and with the Python package built, python3-quorbelin.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL bench)
if(QB_BUILD_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  include(cmake/PythonPackage.cmake)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QB_PACKAGE_NAME})
set(CPACK_DEBIAN_BENCH_PACKAGE_NAME ${QB_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${QB_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QB_PACKAGE_MAINTAINER})
# Each package's description starts with its own summary line (CPack would
# put a common summary before each).
set(CPACK_DEBIAN_BENCH_DESCRIPTION "hand-driven test bench for a TCP text client component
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
set(CPACK_DEBIAN_BENCH_PACKAGE_CONTROL_EXTRA ${scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
