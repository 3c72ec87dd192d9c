#include "platform/AlertPresenter.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

// The alert says what failed as its message and why as its detail, both as plain text.
TEST(AlertPresenter, TheStandardAlertShowsTheTitleAsItsMessageAndTheErrorBelow)
{
    QString text;
    QString detail;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        detail = box->informativeText();
        format = box->textFormat();
        box->done(QMessageBox::Ok);
    });
    velmora::AlertPresenter::standard().showError("Velmora could not be moved to Applications.",
                                                  "No space left on device <b>here</b>");
    EXPECT_EQ(text, "Velmora could not be moved to Applications.");
    EXPECT_EQ(detail, "No space left on device <b>here</b>");
    EXPECT_EQ(format, Qt::PlainText);
}
