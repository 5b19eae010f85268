/*
 * Holds a signed 32-bit value in a one-line edit with two auto-repeating arrow buttons inside its
 * right edge. The arrows and the Up and Down keys step the value with wrap-around. The event
 * filter drops printable keys other than digits, signs and the locale's decimal point. Reading
 * text that is not a whole number gives zero.
 */
#include "SpinField.h"

#include "SingleLineValidator.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <charconv>

namespace {

constexpr int arrowWidth = 15;

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

QToolButton *arrowButton(QWidget *parent, Qt::ArrowType arrow)
{
    auto *b = new QToolButton(parent);
    b->setArrowType(arrow);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(400);
    b->setAutoRepeatInterval(50);
    b->setCursor(Qt::ArrowCursor);
    return b;
}

} // namespace

// The arrows are children of the edit, drawn over its right edge.
SpinField::SpinField(const QString &name, QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_up(arrowButton(m_edit, Qt::UpArrow)),
      m_down(arrowButton(m_edit, Qt::DownArrow))
{
    setObjectName(name);
    m_edit->setObjectName(name + "Edit");
    m_edit->setValidator(new SingleLineValidator(m_edit));
    // The right margin keeps typed text clear of the arrows.
    m_edit->setTextMargins(0, 0, arrowWidth, 0);
    m_up->setAccessibleName(QStringLiteral("Увеличить"));
    m_down->setAccessibleName(QStringLiteral("Уменьшить"));
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
    setValue(0);
}

// from_chars rejects a leading '+', so one is skipped here, and "+-5" is then refused explicitly.
// Empty text, trailing characters and out-of-range numbers such as "2147483648" all read as 0.
int32_t SpinField::valueOf(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-')
            return 0;
    }
    int32_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && begin != end ? value : 0;
}

int32_t SpinField::value() const { return valueOf(m_edit->text()); }

void SpinField::setValue(int32_t value) { m_edit->setText(QString::number(value)); }

void SpinField::setFieldName(const QString &name)
{
    setAccessibleName(name);
    m_edit->setAccessibleName(name);
}

QString SpinField::text() const { return m_edit->text(); }

void SpinField::setText(const QString &text) { m_edit->setText(text); }

// Stepping 2147483647 by 1 gives -2147483648; a field that holds no number steps from 0.
void SpinField::stepBy(int step)
{
    // Wraps like 32-bit arithmetic rather than failing at the ends.
    setValue(static_cast<int32_t>(static_cast<uint32_t>(value()) + static_cast<uint32_t>(step)));
}

bool SpinField::acceptsKey(const QKeyEvent &key) const
{
    const QString text = key.text();
    if (text.isEmpty() || key.modifiers().testFlag(Qt::ControlModifier) || text[0].unicode() < 0x20 ||
        text[0].unicode() == 0x7F)
        return true; // editing and shortcut keys
    // A decimal point can be typed, but valueOf then reads the text as 0.
    const QString decimal = QLocale::system().decimalPoint();
    for (const QChar c : text)
        if (!isAsciiDigit(c) && c != u'-' && c != u'+' && !decimal.contains(c))
            return false;
    return true;
}

bool SpinField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_edit || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Up and Down are consumed so the edit does not also act on them. Any other key is swallowed
    // when acceptsKey refuses it.
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        stepBy(key->key() == Qt::Key_Up ? 1 : -1);
        return true;
    }
    return !acceptsKey(*key);
}

void SpinField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_edit->setGeometry(rect());
    // The arrows share the height less 2 pixels at top and bottom. For example, height 21 gives
    // inner 17, an 8-pixel up arrow and a 9-pixel down arrow.
    const int inner = height() - 4;
    const int half = inner / 2;
    m_up->setGeometry(width() - 2 - arrowWidth, 2, arrowWidth, half);
    m_down->setGeometry(width() - 2 - arrowWidth, 2 + half, arrowWidth, inner - half);
}
