# The bench's place on the desktop: platform choice, names, the toolkit's
# Russian texts (app/DesktopIntegration).
add_library(bench_desktop STATIC app/DesktopIntegration.cpp app/PlatformChoice.cpp)
target_link_libraries(bench_desktop PUBLIC bench_ui)
target_compile_definitions(bench_desktop PRIVATE QB_VERSION="${PROJECT_VERSION}")
target_link_libraries(quorbelin-test PRIVATE bench_desktop)
