# The second binary package of the same CPack run, python3-quorbelin: the
# Python package quorbelin and its pytest plugin (python/CMakeLists.txt
# installs them as the component "python"), laid out as Debian's Python
# policy wants: modules under /usr/lib/python3/dist-packages with the
# .dist-info that declares the plugin, no bytecode shipped (compiled on
# configuration), and a dependency on the interpreter version the compiled
# module is built for and on the bench's package, whose demo host and
# system-wide registration the plugin uses.
set(QB_PYTHON_PACKAGE_NAME python3-quorbelin)
set(QB_PYTHON_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QB_PYTHON_PACKAGE_NAME})

configure_file(packaging/python3-copyright.in ${pkg}/python3/copyright @ONLY)
install(FILES ${pkg}/python3/copyright ${pkg}/changelog.Debian.gz DESTINATION ${QB_PYTHON_PACKAGE_DOCDIR}
  COMPONENT python)
set(python_scripts)
foreach(script postinst prerm)
  configure_file(packaging/python3-${script}.in ${pkg}/python3/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND python_scripts ${pkg}/python3/${script})
endforeach()

math(EXPR python_next_minor "${QB_PYTHON_VERSION_MINOR} + 1")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${QB_PYTHON_PACKAGE_NAME})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "${QB_PACKAGE_NAME} (= ${QB_PACKAGE_VERSION}), python3 (>= 3.${QB_PYTHON_VERSION_MINOR}~), python3 (<< 3.${python_next_minor})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS python3-pytest)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${python_scripts})
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "\
Python module and pytest plugin for the Quorbelin test bench
The Python package quorbelin creates any class registered for the bench's
automation layer (the client component Quorbelin.Client among them) by its
identifier and calls its members by name: quorbelin.Dispatch(prog_id),
attribute reads and writes as property gets and puts, calls as method
calls, the layer's errors as quorbelin.AutomationError.
.
Its pytest plugin gives tests two fixtures: quorbelin_host starts the demo
host quorbelin-host on a free loopback port (a mode, a script, or a
recording proxy) and puts its wire dump in the report of a failing test;
quorbelin_client is the client component, released after the test.")
