#pragma once

#include <QWidget>

namespace velmora {

// The small "NEW" capsule of new charms, new drawers and the unseen drop; takes its natural size.
class NewBadge : public QWidget {
    Q_OBJECT
public:
    explicit NewBadge(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QFont badgeFont();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velmora
