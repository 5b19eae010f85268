/*
 * Gives a few of the window's widget kinds a screen-reader role through a factory that the
 * accessibility framework consults for each object, keyed by class name. install() registers the
 * factory only once. Returning null leaves an object to the toolkit's default interface.
 */
#include "AccessibleRoles.h"

#include "DockPanel.h"

#include <QAccessibleWidget>

namespace accessibleroles {

namespace {

QAccessibleInterface *interfaceFor(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String("TMainForm"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("PanelSplitter"))
        return new QAccessibleWidget(widget, QAccessible::Separator);
    if (className == QLatin1String("SpinField"))
        return new QAccessibleWidget(widget, QAccessible::SpinBox);
    // A DockPanel is announced as a heading only while it has a caption; a panel without one keeps
    // the default interface.
    if (className == QLatin1String("DockPanel") && !static_cast<DockPanel *>(widget)->headerCaption().isEmpty())
        return new QAccessibleWidget(widget, QAccessible::Heading);
    return nullptr; // the toolkit's own
}

} // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    (void)installed;
}

} // namespace accessibleroles
