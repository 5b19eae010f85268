/*
 * Publishes the owned QuorbelinClient as an automation object. The constructor registers every
 * method and property by name, each with a Russian description. Each registered lambda forwards to
 * m_client. Methods wrap the client's result in a Variant. Property puts either store straight
 * into a client field, or go through a setter whose refusal throws MemberFailure carrying the
 * client's ErrorMessage.
 */
#include "ClientObject.h"

using automation::Variant;

namespace {

// A put the client refused fails the call with the client's own words.
void refuseUnless(int32_t taken, const QuorbelinClient &client)
{
    // Setters report acceptance as one; any other value counts as refusal.
    if (taken != 1)
        throw automation::MemberFailure(client.errorMessage());
}

} // namespace

ClientObject::ClientObject()
{
    // The client is handed the object's interruption only when an interrupt is offered; otherwise
    // it has none.
    if (offerInterrupt())
        m_client.setInterruption(&interruption());
    addMethod("Connect", 2, "Подключается к хосту (имя или адрес) и TCP-порту: 1 — подключено, 0 — ошибка",
              [this](const Args &a) {
                  // `storage` may back the view that textView returns, so it is declared first and
                  // lives until connect has finished.
                  std::u16string storage;
                  return Variant(m_client.connect(textView(a, 0, storage), intArg(a, 1)));
              });
    addMethod("Disconnect", 0, "Закрывает соединение; без соединения ничего не делает", [this](const Args &) {
        m_client.disconnect();
        return Variant();
    });
    addMethod("WriteString", 1, "Отправляет текст хосту: 1 — отправлено, 0 — ошибка", [this](const Args &a) {
        std::u16string storage;
        return Variant(m_client.writeString(textView(a, 0, storage)));
    });
    addMethod("ReadString", 0, "Принимает ответ хоста, ожидая не дольше ReadTimeout: 1 — принят, 0 — ошибка",
              [this](const Args &) { return Variant(m_client.readString()); });
    addProperty("ReceivedString", "Текст ответа, принятого последним успешным ReadString",
                [this] { return Variant(m_client.sharedReceivedString()); });
    addProperty("ErrorMessage", "Описание последней ошибки", [this] { return Variant(m_client.errorMessage()); });
    addIntProperty("ConvertUtf8", "Кодировка текста: 1 — UTF-8 (по умолчанию), 0 — Windows-1251",
                   &QuorbelinClient::convertUtf8);
    addIntProperty("DisableFormatting",
                   "0 — CR LF в конце отправки и LF вместо CR LF и CR при приеме (по умолчанию), иначе байты как есть",
                   &QuorbelinClient::disableFormatting);
    addIntProperty("ReadTimeout", "Время ожидания в миллисекундах (по умолчанию 5000)", &QuorbelinClient::readTimeout);
    addTextProperty("ReadTerminator", "Текст, которым кончается ответ (пусто — не задан)",
                    &QuorbelinClient::readTerminator, &QuorbelinClient::setReadTerminator);
    addTextProperty("ReadPattern", "Шаблон RE2 последней строки ответа (пусто — не задан)",
                    &QuorbelinClient::readPattern, &QuorbelinClient::setReadPattern);
    // ReadLength is not a plain int field because its setter can refuse a value; the put goes
    // through setReadLength, and refuseUnless turns a refusal into a failure.
    addProperty(
        "ReadLength", "Длина ответа в байтах на линии (0 — не задана)", [this] { return Variant(m_client.readLength()); },
        [this](const automation::Argument &value) { refuseUnless(m_client.setReadLength(intValue(value)), m_client); });
    addIntProperty("ReadUntilClose", "Не 0 — ответ кончается, когда хост закрывает соединение (по умолчанию 0)",
                   &QuorbelinClient::readUntilClose);
    addIntProperty("QuietGap", "Пауза хоста в миллисекундах, завершающая ответ без правила конца (по умолчанию 50; 0 — нет)",
                   &QuorbelinClient::quietGap);
    addIntProperty("EndAtLineFeed", "1 — ответ без правила конца завершает LF в конце принятого (по умолчанию), 0 — нет",
                   &QuorbelinClient::endAtLineFeed);
    addProperty("ReadEnd", "Чем закончилось последнее чтение: terminator, pattern, length, close, linefeed, gap, timeout, cap, error",
                [this] { return Variant(std::u16string(QuorbelinClient::readEndWord(m_client.readEnd()))); });
}

void ClientObject::addIntProperty(const std::string &name, const std::string &description,
                                  int32_t QuorbelinClient::*field)
{
    // Both lambdas reach the field through the member pointer on m_client. A put stores the
    // converted integer as it is and cannot be refused.
    addProperty(
        name, description, [this, field] { return Variant(m_client.*field); },
        [this, field](const automation::Argument &value) { m_client.*field = intValue(value); });
}

void ClientObject::addTextProperty(const std::string &name, const std::string &description,
                                   const std::u16string &(QuorbelinClient::*get)() const,
                                   int32_t (QuorbelinClient::*put)(std::u16string_view))
{
    addProperty(
        name, description, [this, get] { return Variant((m_client.*get)()); },
        [this, put](const automation::Argument &value) {
            std::u16string storage;
            // The single value is wrapped in Args so that the same textView used by the methods
            // converts it; `storage` keeps the view valid until the setter returns.
            refuseUnless((m_client.*put)(textView(Args{value}, 0, storage)), m_client);
        });
}
