#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// A file the host writes while it runs (--dump, --pcap), in whole records.
//
// Records are queued and written by a thread of the file's own, so a slow
// or stuck file (a pipe nobody reads, a full disk) never holds up a
// connection, and the host still ends in time (finish()). A write that
// fails is said at once through the report function, naming the file and
// the reason; from then on the file is written no more, a regular file
// being cut back to the end of its last whole record so that what it holds
// can still be read. So is a file that falls more than maxQueuedBytes
// behind. failed() then tells the host to end with exit status 1.
class OutputFile {
public:
    using Report = std::function<void(const std::string &line)>;
    using Clock = std::chrono::steady_clock;

    // Takes over fd (standard output is written but not closed); name is
    // how the messages call the file ("the dump to standard output").
    OutputFile(int fd, std::string name, Report report);
    // Gives up what is left at once; see finish().
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Queues one whole record.
    void record(std::string_view bytes);
    // Adds bytes to the record being made, and queues it as one whole (for
    // writes that come in pieces, through stream()).
    void append(std::string_view bytes);
    void endRecord();
    // A new stdio stream whose writes go to append(), for a library that
    // writes to a FILE (the capture's); whoever takes it closes it.
    std::FILE *stream();

    // Writes out what is queued, until deadline at the latest (sooner, a
    // second after stopNow turns true); what is left then is given up and
    // said. A file with nothing left to write is whole, whatever the
    // deadline (a start that fails right after the files were made). Then
    // closes the file. false when the file is not whole.
    bool finish(Clock::time_point deadline, const std::atomic<bool> &stopNow);
    bool failed() const;

    static constexpr size_t maxQueuedBytes = 64u * 1024 * 1024;

private:
    void queue(std::string &&bytes); // with m_mutex held
    void writeQueued();
    bool writeRecord(const std::string &bytes);
    void fail(const std::string &why);
    void giveUp();

    int m_fd;
    std::string m_name;
    Report m_report;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_open;              // the record being made
    std::deque<std::string> m_queue; // whole records waiting to be written
    size_t m_queuedBytes = 0;
    size_t m_inFlight = 0; // the record being written
    bool m_failed = false;
    bool m_closing = false;
    bool m_done = false;
    std::atomic<bool> m_abandoned{false};
    long long m_written = 0; // bytes of whole records on the file
    std::thread m_writer;
};
