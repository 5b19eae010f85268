#pragma once

#include <QToolButton>

// A button that shows only a picture, centred, with the colour of the
// picture's bottom-left pixel transparent. It takes no focus and acts on
// mouse clicks. Having no text, it needs a description: setDescription() makes
// it both the accessible name and the tool tip.
class GlyphButton : public QToolButton {
    Q_OBJECT
public:
    GlyphButton(const QString &name, const QImage &glyph, QWidget *parent = nullptr);
    void setDescription(const QString &text);
};
