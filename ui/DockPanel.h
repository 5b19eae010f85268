#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// A panel that places its children the way the bench's layout is drawn:
// docked members first those at the top (top to bottom), then those at the
// bottom, then those at the left (left to right), then the one that fills
// the rest; all inside an empty margin along the four inner edges. Other
// members keep their design position, following the top or the bottom edge.
// A panel can also be a pane header: double bevel and a centred caption,
// which is also its accessible name (other panels have none).
class DockPanel : public QWidget {
    Q_OBJECT
public: // API
    enum class Dock { Top, Bottom, Left, Client };
    enum class Anchor { Top, Bottom };

    explicit DockPanel(const QString &name, QWidget *parent = nullptr);

    void setMargin(int margin);
    void setHeaderCaption(const QString &caption);
    QString headerCaption() const { return m_caption; }

    // size: the height of a top or bottom member, the width of a left one; a
    // negative size counts as 0. A member is laid out no larger than the room
    // left for it, but keeps its size for when the panel grows.
    void dock(QWidget *child, Dock dock, int size = 0);
    // A member at its design rectangle; designHeight is this panel's height
    // in the design, from which a bottom-anchored member keeps its distance.
    void place(QWidget *child, const QRect &rect, Anchor anchor, int designHeight);

    int dockedSize(const QWidget *child) const;
    void setDockedSize(const QWidget *child, int size);
    // A left member that yields: when the room is short it is laid out
    // narrower than its size, so that the left members after it keep theirs
    // and the member that fills the rest keeps fillMinimum. Its size is kept
    // for when the panel grows.
    void setYielding(const QWidget *child, int fillMinimum);
    // Room inside the margins.
    QRect innerRect() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Member {
        QPointer<QWidget> widget;
        bool docked = true;
        Dock dock = Dock::Client;
        int size = 0;
        QRect rect;
        Anchor anchor = Anchor::Top;
        int distanceToBottom = 0;
        bool yields = false;
    };

    void layoutMembers();
    void layoutDocked(Dock dock, QRect &room);
    int roomAfter(const Member &member, int width) const;

    QList<Member> m_members;
    int m_margin = 0;
    int m_fillMinimum = 0;
    QString m_caption;
};
