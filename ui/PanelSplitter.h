#pragma once

#include <QWidget>

class DockPanel;

// A bevelled bar between two columns of a DockPanel. Dragging it sets the
// width of the column docked before it, live, holding that column at
// minBefore or wider and leaving the column after it minAfter or wider.
class PanelSplitter : public QWidget {
    Q_OBJECT
public: // API
    PanelSplitter(const QString &name, DockPanel &host, QWidget &before, QWidget &after, int minBefore, int minAfter);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    DockPanel &m_host;
    QWidget &m_before;
    QWidget &m_after;
    int m_minBefore;
    int m_minAfter;
    bool m_dragging = false;
    qint64 m_startX = 0;
    int m_startWidth = 0;
    int m_startAfterWidth = 0;
};
