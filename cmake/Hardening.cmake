# The distribution's hardening flags, as dpkg-buildflags gives them on
# Debian 12 with every hardening feature on, for every program and module
# of the build: the packaged ones, and so the ones the tests run. Position-
# independent executables come with the compiler and with
# CMAKE_POSITION_INDEPENDENT_CODE.
option(QB_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT QB_HARDENING)
  return()
endif()
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# Fortified functions want optimisation (glibc warns without it), and under
# the sanitizers they would check in the sanitizers' place. An earlier
# definition (the compiler's own, or the caller's flags) gives way to ours.
if(NOT QB_SANITIZE AND NOT QB_FUZZ)
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
