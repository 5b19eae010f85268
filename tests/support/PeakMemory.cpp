/*
 * Measures how far the process's peak resident size (VmHWM in /proc/self/status) rises above the
 * VmRSS read at construction; either figure missing gives -1.
 */
#include "PeakMemory.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

PeakMemory::PeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    m_startKb = statusKb("VmRSS:");
}

long PeakMemory::aboveStartKb() const
{
    const long peakKb = statusKb("VmHWM:");
    return m_startKb < 0 || peakKb < 0 ? -1 : peakKb - m_startKb;
}

long PeakMemory::statusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}
