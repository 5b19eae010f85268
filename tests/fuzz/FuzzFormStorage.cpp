// The form-state store's restore and save over a settings document, on a
// screen of the fake window system whose facts come from the input too. The
// restore fails only with the conversion error; a placement it applies lies
// on the monitor; the save writes a document that later runs restore
// without error and save again to the same text.
#include "settings/AppIniFileStorage.h"
#include "settings/FormStorage.h"
#include "settings/SettingsError.h"
#include "tests/settings/FakeWindowSystem.h"

#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

QByteArray runOnce(FakeWindowSystem &screen, const QByteArray &text, bool &failed)
{
    failed = false;
    AppIniFileStorage storage;
    storage.loadText(text);
    FormStorage form(storage, screen);
    form.setAppStoragePath("%FORM_NAME%\\", "MainForm");
    QString host = "192.168.1.100";
    int32_t port = 49152, timeout = 5000, width = 280;
    form.setStoredProps({
        StoredProperty::text("IPAddrEdit_Text", [&] { return host; }, [&](const QString &v) { host = v; }),
        StoredProperty::integer("TcpPortSpin_Value", [&] { return port; }, [&](int32_t v) { port = v; }),
        StoredProperty::integer("ReadTimeoutSpin_Value", [&] { return timeout; }, [&](int32_t v) { timeout = v; }),
        StoredProperty::integer("Panel5_Width", [&] { return width; }, [&](int32_t v) { width = v; }),
    });
    try {
        form.restore();
    } catch (const SettingsError &e) {
        // The message quotes the value; shown as a C string, it ends at a
        // zero byte the value may hold.
        if (e.what()[0] != '\'')
            std::abort();
        failed = true;
    }
    const auto &r = screen.record.normal;
    if (screen.applied && (r.left >= r.right || !screen.isOnMonitor({r.left, r.top}) ||
                           !screen.isOnMonitor({r.right - 1, r.bottom - 1})))
        std::abort();
    form.save();
    return storage.text();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    FakeWindowSystem screen;
    screen.desktop = QSize(input.ConsumeIntegralInRange(0, 20000), input.ConsumeIntegralInRange(0, 20000));
    screen.dpi = input.ConsumeIntegralInRange(0, 1000);
    const int left = input.ConsumeIntegralInRange(-20000, 20000);
    const int top = input.ConsumeIntegralInRange(-20000, 20000);
    screen.monitor = QRect(QPoint(left, top), QPoint(left + input.ConsumeIntegralInRange(0, 20000),
                                                     top + input.ConsumeIntegralInRange(0, 20000)));
    screen.record.showCmd = input.ConsumeIntegral<int32_t>();
    screen.record.flags = input.ConsumeIntegral<int32_t>();
    screen.record.normal = {input.ConsumeIntegral<int32_t>(), input.ConsumeIntegral<int32_t>(),
                            input.ConsumeIntegral<int32_t>(), input.ConsumeIntegral<int32_t>()};
    screen.appMinimized = input.ConsumeBool();
    const std::string rest = input.ConsumeRemainingBytesAsString();

    // The second run reads the first run's text back: it restores without
    // error, and from then on each run saves the same text (a value cut at
    // a line break may end in blanks that the second reading strips).
    bool failed = false;
    const QByteArray first = runOnce(screen, QByteArray(rest.data(), static_cast<qsizetype>(rest.size())), failed);
    FakeWindowSystem again = screen;
    again.applied = false;
    const QByteArray second = runOnce(again, first, failed);
    if (failed)
        std::abort();
    again.applied = false;
    if (runOnce(again, second, failed) != second || failed)
        std::abort();
    return 0;
}
