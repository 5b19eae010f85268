// The component's member list and its interrupt: Connect, WriteString and
// ReadString end early when interrupted from another thread, fail with
// their documented message, and leave the object usable.
#include "ComponentFixture.h"
#include "IsolatedNetwork.h"
#include "ScriptedPeer.h"
#include "UnansweringListener.h"
#include "component/QuorbelinClient.h"
#include "platform/automation-host/MemberInfo.h"
#include "platform/module-kit/Interruption.h"
#include "platform/text/Encodings.h"
#include "support/HostProcess.h"
#include "support/LoopbackListener.h"

#include <atomic>
#include <functional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace automation {

std::ostream &operator<<(std::ostream &out, const MemberInfo &m)
{
    return out << "{" << m.name << ", " << m.kinds << ", " << m.argumentCount << ", \"" << m.description << "\"}";
}

} // namespace automation

namespace {

using automation::MemberInfo;
using namespace std::chrono_literals;

std::string utf8(const std::u16string &text) { return text::utf16ToUtf8(text); }

// Runs call on this thread while another thread asks `interrupt` again and
// again until the call has returned, as the boundary asks of a caller (a
// request made before the call begins is forgotten).
template <typename Call> auto whileInterrupted(const std::function<void()> &interrupt, Call call)
{
    std::atomic<bool> returned = false;
    std::thread interrupter([&] {
        for (int i = 0; i < 60000 && !returned; ++i) {
            interrupt();
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto result = call();
    returned = true;
    interrupter.join();
    return result;
}

class InterruptTest : public ComponentFixture {
protected:
    template <typename Call> auto interrupted(Call call)
    {
        return whileInterrupted([this] { client->interrupt(); }, call);
    }
    // The object works on: a round trip with the demo host's echo.
    void expectUsable()
    {
        HostProcess host;
        ASSERT_EQ(connect(u"127.0.0.1", host.port()), 1) << utf8(error());
        ASSERT_EQ(write(u"снова"), 1) << utf8(error());
        ASSERT_EQ(read(), 1) << utf8(error());
        EXPECT_EQ(received(), u"снова\n");
    }
};

TEST_F(InterruptTest, TheComponentDescribesEveryMember)
{
    using K = automation::CallKind;
    const int32_t method = static_cast<int32_t>(K::Method);
    const int32_t property = static_cast<int32_t>(K::PropertyGet) | static_cast<int32_t>(K::PropertyPut);
    const int32_t readOnly = static_cast<int32_t>(K::PropertyGet);
    const auto *members = client->members();
    ASSERT_NE(members, nullptr);
    const std::vector<MemberInfo> expected = {
        {"Connect", method, 2, "Подключается к хосту (имя или адрес) и TCP-порту: 1 — подключено, 0 — ошибка"},
        {"ConvertUtf8", property, 0, "Кодировка текста: 1 — UTF-8 (по умолчанию), 0 — Windows-1251"},
        {"DisableFormatting", property, 0,
         "0 — CR LF в конце отправки и LF вместо CR LF и CR при приеме (по умолчанию), иначе байты как есть"},
        {"Disconnect", method, 0, "Закрывает соединение; без соединения ничего не делает"},
        {"EndAtLineFeed", property, 0,
         "1 — ответ без правила конца завершает LF в конце принятого (по умолчанию), 0 — нет"},
        {"ErrorMessage", readOnly, 0, "Описание последней ошибки"},
        {"QuietGap", property, 0,
         "Пауза хоста в миллисекундах, завершающая ответ без правила конца (по умолчанию 50; 0 — нет)"},
        {"ReadEnd", readOnly, 0,
         "Чем закончилось последнее чтение: terminator, pattern, length, close, linefeed, gap, timeout, cap, error"},
        {"ReadLength", property, 0, "Длина ответа в байтах на линии (0 — не задана)"},
        {"ReadPattern", property, 0, "Шаблон RE2 последней строки ответа (пусто — не задан)"},
        {"ReadString", method, 0, "Принимает ответ хоста, ожидая не дольше ReadTimeout: 1 — принят, 0 — ошибка"},
        {"ReadTerminator", property, 0, "Текст, которым кончается ответ (пусто — не задан)"},
        {"ReadTimeout", property, 0, "Время ожидания в миллисекундах (по умолчанию 5000)"},
        {"ReadUntilClose", property, 0,
         "Не 0 — ответ кончается, когда хост закрывает соединение (по умолчанию 0)"},
        {"ReceivedString", readOnly, 0, "Текст ответа, принятого последним успешным ReadString"},
        {"WriteString", method, 1, "Отправляет текст хосту: 1 — отправлено, 0 — ошибка"},
    };
    EXPECT_EQ(*members, expected);
    for (const auto &member : *members)
        EXPECT_FALSE(member.description.empty()) << member.name << " is listed without a description";
    EXPECT_TRUE(client->canInterrupt());
}

// With a framing rule set an interrupted read loses nothing: the beginning
// of the frame waits for the next read, as after a time-out.
TEST_F(InterruptTest, AnInterruptedFramedReadKeepsTheFramesBeginning)
{
    ScriptedPeer peer({{0, "начало "}, {0, "конец END\r\n", true}});
    client->put("ReadTerminator", Variant(std::u16string(u"END\r\n")));
    set("ReadTimeout", 3000);
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u"первый"), 1) << utf8(error());
    ASSERT_EQ(read(), 0) << "the frame is not complete";
    ASSERT_EQ(error(), u"Время ожидания ответа истекло (3000 мс): ответ не завершен, его начало (13 байт) "
                       u"сохранено для следующего ReadString");
    set("ReadTimeout", 60000);
    EXPECT_EQ(interrupted([&] { return read(); }), 0);
    EXPECT_EQ(error(), u"Вызов прерван: прием ответа остановлен, ответ не завершен, его начало (13 байт) "
                       u"сохранено для следующего ReadString");
    ASSERT_EQ(write(u"ещё"), 1) << utf8(error());
    ASSERT_EQ(read(), 1) << utf8(error());
    EXPECT_EQ(received(), u"начало конец END\n");
}

// A read waiting for a reply that does not come ends when interrupted; the
// connection stays, and the reply the host sends later is read.
TEST_F(InterruptTest, AnInterruptedReadFailsAndTheConnectionStays)
{
    ScriptedPeer peer({{0, "ответ\r\n", true}}); // answers the second request
    set("ReadTimeout", 60000);
    ASSERT_EQ(connect(u"127.0.0.1", peer.port()), 1);
    ASSERT_EQ(write(u"первый"), 1);
    EXPECT_EQ(interrupted([&] { return read(); }), 0);
    EXPECT_EQ(error(), u"Вызов прерван: прием ответа остановлен, уже принятая часть ответа отброшена");
    EXPECT_EQ(received(), u"") << "ReceivedString keeps the last successful reply";
    ASSERT_EQ(write(u"второй"), 1) << utf8(error());
    ASSERT_EQ(read(), 1) << utf8(error());
    EXPECT_EQ(received(), u"ответ\n");
}

// What an interrupted read had taken off the connection is dropped: the
// next read gets only what came after. The client reads a reply that keeps
// coming (a byte at a time, within the quiet gap) while the test plays the
// host; a run in which the machine held the test back past the gap (the
// read then ended with what it had) proves nothing and is tried again.
TEST(ClientInterrupt, WhatAnInterruptedReadHadReceivedIsDropped)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        automation::Interruption interruption;
        ASSERT_TRUE(interruption.open());
        QuorbelinClient client;
        client.setInterruption(&interruption);
        client.adoptConnection(fds[0]);
        client.readTimeout = 60000;
        std::atomic<bool> reading = true;
        std::thread host([&] {
            // Bytes within the gap until the read has ended, the first of
            // them before any interrupt.
            for (int i = 0; i < 2000 && reading; ++i) {
                if (::write(fds[1], "a", 1) != 1)
                    break;
                if (i == 3)
                    interruption.request();
                std::this_thread::sleep_for(5ms);
                if (i > 3 && reading)
                    interruption.request();
            }
        });
        const int32_t result = client.readString();
        reading = false;
        host.join();
        if (result == 1) { // the quiet gap ended it first
            ::close(fds[1]);
            continue;
        }
        EXPECT_EQ(utf8(client.errorMessage()), "Вызов прерван: прием ответа остановлен, уже принятая часть ответа отброшена");
        // Whatever the host wrote after the read ended is still to come; so
        // the test drains it, then sends a marked reply.
        char drop[4096];
        while (::recv(fds[0], drop, sizeof drop, MSG_DONTWAIT) > 0) {
        }
        ASSERT_EQ(::write(fds[1], "хвост\r\n", 11), 11);
        interruption.clear(); // as the object does when a call begins
        ASSERT_EQ(client.readString(), 1) << utf8(client.errorMessage());
        EXPECT_EQ(utf8(client.receivedString()), "хвост\n") << "nothing of the interrupted reply is delivered";
        ::close(fds[1]);
        return;
    }
    GTEST_SKIP() << "the machine held the test back past the quiet gap in every run";
}

