/*
 * Turns a statement and its outcome into the lines the tool prints, each ending in a newline. The
 * helpers below map a Variant to display text or to a JSON value, and a call kind to its name, so
 * that the form for people and the JSON form agree on what a result is: an integer, a text, or
 * nothing.
 */
#include "CallReport.h"

#include "tools/common/QuotedText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace {

using automation::CallKind;
using automation::Variant;

std::string resultText(const Variant &value)
{
    if (value.isInt())
        return std::to_string(value.toInt());
    if (value.isString())
        return QuotedText::quoteText(value.toString());
    return "empty";
}

QJsonValue jsonValue(const Variant &value)
{
    if (value.isInt())
        return value.toInt();
    if (value.isString())
        return QString::fromStdU16String(value.toString());
    return QJsonValue::Null;
}

// Any kind other than the two property calls is reported as a method.
const char *callName(CallKind kind)
{
    switch (kind) {
    case CallKind::PropertyGet:
        return "get";
    case CallKind::PropertyPut:
        return "put";
    default:
        return "method";
    }
}

std::string line(const QJsonObject &object)
{
    // The compact form keeps each object on a single line, which the one-object-a-line output
    // depends on.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

} // namespace

std::string CallReport::forPeople(const CallStatement &statement, const CallOutcome &outcome)
{
    // took is in microseconds and is divided as an integer, so 1999 µs shows as 1 ms and anything
    // under 1000 µs shows as 0 ms.
    std::string out = CallStatement::shown(statement.text) + " -> " + resultText(outcome.result) + " (" +
                      std::to_string(outcome.took.count() / 1000) + " ms)\n";
    if (outcome.errorMessage)
        out += "  ErrorMessage -> " + resultText(Variant(*outcome.errorMessage)) + "\n";
    return out;
}

std::string CallReport::asJson(const CallStatement &statement, const CallOutcome &outcome)
{
    // Here the time keeps its fraction: 412 µs becomes 0.412.
    QJsonObject object{
        {"statement", QString::fromStdString(statement.text)},
        {"call", callName(outcome.kind)},
        {"result", jsonValue(outcome.result)},
        {"ms", static_cast<double>(outcome.took.count()) / 1000.0},
        {"failed", outcome.failed},
    };
    if (outcome.errorMessage)
        object.insert("errorMessage", QString::fromStdU16String(*outcome.errorMessage));
    return line(object);
}

std::string CallReport::errorAsJson(const std::string &statement, const std::string &error)
{
    return line(QJsonObject{{"statement", QString::fromStdString(statement)},
                            {"automationError", QString::fromStdString(error)}});
}
