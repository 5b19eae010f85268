#pragma once

#include <QToolButton>

// A button that shows only a picture, centred, with the colour of the
// picture's bottom-left pixel transparent. It takes no focus and acts on
// mouse clicks.
class GlyphButton : public QToolButton {
    Q_OBJECT
public:
    GlyphButton(const QString &name, const QImage &glyph, QWidget *parent = nullptr);
};
