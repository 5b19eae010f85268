/*
 * Runs a table of sessions through PlatformChoice::pluginFor, expecting each case's plugin string;
 * an empty string means no plugin is asked for.
 */
#include "app/PlatformChoice.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *name;
    PlatformChoice::Session session;
    QByteArray plugin;
    // Google Test prints the parameter by its name rather than as raw bytes.
    friend void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
};

class PlatformChoiceTest : public ::testing::TestWithParam<Case> {};

TEST_P(PlatformChoiceTest, AsksForX11OnWaylandOnlyWhenXWaylandIsThereAndTheUserChoseNothing)
{
    EXPECT_EQ(PlatformChoice::pluginFor(GetParam().session), GetParam().plugin);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, PlatformChoiceTest,
    ::testing::Values(Case{"WaylandWithXWayland", {"", "wayland-0", ":1"}, "xcb;wayland"},
                      Case{"WaylandAlone", {"", "wayland-0", ""}, "wayland"},
                      Case{"UserChoseWayland", {"wayland", "wayland-0", ":1"}, ""},
                      Case{"UserChoseOffscreen", {"offscreen", "wayland-0", ""}, ""},
                      Case{"X11Session", {"", "", ":0"}, ""},
                      Case{"NoSession", {"", "", ""}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
