#include "ClientObject.h"

using automation::Variant;

ClientObject::ClientObject()
{
    if (offerInterrupt())
        m_client.setInterruption(&interruption());
    addMethod("Connect", 2, "Подключается к хосту (имя или адрес) и TCP-порту: 1 — подключено, 0 — ошибка",
              [this](const Args &a) {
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
}

void ClientObject::addIntProperty(const std::string &name, const std::string &description,
                                  int32_t QuorbelinClient::*field)
{
    addProperty(
        name, description, [this, field] { return Variant(m_client.*field); },
        [this, field](const automation::Argument &value) { m_client.*field = intValue(value); });
}
