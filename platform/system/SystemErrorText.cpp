/*
 * Turns a system error number into text for the operator. It searches a fixed table of Russian
 * phrases in order and falls back to the standard library's message for any number the table
 * lacks, so only rows of the table have wording controlled here.
 */
#include "SystemErrorText.h"

#include <cerrno>
#include <system_error>

namespace systemerror {

namespace {

// One table row: an errno value and its UTF-8 text as a string literal. Keeping both as plain
// constants lets the whole table be constexpr, so nothing is built or allocated at run time.
struct Reason {
    int error;
    const char *text;
};

// The reasons an operator meets: connecting, sending and reading, opening
// and writing files, and running out of something.
constexpr Reason reasons[] = {
    {ECONNREFUSED, "хост отказал в подключении"},
    {ECONNRESET, "соединение сброшено хостом"},
    {ECONNABORTED, "соединение прервано"},
    {EPIPE, "соединение закрыто хостом"},
    {ETIMEDOUT, "время ожидания истекло"},
    {EHOSTUNREACH, "хост недоступен"},
    {EHOSTDOWN, "хост не работает"},
    {ENETUNREACH, "сеть недоступна"},
    {ENETDOWN, "сеть не работает"},
    {ENETRESET, "соединение сброшено сетью"},
    {EADDRNOTAVAIL, "адрес недоступен"},
    {EADDRINUSE, "адрес уже используется"},
    {EAFNOSUPPORT, "семейство адресов не поддерживается"},
    {ENOTCONN, "нет соединения"},
    {EMFILE, "открыто слишком много файлов"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {ENOMEM, "недостаточно памяти"},
    {ENOBUFS, "недостаточно памяти для буферов"},
    {EAGAIN, "ресурс временно недоступен"},
    {EACCES, "доступ запрещен"},
    {EPERM, "операция не разрешена"},
    {ENOENT, "файл или папка не существует"},
    {EISDIR, "это папка, а не файл"},
    {ENOTDIR, "часть пути не является папкой"},
    {EEXIST, "файл уже существует"},
    {ELOOP, "слишком много символических ссылок"},
    {ENAMETOOLONG, "слишком длинное имя файла"},
    {ENOSPC, "на диске нет места"},
    {EDQUOT, "превышена дисковая квота"},
    {EROFS, "файловая система только для чтения"},
    {EFBIG, "файл слишком велик"},
    {ETXTBSY, "файл занят"},
    {EBUSY, "устройство или ресурс занят"},
    {EIO, "ошибка ввода-вывода"},
    {EINVAL, "недопустимый аргумент"},
    // The rest of what reading, opening, replacing and checking a file can
    // end in (platform/io and the trust rule).
    {ERANGE, "значение вне допустимого диапазона"},
    {EFAULT, "неверный адрес в памяти"},
    {EBADF, "неверный дескриптор файла"},
    {EINTR, "вызов прерван сигналом"},
    {EOVERFLOW, "значение слишком велико для своего типа"},
    {ENXIO, "нет такого устройства или адреса"},
    {ENODEV, "нет такого устройства"},
    {EMLINK, "слишком много ссылок на файл"},
    {ENOTEMPTY, "папка не пуста"},
    {ENOLCK, "блокировки недоступны"},
    {EOPNOTSUPP, "операция не поддерживается"},
    {ENOSYS, "функция не поддерживается"},
    {ESPIPE, "позиционирование недопустимо"},
    {ESTALE, "файл на сетевом диске больше недоступен"},
    {EUCLEAN, "файловая система повреждена"},
    {EBADMSG, "данные на диске повреждены"},
    {ENODATA, "нет данных"},
    {ENOMEDIUM, "носитель не найден"},
    {EREMOTEIO, "ошибка ввода-вывода на удаленной стороне"},
    {ENOKEY, "нет ключа для зашифрованного файла"},
    {EDEADLK, "предотвращена взаимная блокировка"},
};

} // namespace

std::string text(int error)
{
    // The first matching row wins. A row whose errno value equals that of an earlier row on some
    // platform is never reached there, and the earlier row's text is given instead.
    for (const auto &reason : reasons)
        if (reason.error == error)
            return reason.text;
    // Any number missing from the table, including 0 and negative values, takes this path. Its
    // wording and language are whatever std::system_category gives on this system, not the
    // table's.
    return std::system_category().message(error);
}

} // namespace systemerror
