#pragma once

// This process's peak resident memory above its size when the span began,
// from /proc/self: the kernel's high-water mark is set back to the present
// size on construction. Where /proc does not tell, aboveStartKb() is -1.
class PeakMemory {
public:
    PeakMemory();

    long startKb() const { return m_startKb; }
    long aboveStartKb() const;

private:
    static long statusKb(const char *key);

    long m_startKb;
};