// A connection attempt no one answers ends when interrupted.
TEST_F(InterruptTest, AnInterruptedConnectFailsAndTheObjectWorksOn)
{
    UnansweringListener listener;
    ASSERT_TRUE(listener.ready());
    set("ReadTimeout", 60000);
    EXPECT_EQ(interrupted([&] { return connect(u"127.0.0.1", listener.port()); }), 0);
    EXPECT_EQ(utf8(error()),
              "Не удается подключиться к хосту 127.0.0.1, порт " + std::to_string(listener.port()) + ": вызов прерван");
    expectUsable();
}

// A send to a host that takes nothing more ends when interrupted, and the
// connection is closed (part of the text may have gone out).
TEST_F(InterruptTest, AnInterruptedWriteFailsAndClosesTheConnection)
{
    int port = 0;
    const int listener = listenOnLoopback(port, 4); // its connections are never accepted, so never read
    set("ReadTimeout", 60000);
    ASSERT_EQ(connect(u"127.0.0.1", port), 1);
    const std::u16string text(32 * 1024 * 1024, u'x'); // far more than the socket buffers hold
    EXPECT_EQ(interrupted([&] { return write(text); }), 0);
    EXPECT_EQ(utf8(error()), "Ошибка отправки данных, соединение закрыто: вызов прерван");
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(utf8(error()), "Нет соединения с хостом");
    ::close(listener);
    // A request left over from the interrupted call ends no later call.
    client->interrupt();
    client->interrupt();
    expectUsable();
}

// The name lookup has no descriptor to wait on: it is looked at every few
// milliseconds, and a request ends it as well.
TEST(ClientInterrupt, AnInterruptedNameLookupFails)
{
    const auto run = runInIsolatedNetwork(FakeNameServer::Mode::Silent, [](FakeNameServer &) {
        automation::Interruption interruption;
        if (!interruption.open())
            return std::string("no eventfd");
        QuorbelinClient client;
        client.setInterruption(&interruption);
        client.readTimeout = 60000;
        const int32_t result =
            whileInterrupted([&] { interruption.request(); }, [&] { return client.connect(u"qb-nowhere.example", 80); });
        return std::to_string(result) + " " + utf8(client.errorMessage());
    });
    if (!run.allowed)
        GTEST_SKIP() << "no isolated network here: " << run.output;
    EXPECT_EQ(run.output, "0 Не удается подключиться к хосту qb-nowhere.example, порт 80: вызов прерван");
}

} // namespace
