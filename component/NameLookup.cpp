/*
 * Finds TCP addresses for a host within a deadline. resolve first tries the host as a numeric
 * literal with plain getaddrinfo. Only when that says EAI_NONAME does resolveName queue a
 * getaddrinfo_a request, then poll gai_error and wait in gai_suspend until the request finishes,
 * the deadline passes or an interruption is requested. A Request owns the strings and hints its
 * gaicb points at. When a lookup is given up while the resolver still works on it, the Request
 * goes onto a process-wide list under abandonedMutex, and the next name lookup frees the entries
 * that have finished. judge turns each status into a Result and a Russian reason. m_addresses is
 * owned here and freed by the next resolve or the destructor.
 */
#include "NameLookup.h"

#include "platform/module-kit/Interruption.h"
#include "platform/system/SystemErrorText.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <string>
#include <vector>

namespace {

// One background lookup: the request and everything it points at, kept
// together at a fixed address until the resolver is done with it.
struct Request {
    // Copies are kept because block points into their c_str(), and the resolver may read them
    // after the caller's strings are gone.
    std::string host;
    std::string service;
    addrinfo hints{};
    gaicb block{};
};

void release(Request *request)
{
    // The resolver's address list, if it made one, is freed together with the request.
    if (request->block.ar_result)
        ::freeaddrinfo(request->block.ar_result);
    delete request;
}

// Lookups given up on while the resolver was still working on them. Never
// destroyed: the resolver may still write into them when the module goes.
std::mutex abandonedMutex;
std::vector<Request *> &abandoned()
{
    static auto *requests = new std::vector<Request *>;
    return *requests;
}

void releaseFinishedAbandoned()
{
    const std::lock_guard lock(abandonedMutex);
    // Only requests whose status is no longer EAI_INPROGRESS are freed; those still running stay
    // for a later call.
    std::erase_if(abandoned(), [](Request *request) {
        if (::gai_error(&request->block) == EAI_INPROGRESS)
            return false;
        release(request);
        return true;
    });
}

void abandon(std::unique_ptr<Request> request)
{
    // EAI_NOTCANCELED means the resolver is still working on the request, so only then is it
    // parked. Any other answer means the resolver no longer touches it.
    if (::gai_cancel(&request->block) != EAI_NOTCANCELED) {
        release(request.release()); // taken off the queue, or finished meanwhile
        return;
    }
    const std::lock_guard lock(abandonedMutex);
    abandoned().push_back(request.release());
}

timespec timespecFor(NameLookup::Clock::duration left)
{
    // left is positive here. For example, 1.5 s becomes 1500000000 ns, split into {1, 500000000}.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

} // namespace

NameLookup::~NameLookup()
{
    if (m_addresses)
        ::freeaddrinfo(m_addresses);
}

NameLookup::Result NameLookup::resolve(const std::string &host, int port, Clock::time_point deadline,
                                       std::string &reason, const automation::Interruption *interruption)
{
    // The old list is freed and the pointer cleared, so a failed lookup leaves addresses() null.
    if (m_addresses)
        ::freeaddrinfo(m_addresses);
    m_addresses = nullptr;
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV; // a literal address: no resolver, no waiting
    // AI_NUMERICHOST makes EAI_NONAME mean "not a literal": only that result goes on to a name
    // lookup. Success, or any other error, is final here.
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &m_addresses);
    if (rc != EAI_NONAME)
        return judge(rc, reason);
    return resolveName(host, service, deadline, reason, interruption);
}

NameLookup::Result NameLookup::resolveName(const std::string &host, const std::string &service,
                                           Clock::time_point deadline, std::string &reason,
                                           const automation::Interruption *interruption)
{
    releaseFinishedAbandoned();
    auto request = std::make_unique<Request>();
    request->host = host;
    request->service = service;
    // Every address family is asked for, once: a family the machine cannot
    // reach fails at its connection attempt, and the next address is tried.
    request->hints.ai_family = AF_UNSPEC;
    request->hints.ai_socktype = SOCK_STREAM;
    request->hints.ai_flags = AI_NUMERICSERV;
    request->block.ar_name = request->host.c_str();
    request->block.ar_service = request->service.c_str();
    request->block.ar_request = &request->hints;
    gaicb *queue[1] = {&request->block};
    sigevent noNotice{};
    noNotice.sigev_notify = SIGEV_NONE;
    // GAI_NOWAIT returns once the request is queued. With SIGEV_NONE no signal or thread announces
    // completion, and the loop finds it through gai_error.
    const int queued = ::getaddrinfo_a(GAI_NOWAIT, queue, 1, &noNotice);
    if (queued != 0)
        return judge(queued, reason);
    for (;;) {
        const int status = ::gai_error(&request->block);
        if (status != EAI_INPROGRESS) {
            // The address list moves to m_addresses, and ar_result is cleared so the request no
            // longer refers to it.
            m_addresses = request->block.ar_result;
            request->block.ar_result = nullptr;
            return judge(status, reason);
        }
        // The interruption is checked before the deadline, so a request is reported as an
        // interruption even when time has also run out.
        if (interruption && interruption->isRequested()) {
            abandon(std::move(request));
            reason = interruptedReason;
            return Result::Interrupted;
        }
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            break;
        // With an interruption, each wait lasts at most interruptCheck. With 300 ms left, for
        // example, the loop waits in 2 ms slices; without one it waits until completion or the
        // deadline.
        if (interruption)
            left = std::min<Clock::duration>(left, interruptCheck);
        const timespec wait = timespecFor(left);
        const gaicb *const waitFor[1] = {&request->block};
        ::gai_suspend(waitFor, 1, &wait); // ends on completion, time-out or a signal: the loop looks again
    }
    // The lookup is still running at the deadline, so it is abandoned rather than waited for.
    abandon(std::move(request));
    reason = "время ожидания поиска адреса хоста истекло";
    return Result::TimedOut;
}

NameLookup::Result NameLookup::judge(int status, std::string &reason)
{
    switch (status) {
    case 0:
        return Result::Found;
    case EAI_NONAME:
    // These statuses report that no address for the host is usable, and all of them read as not
    // found.
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        reason = "хост не найден";
        return Result::NotFound;
    case EAI_AGAIN:
        reason = "сервер имен не ответил";
        return Result::Failed;
    case EAI_FAIL:
        reason = "сервер имен не смог ответить";
        return Result::Failed;
    case EAI_MEMORY:
        // EAI_MEMORY carries no errno of its own, so the text for ENOMEM is used. EAI_SYSTEM takes
        // its reason from errno.
        reason = "не удается найти адрес хоста: " + systemerror::text(ENOMEM);
        return Result::Failed;
    case EAI_SYSTEM:
        reason = "не удается найти адрес хоста: " + systemerror::text(errno);
        return Result::Failed;
    default:
        // Any other code is described in the resolver's own words.
        reason = std::string("не удается найти адрес хоста: ") + ::gai_strerror(status);
        return Result::Failed;
    }
}
