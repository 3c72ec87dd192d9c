#pragma once

#include <QAbstractButton>

class QLabel;

namespace velmora {

// The panel's banner of an unseen drop: the NEW badge, the drop's title and a chevron on a rose-tinted
// rounded card; the whole card is one button.
class DropBanner : public QAbstractButton {
    Q_OBJECT
public:
    explicit DropBanner(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    QLabel* titleLabel() const { return title_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateChevron();

    QLabel* title_;
    QLabel* chevron_;
};

} // namespace velmora
